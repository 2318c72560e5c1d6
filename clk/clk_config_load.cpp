// Where clk_lib.conf is found, and the addresses of the hosts it names. A file
// that is there must be read: when it cannot be, the stand-in refuses to open
// rather than serve simulated values in place of the ones the file asks for.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include "clk/clk_config.h"
#include "platform/platform.h"
#include "platform/udp_socket.h"
#include "text/text.h"

namespace clk {
namespace {

namespace fs = std::filesystem;

constexpr const char* configFileName = clkConfigFileName;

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

// Every endpoint of the configuration, in the order of their lines.
std::vector<Endpoint*> endpointsOf(ClkConfig& c) {
  std::vector<Endpoint*> all;
  if (c.gateway) all.push_back(&*c.gateway);
  for (auto& [network, e] : c.networks) all.push_back(&e);
  for (auto& [node, e] : c.nodes) all.push_back(&e);
  std::sort(all.begin(), all.end(), [](const Endpoint* a, const Endpoint* b) { return a->line < b->line; });
  return all;
}

ConfigResult readAndParse(const std::string& path, const HostResolver& resolve) {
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
  resolveEndpoints(parsed, resolve);
  return parsed;
}

}  // namespace

std::optional<std::uint32_t> resolveWithTheSystem(const std::string& host) {
  std::uint32_t address = 0;
  if (!platform::resolveIpv4(host, address)) return std::nullopt;
  return address;
}

void resolveEndpoints(ConfigResult& result, const HostResolver& resolve) {
  if (!result.ok) return;
  std::map<std::string, std::optional<std::uint32_t>> asked;  // each name once, however many lines name it
  for (Endpoint* e : endpointsOf(result.config)) {
    if (e->address) continue;
    auto known = asked.find(e->host);
    if (known == asked.end()) known = asked.emplace(e->host, resolve(e->host)).first;
    e->address = known->second;
    if (e->address) continue;
    result.ok = false;
    result.error = result.path + ":" + std::to_string(e->line) + ": the host name '" + text::visible(e->host) +
                   "' does not resolve to an IPv4 address";
    return;
  }
}

ConfigResult loadClkConfig(const ConfigPlaces& places, const HostResolver& resolve) {
  if (!places.named.empty()) {
    if (!somethingAt(places.named)) return ConfigResult{false, {}, places.named + " (named by CLK_LIB_CONF) does not exist", "", places.named};
    return readAndParse(places.named, resolve);
  }
  const std::string beside = places.programDirectory + configFileName;
  if (somethingAt(beside)) return readAndParse(beside, resolve);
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
