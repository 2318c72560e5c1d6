#include "north/write_commands.h"

#include <cmath>
#include <cstdio>

#include "text/text.h"

namespace north {
namespace {

using sparkplug::Value;

std::string numberText(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

bool valueText(const tags::TagFormat& format, const sparkplug::Metric& m, std::string& text, std::string& why) {
  if (m.isNull || std::holds_alternative<std::monostate>(m.value)) return why = "it carries no value", false;
  const bool textTag = format.format == tags::Format::text;
  if (const auto* s = std::get_if<std::string>(&m.value)) {
    if (!textTag) return why = "a text value for a tag of format " + tags::formatName(format), false;
    return text = *s, true;
  }
  if (textTag) return why = "a value that is no text for a tag of format " + tags::formatName(format), false;
  if (const auto* b = std::get_if<bool>(&m.value)) return text = *b ? "1" : "0", true;
  if (const auto* i = std::get_if<std::int64_t>(&m.value)) return text = std::to_string(*i), true;
  if (const auto* u = std::get_if<std::uint64_t>(&m.value)) return text = std::to_string(*u), true;
  const double d = std::get<double>(m.value);
  if (format.format == tags::Format::f32) return text = numberText(d), true;
  // An integer tag takes a whole number only; 12.5 is not rounded to anything.
  if (!std::isfinite(d) || d != std::trunc(d)) return why = "the value " + numberText(d) + " is not a whole number", false;
  return text = numberText(d), true;
}

WriteGate::WriteGate(const std::vector<tags::Tag>& tags, std::set<std::string> writable)
    : tags_(tags), writable_(std::move(writable)) {}

std::string WriteGate::unknownName() const {
  for (const std::string& name : writable_) {
    bool found = false;
    for (const tags::Tag& t : tags_) found = found || t.name == name;
    if (!found) return name;
  }
  return "";
}

CommandOutcome WriteGate::take(std::uint8_t unitId, const std::string& device, const sparkplug::Payload& command) const {
  CommandOutcome out;
  for (const sparkplug::Metric& m : command.metrics) {
    const std::string lead = "refused a write of " + text::visible(m.name) + " on " + device + ": ";
    std::size_t index = tags_.size();
    for (std::size_t k = 0; k < tags_.size(); ++k) index = tags_[k].name == m.name && tags_[k].unitId == unitId ? k : index;
    if (index == tags_.size()) {
      out.refused.push_back(lead + "no tag of that name on this controller");
      continue;
    }
    if (writable_.count(m.name) == 0) {
      out.refused.push_back(lead + "the tag is not named by --mqtt-writes");
      continue;
    }
    std::string text, why;
    tags::Tag tag = tags_[index];
    if (!valueText(tag.format, m, text, why) || !tags::setWriteValue(tag, text, why)) {
      out.refused.push_back(lead + why);
      continue;
    }
    out.accepted.push_back({index, std::move(tag)});
  }
  return out;
}

}  // namespace north
