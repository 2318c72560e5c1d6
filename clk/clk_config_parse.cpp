// The lines of clk_lib.conf, one setting each, and the checks of the whole file.

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "clk/clk_config.h"
#include "numbers/number_text.h"
#include "text/text.h"

namespace clk {
namespace {

using Words = std::vector<std::string>;

// Which back end a setting means something to.
enum class Scope { both, simOnly, bridgeOnly };

// The file as read so far: the configuration and where the lines that the
// whole-file checks name stood.
struct ParseState {
  ClkConfig& config;
  const std::string& fileName;
  int line = 0;
  int backendLine = 0;
  int simOnlyLine = 0, bridgeOnlyLine = 0, retryAfterLine = 0, demoteForLine = 0;
  std::string simOnlyVerb = {}, bridgeOnlyVerb = {};

  // "file:line", as the sentences name a line.
  std::string at(int where) const { return fileName + ":" + std::to_string(where); }
};

bool parseNumber(const std::string& word, std::int64_t low, std::int64_t high, std::int64_t& out) {
  const auto value = numbers::parseSigned(word, low, high);
  if (value) out = *value;
  return value.has_value();
}

bool parseByte(const std::string& word, std::uint8_t& out) {
  std::int64_t v = 0;
  if (!parseNumber(word, 0, 255, v)) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

// "a.b.c.d", "a.b.c" or "a.b" (as many parts as out holds), each part 0 to 255.
bool parseDotted(const std::string& word, std::span<std::uint8_t> out) {
  const std::size_t parts = out.size();
  std::istringstream in(word);
  std::string part;
  std::size_t k = 0;
  for (; std::getline(in, part, '.'); ++k) {
    if (k >= parts || !parseByte(part, out[k])) return false;
  }
  return k == parts && !word.empty() && word.back() != '.';
}

bool parseDestination(const std::string& word, Destination& out) {
  std::array<std::uint8_t, 3> v{};
  if (!parseDotted(word, v)) return false;
  out = Destination{v[0], v[1], v[2]};
  return true;
}

// [udp|tcp] host[:port], taking words from `first` to the end of the line.
bool parseEndpoint(const Words& words, std::size_t first, Endpoint& out) {
  out = Endpoint{};
  if (first < words.size() && (words[first] == "udp" || words[first] == "tcp")) {
    out.transport = words[first] == "tcp" ? Transport::tcp : Transport::udp;
    ++first;
  }
  if (first + 1 != words.size()) return false;
  const std::string& word = words[first];
  const auto colon = word.rfind(':');
  out.host = word.substr(0, colon);
  if (out.host.empty()) return false;
  if (colon == std::string::npos) return true;
  std::int64_t port = 0;
  if (!parseNumber(word.substr(colon + 1), 1, 65535, port)) return false;
  out.port = static_cast<std::uint16_t>(port);
  return true;
}

// A host written in digits and dots is an IPv4 address, read here like every
// other number ("010.0.0.1" is 10.0.0.1) and never handed to a name server;
// anything else is a name, resolved when the file is loaded.
std::string readDottedAddress(Endpoint& e) {
  if (e.host.find_first_not_of("0123456789.") != std::string::npos) return "";
  std::array<std::uint8_t, 4> v{};
  if (!parseDotted(e.host, v)) return text::quoted(e.host) + " is no IPv4 address: four numbers 0 to 255, such as 192.0.2.10";
  e.address = std::uint32_t{v[0]} << 24 | std::uint32_t{v[1]} << 16 | std::uint32_t{v[2]} << 8 | v[3];
  return "";
}

// The endpoint from word `first` on: usage when the words do not fit, a
// sentence when its host cannot be an address.
std::string takeEndpoint(const Words& w, std::size_t first, const ParseState& s, const char* usage, Endpoint& e) {
  if (!parseEndpoint(w, first, e)) return usage;
  e.line = s.line;
  return readDottedAddress(e);
}

std::string parseBackend(const Words& w, ParseState& s) {
  if (s.backendLine != 0) return "a second 'backend' line (the first is line " + std::to_string(s.backendLine) + ")";
  const std::string which = w.size() > 1 ? w[1] : "";
  if (which == "sim" && w.size() == 2) s.config.backend = BackendKind::sim;
  else if (which == "bridge" && w.size() == 2) s.config.backend = BackendKind::bridge;
  else return "unknown back end " + text::quoted(which) + " (expected sim or bridge)";
  s.backendLine = s.line;
  return "";
}

std::string parseLocal(const Words& w, ParseState& s) {
  std::array<std::uint8_t, 2> v{};
  if (w.size() != 2 || !parseDotted(w[1], v)) return "expected: local <network>.<node>";
  s.config.localNetwork = v[0];
  s.config.localNode = v[1];
  return "";
}

std::string parseGateway(const Words& w, ParseState& s) {
  Endpoint e;
  if (auto why = takeEndpoint(w, 1, s, "expected: gateway [udp|tcp] <host>[:port]", e); !why.empty()) return why;
  if (s.config.gateway) return "a second 'gateway' line (the first is " + s.at(s.config.gateway->line) + ")";
  s.config.gateway = e;
  return "";
}

std::string parseNetwork(const Words& w, ParseState& s) {
  constexpr const char* usage = "expected: network <n> via [udp|tcp] <host>[:port]";
  std::uint8_t network = 0;
  Endpoint e;
  if (w.size() < 4 || !parseByte(w[1], network) || w[2] != "via") return usage;
  if (auto why = takeEndpoint(w, 3, s, usage, e); !why.empty()) return why;
  if (const auto first = s.config.networks.find(network); first != s.config.networks.end())
    return "a second 'network' line for network " + std::to_string(network) + " (the first is " +
           s.at(first->second.line) + ")";
  s.config.networks[network] = e;
  return "";
}

std::string parseNode(const Words& w, ParseState& s) {
  constexpr const char* usage = "expected: node <network>.<node> [udp|tcp] <host>[:port]";
  std::array<std::uint8_t, 2> v{};
  Endpoint e;
  if (w.size() < 3 || !parseDotted(w[1], v)) return usage;
  if (auto why = takeEndpoint(w, 2, s, usage, e); !why.empty()) return why;
  if (const auto first = s.config.nodes.find({v[0], v[1]}); first != s.config.nodes.end())
    return "a second 'node' line for " + std::to_string(v[0]) + "." + std::to_string(v[1]) + " (the first is " +
           s.at(first->second.line) + ")";
  s.config.nodes[{v[0], v[1]}] = e;
  return "";
}

// The settings that take one number: its range, how the error names it, and
// where it goes; `line`: the line it was given on is kept for the checks across lines.
struct NumberSetting {
  std::int64_t low, high;
  std::string_view expected;
  void (*store)(ClkConfig&, std::int64_t);
  int ParseState::*line;
};

constexpr std::array<NumberSetting, 5> numberSettings{{
    {0, 100, "<0 to 100>", [](ClkConfig& c, std::int64_t n) { c.retries = static_cast<std::int32_t>(n); }, nullptr},
    {1, 600000, "<milliseconds, 1 to 600000>",
     [](ClkConfig& c, std::int64_t n) { c.retryAfterMs = static_cast<std::int32_t>(n); }, &ParseState::retryAfterLine},
    {0, 1000, "<0 to 1000, 0 for never>",
     [](ClkConfig& c, std::int64_t n) { c.demoteAfter = static_cast<std::uint32_t>(n); }, nullptr},
    {1, 3600000, "<milliseconds, 1 to 3600000>",
     [](ClkConfig& c, std::int64_t n) { c.demoteForMs = static_cast<std::int32_t>(n); }, &ParseState::demoteForLine},
    {1, 65535, "<port, 1 to 65535>", [](ClkConfig& c, std::int64_t n) { c.localPort = static_cast<std::uint16_t>(n); },
     nullptr},
}};

// "retries 3" and the like, by row K of numberSettings.
template <std::size_t K>
std::string parseNumberSetting(const Words& w, ParseState& s) {
  const NumberSetting& setting = numberSettings[K];
  std::int64_t n = 0;
  if (w.size() != 2 || !parseNumber(w[1], setting.low, setting.high, n)) {
    return "expected: " + w[0] + " " + std::string(setting.expected);
  }
  setting.store(s.config, n);
  if (setting.line != nullptr) s.*setting.line = s.line;
  return "";
}

std::string parseTcpNode(const Words& w, ParseState& s) {
  std::uint8_t node = 0;
  if (w.size() != 2 || !parseByte(w[1], node) || node < fins::lowestNode || node > fins::highestNode)
    return "expected: tcp-node <node, " + std::to_string(fins::lowestNode) + " to " + std::to_string(fins::highestNode) + ">";
  s.config.tcpNode = node;
  return "";
}

std::string parseArea(const Words& w, ParseState& s) {
  std::int64_t code = 0, size = 0;
  if (w.size() != 3 || !parseNumber(w[1], 0, 255, code) || !parseNumber(w[2], 0, 65536, size))
    return "expected: area <code> <size>";
  s.config.areaSizes[static_cast<std::uint8_t>(code)] = static_cast<std::uint32_t>(size);
  return "";
}

std::string parseOpenFail(const Words& w, ParseState& s) {
  std::int64_t n = 0;
  if (w.size() != 2 || !parseNumber(w[1], 1, INT32_MAX, n)) return "expected: open-fail <code>";
  s.config.openFailCode = static_cast<std::int32_t>(n);
  return "";
}

// The value of a fault that takes one ("delay 250"); false when it is missing or does not fit.
bool applyFaultValue(const std::string& kind, const std::string& value, Faults& f) {
  std::int64_t n = 0;
  if (kind == "delay" && parseNumber(value, 0, 600000, n)) f.delayMs = static_cast<std::int32_t>(n);
  else if (kind == "cut" && parseNumber(value, 0, 65536, n)) f.cutTo = static_cast<std::int32_t>(n);
  else if (kind == "end-code" && value.size() == 4 && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos &&
           parseNumber("0x" + value, 0, 0xFFFF, n))
    f.endCode = static_cast<std::uint16_t>(n);
  else if (kind == "send-fail" && parseNumber(value, INT32_MIN, INT32_MAX, n)) f.sendFailCode = static_cast<std::int32_t>(n);
  else if (kind == "send-result" && parseNumber(value, INT32_MIN, INT32_MAX, n) && n != 0)
    f.sendResult = static_cast<std::int32_t>(n);
  else return false;
  return true;
}

std::string parseFault(const Words& w, ParseState& s) {
  Destination d;
  const std::string where = w.size() > 1 ? w[1] : "";
  if (!parseDestination(where, d)) return "expected a destination network.node.unit, got " + text::quoted(where);
  const std::string kind = w.size() > 2 ? w[2] : "";
  Faults& f = s.config.faults[d];
  if ((kind == "drop" || kind == "stray") && w.size() == 3) {
    (kind == "drop" ? f.drop : f.stray) = true;
    return "";
  }
  static const std::array<std::string_view, 5> valued{"delay", "cut", "end-code", "send-fail", "send-result"};
  for (std::string_view v : valued) {
    if (kind != v) continue;
    if (w.size() == 4 && applyFaultValue(kind, w[3], f)) return "";
    return "bad or missing value for fault " + text::quoted(kind);
  }
  return "unknown fault " + text::quoted(kind);
}

struct Setting {
  std::string_view verb;
  std::string (*parse)(const Words&, ParseState&);
  Scope scope;
};

constexpr std::array<Setting, 14> settings{{
    {"backend", parseBackend, Scope::both},
    {"open-fail", parseOpenFail, Scope::both},
    {"local", parseLocal, Scope::bridgeOnly},
    {"gateway", parseGateway, Scope::bridgeOnly},
    {"network", parseNetwork, Scope::bridgeOnly},
    {"node", parseNode, Scope::bridgeOnly},
    {"retries", parseNumberSetting<0>, Scope::bridgeOnly},
    {"retry-after", parseNumberSetting<1>, Scope::bridgeOnly},
    {"tcp-node", parseTcpNode, Scope::bridgeOnly},
    {"local-port", parseNumberSetting<4>, Scope::bridgeOnly},
    {"demote-after", parseNumberSetting<2>, Scope::bridgeOnly},
    {"demote-for", parseNumberSetting<3>, Scope::bridgeOnly},
    {"area", parseArea, Scope::simOnly},
    {"fault", parseFault, Scope::simOnly},
}};

// Parses one setting line; an error text when it does not fit.
std::string parseLine(const std::string& line, ParseState& s) {
  Words words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  for (const Setting& setting : settings) {
    if (words[0] != setting.verb) continue;
    if (setting.scope == Scope::simOnly && s.simOnlyLine == 0) {
      s.simOnlyLine = s.line;
      s.simOnlyVerb = words[0];
    }
    if (setting.scope == Scope::bridgeOnly && s.bridgeOnlyLine == 0) {
      s.bridgeOnlyLine = s.line;
      s.bridgeOnlyVerb = words[0];
    }
    return setting.parse(words, s);
  }
  return "unknown setting " + text::quoted(words[0]);
}

// The checks that need the whole file: settings that mean nothing to the back
// end in force are refused, never ignored, and a bridge needs somewhere to send.
std::string checkWholeFile(const ParseState& s, const std::string& fileName) {
  const ClkConfig& c = s.config;
  const auto at = [&](int line) { return fileName + ":" + std::to_string(line) + ": "; };
  if (c.backend == BackendKind::bridge && s.simOnlyLine != 0)
    return at(s.simOnlyLine) + "'" + s.simOnlyVerb + "' is for the embedded simulator only, and line " +
           std::to_string(s.backendLine) + " says 'backend bridge'";
  if (c.backend == BackendKind::sim && s.bridgeOnlyLine != 0)
    return at(s.bridgeOnlyLine) + "'" + s.bridgeOnlyVerb +
           "' is a bridge setting, but the back end is the embedded simulator (add 'backend bridge' or remove the line)";
  if (c.backend == BackendKind::bridge && !c.gateway && c.networks.empty() && c.nodes.empty())
    return at(s.backendLine) + "'backend bridge' needs a route: a gateway, network or node line";
  if (s.retryAfterLine != 0 && c.retries == 0)
    return at(s.retryAfterLine) + "'retry-after' does nothing without 'retries <n>'";
  if (s.demoteForLine != 0 && c.demoteAfter == 0)
    return at(s.demoteForLine) + "'demote-for' does nothing with 'demote-after 0'";
  return "";
}

}  // namespace

ConfigResult parseClkConfig(const std::string& text, const std::string& fileName) {
  ConfigResult result;
  ParseState state{.config = result.config, .fileName = fileName};
  std::istringstream in{std::string(text::withoutByteOrderMark(text))};
  std::string line;
  for (state.line = 1; std::getline(in, line); ++state.line) {
    line.erase(std::min(line.find('#'), line.size()));  // a remark, alone or after a setting
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string why = parseLine(line, state);
    if (!why.empty()) {
      result.ok = false;
      result.error = state.at(state.line) + ": " + why;
      return result;
    }
  }
  result.error = checkWholeFile(state, fileName);
  result.ok = result.error.empty();
  return result;
}

}  // namespace clk
