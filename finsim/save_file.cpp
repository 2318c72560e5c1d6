#include "finsim/save_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/platform.h"

namespace finsim {
namespace {

namespace fs = std::filesystem;

// The file a save replaces: through a symbolic link, the file it points to, so
// that the link stays.
std::string replacedFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved.string();
}

// A device or a pipe: written in place.
bool isSpecialFile(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_regular_file(status);
}

std::string lastSystemError() { return errno != 0 ? std::strerror(errno) : "write error"; }

std::string folderText(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? "the current folder" : "folder " + folder;
}

// Writes file through write, flushed; false with the system's reason in why.
bool writeThrough(const std::string& file, std::ios::openmode mode, const std::function<void(std::ostream&)>& write,
                  std::string& why) {
  errno = 0;
  std::ofstream out(file, mode);
  if (out) write(out);
  if (out) out.flush();
  if (!out) {
    why = lastSystemError();
    return false;
  }
  out.close();
  if (out.fail()) why = lastSystemError();
  return !out.fail();
}

}  // namespace

std::string temporaryFileFor(const std::string& path) { return path + ".tmp"; }

bool checkCanSave(const std::string& path, std::string& error) {
  const std::string target = replacedFile(path);
  std::string why;
  if (isSpecialFile(target)) {
    if (writeThrough(target, std::ios::app, [](std::ostream&) {}, why)) return true;
    error = "cannot save to " + path + ": " + why;
    return false;
  }
  const std::string probe = temporaryFileFor(target);
  const bool made = writeThrough(probe, std::ios::trunc, [](std::ostream&) {}, why);
  if (made) std::remove(probe.c_str());
  if (!made) error = "cannot save to " + path + ": no file can be made in " + folderText(target) + ": " + why;
  return made;
}

bool saveFile(const std::string& path, const std::function<void(std::ostream&)>& write, std::string& error) {
  const std::string target = replacedFile(path);
  std::string why;
  if (isSpecialFile(target)) {
    if (writeThrough(target, std::ios::trunc, write, why)) return true;
    error = "cannot save to " + path + ": " + why;
    return false;
  }
  std::error_code ec;
  const bool earlier = fs::exists(target, ec);
  const std::string temporary = temporaryFileFor(target);
  bool saved = writeThrough(temporary, std::ios::trunc, write, why);
  if (saved && earlier) fs::permissions(temporary, fs::status(target, ec).permissions(), ec);
  saved = saved && platform::replaceFile(temporary, target, why);
  if (saved) return true;
  std::remove(temporary.c_str());
  error = "cannot save to " + path + ": " + why + (earlier ? "; the earlier " + path + " is kept" : "");
  return false;
}

}  // namespace finsim
