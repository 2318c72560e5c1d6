#pragma once
// Writing a file that must never be left half-written (finsim's --save): the
// text goes to a temporary file beside it, FILE.tmp, which is forced to disk
// and then renamed over FILE. FILE is always the earlier file or the whole new
// one, whatever happens during the save. A FILE that is no plain file (a
// device, a pipe) has no earlier content to keep and is written in place.

#include <functional>
#include <ostream>
#include <string>

namespace finsim {

// The temporary file a save to path writes first.
std::string temporaryFileFor(const std::string& path);

// Whether a save to path can work: a file can be made in its folder (or the
// existing device or pipe opened). false with a sentence naming the folder in error.
bool checkCanSave(const std::string& path, std::string& error);

// Writes path through write. false with a sentence in error; path is then as
// it was and no temporary file is left.
bool saveFile(const std::string& path, const std::function<void(std::ostream&)>& write, std::string& error);

}  // namespace finsim
