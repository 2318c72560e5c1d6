#pragma once
// Whether the libraries' logs are being written, and where clkhost's sentences
// send a person: to the log while it is written. When logging is on but a log
// cannot be written (a read-only folder, a directory in its place), clkhost
// says so once, and its sentences then say that the log cannot tell more
// instead of naming a file that does not exist. Each library has one log for
// the whole process, so what the checks found is process-wide too.

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

enum class LibraryLog : std::uint8_t { driver, media };

// Right after the library is loaded, from the current directory: its Logger
// has opened its file by now when "_logger" switches logging on. Records
// whether it could; never creates or changes the file.
void checkLibraryLog(LibraryLog log);
// Forgets what the checks found: every log counts as written again.
void forgetLogChecks();

// "see quellon.log", or that it cannot be written.
std::string seeLog(LibraryLog log);
// "its error code is in quellon.log", or that it would be, but cannot be written.
std::string logHolds(LibraryLog log, std::string_view what);

// The one note for standard error naming the logs that cannot be written,
// where they were looked for and why; empty when every log checked is written.
std::string unwritableLogsNote();

}  // namespace host
