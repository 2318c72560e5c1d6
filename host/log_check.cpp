#include "host/log_check.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "interface/host_contract.h"
#include "log/config_reader.h"

namespace host {
namespace {

namespace fs = std::filesystem;

struct LogState {
  bool unwritable = false;
  std::string why;     // why it cannot be written
  std::string folder;  // where it was looked for
};

std::array<LogState, 2> states;

LogState& stateOf(LibraryLog log) { return states[static_cast<std::size_t>(log)]; }

std::string_view fileNameOf(LibraryLog log) {
  return log == LibraryLog::driver ? contract::driverLogFileName : contract::mediaLogFileName;
}

// As the Logger decides when it is made: no readable "_logger", no log; else
// its "enabled" setting, on when not given.
bool loggingOn() {
  std::ifstream config(contract::loggerConfigFileName.data());
  if (!config.is_open()) return false;
  bool enabled = true;
  diag::readConfigBool(config, "enabled", enabled, true);
  return enabled;
}

// Why a log file in the current directory cannot be written; empty when it can.
std::string whyNotWritable(std::string_view name) {
  std::error_code ec;
  const fs::path path(name);
  if (!fs::exists(path, ec)) return "it could not be created";
  if (fs::is_directory(path, ec)) return "a folder has its name";
  errno = 0;
  // Opening to append writes nothing; the file exists, so nothing is created either.
  std::FILE* file = std::fopen(name.data(), "ab");
  if (file == nullptr) return errno != 0 ? std::strerror(errno) : "it cannot be opened for writing";
  std::fclose(file);
  return std::string();
}

}  // namespace

void checkLibraryLog(LibraryLog log) {
  LogState& state = stateOf(log);
  state = LogState{};
  if (!loggingOn()) return;
  state.why = whyNotWritable(fileNameOf(log));
  state.unwritable = !state.why.empty();
  std::error_code ec;
  state.folder = fs::current_path(ec).string();
}

void forgetLogChecks() { states = {}; }

std::string seeLog(LibraryLog log) {
  const std::string name(fileNameOf(log));
  return stateOf(log).unwritable ? name + ", which would say more, cannot be written" : "see " + name;
}

std::string logHolds(LibraryLog log, std::string_view what) {
  const std::string name(fileNameOf(log));
  return std::string(what) + (stateOf(log).unwritable ? " would be in " + name + ", which cannot be written" : " is in " + name);
}

std::string unwritableLogsNote() {
  std::string logs, folder;
  for (const LibraryLog log : {LibraryLog::driver, LibraryLog::media}) {
    const LogState& state = stateOf(log);
    if (!state.unwritable) continue;
    logs += (logs.empty() ? "" : "; ") + std::string(fileNameOf(log)) + ": " + state.why;
    folder = state.folder;
  }
  if (logs.empty()) return std::string();
  return "clkhost: the logs cannot be written in the current folder " + folder + " (" + logs +
         "); what went wrong is told only by clkhost's own sentences.\n";
}

}  // namespace host
