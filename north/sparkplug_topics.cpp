#include "north/sparkplug_topics.h"

#include "numbers/number_text.h"
#include "text/text.h"

namespace north::sparkplug {

bool validId(std::string_view id, std::string& why) {
  if (id.empty()) return why = "it is empty", false;
  if (id.find_first_of("+#/") != std::string_view::npos) return why = "it holds '+', '#' or '/'", false;
  if (!text::isUtf8(id)) return why = "it is not valid UTF-8", false;
  if (id.find('\0') != std::string_view::npos) return why = "it holds a NUL character", false;
  return true;
}

std::string nodeTopic(const NodeIdentity& id, std::string_view type) {
  return std::string(namespaceText) + "/" + id.group + "/" + std::string(type) + "/" + id.node;
}

std::string deviceTopic(const NodeIdentity& id, std::string_view type, std::string_view device) {
  return nodeTopic(id, type) + "/" + std::string(device);
}

std::string deviceId(std::uint8_t unitId) { return "unit" + std::to_string(unitId); }

std::optional<std::uint8_t> unitOfDevice(std::string_view device) {
  if (device.substr(0, 4) != "unit" || device.size() < 5) return std::nullopt;
  const std::string_view digits = device.substr(4);
  // One way to write each UnitID: "unit01" names none.
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  const auto value = numbers::parseSigned(digits, 0, 255);
  if (!value || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<TopicParts> parseTopic(const NodeIdentity& id, std::string_view topic) {
  const std::string head = std::string(namespaceText) + "/" + id.group + "/";
  if (topic.substr(0, head.size()) != head) return std::nullopt;
  topic.remove_prefix(head.size());
  const auto slash = topic.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  TopicParts parts{std::string(topic.substr(0, slash)), ""};
  topic.remove_prefix(slash + 1);
  const auto next = topic.find('/');
  if (topic.substr(0, next) != id.node) return std::nullopt;
  if (next != std::string_view::npos) {
    parts.device = std::string(topic.substr(next + 1));
    if (parts.device.empty() || parts.device.find('/') != std::string::npos) return std::nullopt;
  }
  return parts;
}

}  // namespace north::sparkplug
