#include "finsim/plant.h"

#include <array>

#include "fins/fins_header.h"
#include "finsim/text_fields.h"

namespace finsim {
namespace {

constexpr std::uint16_t defaultErrorWord = 0x0001;

using Make = bool (*)(std::string_view value, Plant::Change& change, std::string& why);

struct FaultKind {
  FaultHelp help;
  std::string_view name;
  Make make;  // nullptr: not a fault of one node
};

bool noValue(std::string_view value, std::string& why) {
  if (value.empty()) return true;
  why = "it takes no value";
  return false;
}

bool errorWord(std::string_view value, std::uint16_t& word, std::string& why) {
  const auto n = value.empty() ? std::optional<std::uint64_t>(defaultErrorWord) : parseNumber(value, 0xFFFF);
  if (!n) return why = "the error data is a 16-bit number, 0 to 0xFFFF", false;
  word = static_cast<std::uint16_t>(*n);
  return true;
}

bool makeOtherNode(std::string_view value, Plant::Change& change, std::string& why) {
  const auto node = value.empty() ? std::nullopt : parseNode(value);
  if (!value.empty() && !node) return why = "expected the node as network.node", false;
  change = [node](NodeProfile& p) {
    p.faults.otherNode = true;
    p.faults.otherNodeAddress = node;
  };
  return true;
}

bool makeOtherPort(std::string_view value, Plant::Change& change, std::string& why) {
  const auto port = value.empty() ? std::nullopt : parseNumber(value, 65535);
  if (!value.empty() && (!port || *port == 0)) return why = "expected a port, 1 to 65535", false;
  change = [port](NodeProfile& p) {
    p.faults.otherPort = true;
    if (port) p.faults.otherPortNumber = static_cast<std::uint16_t>(*port);
  };
  return true;
}

bool makeSilent(std::string_view value, Plant::Change& change, std::string& why) {
  change = [](NodeProfile& p) { p.faults.silent = true; };
  return noValue(value, why);
}

bool makeFatal(std::string_view value, Plant::Change& change, std::string& why) {
  std::uint16_t word = 0;
  if (!errorWord(value, word, why)) return false;
  change = [word](NodeProfile& p) { p.controller.fatalErrors = word; };
  return true;
}

bool makeNonFatal(std::string_view value, Plant::Change& change, std::string& why) {
  std::uint16_t word = 0;
  if (!errorWord(value, word, why)) return false;
  change = [word](NodeProfile& p) { p.controller.nonFatalErrors = word; };
  return true;
}

bool makeEndCodeFlags(std::string_view value, Plant::Change& change, std::string& why) {
  change = [](NodeProfile& p) { p.controller.flagEndCodes = true; };
  return noValue(value, why);
}

bool makeDmAlone(std::string_view value, Plant::Change& change, std::string& why) {
  change = [](NodeProfile& p) { p.faults.dmAlone = true; };
  return noValue(value, why);
}

bool makeNoControllerData(std::string_view value, Plant::Change& change, std::string& why) {
  change = [](NodeProfile& p) { p.faults.noControllerData = true; };
  return noValue(value, why);
}

bool makeOwnNode(std::string_view value, Plant::Change& change, std::string& why) {
  const auto node = parseNumber(value, fins::highestNode);
  if (!node || *node < fins::lowestNode) {
    why = "expected the unit's own node, " + std::to_string(fins::lowestNode) + " to " + std::to_string(fins::highestNode);
    return false;
  }
  change = [node](NodeProfile& p) { p.faults.ownNode = static_cast<std::uint8_t>(*node); };
  return true;
}

constexpr std::array<FaultKind, 10> faults{{
    {{"other-node[=NET.NODE]", "answers come from another node (default: the next one)"}, "other-node", makeOtherNode},
    {{"other-port[=PORT]", "FINS/UDP answers go to another port (default: the request's port + 1)"}, "other-port",
     makeOtherPort},
    {{"silent", "nothing is answered or carried out, as for a controller switched off"}, "silent", makeSilent},
    {{"fatal-error[=WORD]", "06 01 reports fatal error data WORD (default 0x0001)"}, "fatal-error", makeFatal},
    {{"non-fatal-error[=WORD]", "06 01 reports non-fatal error data WORD (default 0x0001)"}, "non-fatal-error",
     makeNonFatal},
    {{"end-code-flags", "every end code carries the CPU errors' flags (00 80 fatal, 00 40 non-fatal)"},
     "end-code-flags", makeEndCodeFlags},
    {{"tcp-node-in-use[=NODE]",
      "the FINS/TCP node address exchange is refused with error 21 (for NODE, or every client)"},
     "tcp-node-in-use", nullptr},
    {{"dm-alone", "knows DM alone: area code 0x82 is read and written, everything else answered 04 02"}, "dm-alone",
     makeDmAlone},
    {{"no-controller-data", "05 01 and 06 01 are never answered, memory reads are"}, "no-controller-data",
     makeNoControllerData},
    {{"own-node=NODE", "a request to node 0 (this node) is served by node NODE and answered from it"}, "own-node",
     makeOwnNode},
}};

constexpr std::array<FaultHelp, faults.size()> helps = [] {
  std::array<FaultHelp, faults.size()> out{};
  for (std::size_t k = 0; k < faults.size(); ++k) out[k] = faults[k].help;
  return out;
}();

// "VALUE@NET.NODE": the value and the node; the whole text when no node follows the last '@'.
bool splitScope(std::string_view text, std::string_view& value, std::optional<NodeAddress>& node, std::string& why) {
  const std::size_t at = text.rfind('@');
  value = text.substr(0, at);
  if (at == std::string_view::npos) return true;
  node = parseNode(text.substr(at + 1));
  if (!node) why = "'" + std::string(text.substr(at + 1)) + "' after '@' is not network.node";
  return node.has_value();
}

}  // namespace

NodeAddress NodeFaults::answeringNode(NodeAddress asked) const noexcept {
  if (!otherNode) return asked;
  if (otherNodeAddress) return *otherNodeAddress;
  return NodeAddress{asked.network, static_cast<std::uint8_t>(asked.node >= fins::highestNode ? fins::lowestNode : asked.node + 1)};
}

std::uint16_t NodeFaults::answerPort(std::uint16_t from) const noexcept {
  if (!otherPort) return from;
  if (otherPortNumber) return *otherPortNumber;
  return static_cast<std::uint16_t>(from == 65535 ? 1 : from + 1);
}

void Plant::add(std::optional<NodeAddress> node, Change change) { changes_.emplace_back(node, std::move(change)); }

NodeProfile Plant::profileFor(NodeAddress node) const {
  NodeProfile profile;
  for (const auto& [scope, change] : changes_) {
    if (!scope) change(profile);
  }
  for (const auto& [scope, change] : changes_) {
    if (scope && *scope == node) change(profile);
  }
  return profile;
}

bool addModelSetting(std::string_view text, Plant& plant, std::string& why) {
  std::string_view value;
  std::optional<NodeAddress> node;
  if (!splitScope(text, value, node, why)) return false;
  const std::size_t colon = value.find(':');
  const auto model = sim::modelByName(value.substr(0, colon));
  const std::string reported(colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1));
  if (!model) return why = "the models are cv and cs", false;
  if (reported.size() > sim::reportedNameLength) return why = "the model text is at most 20 characters", false;
  for (const char c : reported) {
    if (c < 0x20 || c > 0x7E) return why = "the model text is printable ASCII", false;
  }
  plant.add(node, [model, reported](NodeProfile& p) {
    p.controller.model = *model;
    p.controller.reportedName = reported;
  });
  return true;
}

bool addModeSetting(std::string_view text, Plant& plant, std::string& why) {
  std::string_view value;
  std::optional<NodeAddress> node;
  if (!splitScope(text, value, node, why)) return false;
  const auto mode = sim::runModeByName(value);
  if (!mode) return why = "the modes are program, monitor and run", false;
  plant.add(node, [mode](NodeProfile& p) { p.controller.mode = *mode; });
  return true;
}

bool addStatusSetting(std::string_view text, Plant& plant, std::string& why) {
  std::string_view value;
  std::optional<NodeAddress> node;
  if (!splitScope(text, value, node, why)) return false;
  const auto status = parseNumber(value, 0xFF);
  if (!status) return why = "the status byte is 0 to 0xFF", false;
  plant.add(node, [status](NodeProfile& p) { p.controller.statusByte = static_cast<std::uint8_t>(*status); });
  return true;
}

bool addFaultSetting(std::string_view text, Plant& plant, std::optional<std::uint32_t>& tcpNodeInUse,
                     std::string& why) {
  std::string_view value;
  std::optional<NodeAddress> node;
  if (!splitScope(text, value, node, why)) return false;
  const std::size_t eq = value.find('=');
  const std::string_view name = value.substr(0, eq);
  const std::string_view given = eq == std::string_view::npos ? std::string_view() : value.substr(eq + 1);
  if (eq != std::string_view::npos && given.empty()) return why = "a value must follow '='", false;
  for (const FaultKind& kind : faults) {
    if (kind.name != name) continue;
    if (kind.make == nullptr) {
      if (node) return why = "it concerns the FINS/TCP node address exchange, before any destination", false;
      const auto asked = given.empty() ? std::optional<std::uint64_t>(0) : parseNumber(given, fins::highestNode);
      if (!asked || (!given.empty() && *asked < fins::lowestNode)) {
        why = "expected a client node, " + std::to_string(fins::lowestNode) + " to " + std::to_string(fins::highestNode);
        return false;
      }
      tcpNodeInUse = static_cast<std::uint32_t>(*asked);
      return true;
    }
    Plant::Change change;
    if (!kind.make(given, change, why)) return false;
    plant.add(node, std::move(change));
    return true;
  }
  why = "unknown fault '" + std::string(name) + "'";
  return false;
}

std::span<const FaultHelp> faultHelp() noexcept { return helps; }

}  // namespace finsim
