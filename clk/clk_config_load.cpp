// Where clk_lib.conf is found. A file that is there must be read: when it
// cannot be, the stand-in refuses to open rather than serve simulated values in
// place of the ones the file asks for.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "clk/clk_config.h"
#include "platform/platform.h"

namespace clk {
namespace {

namespace fs = std::filesystem;

constexpr const char* configFileName = "clk_lib.conf";

// True when anything at all stands at path: a file, a folder, a dangling link.
bool somethingAt(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// The text of the settings file at path; an error sentence when it is no
// regular file or cannot be read.
std::string readSettingsFile(const std::string& path, std::string& text) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) return path + " is a folder, not a settings file";
  if (!fs::is_regular_file(status)) return path + " cannot be read (it is no regular file, or a link to nothing)";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  if (!in.is_open() || !(content << in.rdbuf()) || in.bad()) return path + " cannot be read";
  text = content.str();
  return "";
}

ConfigResult readAndParse(const std::string& path) {
  std::string text;
  ConfigResult result;
  result.path = path;
  result.error = readSettingsFile(path, text);
  if (!result.error.empty()) {
    result.ok = false;
    return result;
  }
  ConfigResult parsed = parseClkConfig(text, path);
  parsed.path = path;
  return parsed;
}

}  // namespace

ConfigResult loadClkConfig(const ConfigPlaces& places) {
  if (!places.named.empty()) {
    if (!somethingAt(places.named)) return ConfigResult{false, {}, places.named + " (named by CLK_LIB_CONF) does not exist", "", places.named};
    return readAndParse(places.named);
  }
  const std::string beside = places.programDirectory + configFileName;
  if (somethingAt(beside)) return readAndParse(beside);
  ConfigResult none;
  const std::string current = places.currentDirectory + configFileName;
  if (somethingAt(current)) {
    none.warning = current + " is in the current folder, but only a clk_lib.conf beside the program is read (" + beside +
                   ", which does not exist): the embedded simulator serves every destination";
  }
  return none;
}

ConfigResult loadClkConfig() {
  ConfigPlaces places;
  if (const char* named = std::getenv("CLK_LIB_CONF"); named != nullptr) places.named = named;
  places.programDirectory = platform::directoryPart(platform::executablePath());
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (!ec) places.currentDirectory = (current / "").string();
  return loadClkConfig(places);
}

}  // namespace clk
