#pragma once
// Sparkplug B topics of one edge node: spBv1.0/GROUP/TYPE/NODE[/DEVICE].
// clkhost is the node; each controller (UnitID) is a device, "unit1".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace north::sparkplug {

inline constexpr std::string_view namespaceText = "spBv1.0";

struct NodeIdentity {
  std::string group;
  std::string node;
};

// A group, node or device id: not empty, valid UTF-8 without '+', '#' or '/'
// (they would split or widen the topic); false with the reason.
bool validId(std::string_view id, std::string& why);

std::string nodeTopic(const NodeIdentity& id, std::string_view type);
std::string deviceTopic(const NodeIdentity& id, std::string_view type, std::string_view device);
// The device of a controller: "unit" and its UnitID.
std::string deviceId(std::uint8_t unitId);
// The UnitID of a device id; none when it names no controller.
std::optional<std::uint8_t> unitOfDevice(std::string_view device);

// A topic of this node, taken apart: its message type and, for a device, its id.
struct TopicParts {
  std::string type;    // "NCMD", "DCMD" ...
  std::string device;  // empty for a node topic
};
std::optional<TopicParts> parseTopic(const NodeIdentity& id, std::string_view topic);

}  // namespace north::sparkplug
