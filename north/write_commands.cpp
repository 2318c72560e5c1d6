#include "north/write_commands.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "numbers/number_text.h"
#include "text/text.h"

namespace north {
namespace {

using sparkplug::DataType;

// The whole numbers a tag of an integer format holds; a word's two's
// complement is not taken: -1 is refused by a u16 tag, not written as 65535.
struct IntegerRange {
  std::int64_t low;
  std::uint64_t high;  // a u64 reaches 18446744073709551615
};

std::optional<IntegerRange> integerRange(tags::Format f) {
  switch (f) {
    case tags::Format::u16:
    case tags::Format::hex: return IntegerRange{0, 65535};
    case tags::Format::s16: return IntegerRange{-32768, 32767};
    case tags::Format::bcd: return IntegerRange{0, 9999};
    case tags::Format::u32: return IntegerRange{0, 4294967295};
    case tags::Format::s32: return IntegerRange{-2147483648LL, 2147483647};
    case tags::Format::u64: return IntegerRange{0, std::numeric_limits<std::uint64_t>::max()};
    case tags::Format::s64:
      return IntegerRange{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    default: return std::nullopt;
  }
}

// The metric types a write takes, by name for a refusal.
const char* typeName(DataType t) {
  switch (t) {
    case DataType::int8: return "Int8";
    case DataType::int16: return "Int16";
    case DataType::int32: return "Int32";
    case DataType::int64: return "Int64";
    case DataType::uint8: return "UInt8";
    case DataType::uint16: return "UInt16";
    case DataType::uint32: return "UInt32";
    case DataType::uint64: return "UInt64";
    case DataType::float32: return "Float";
    case DataType::float64: return "Double";
    case DataType::boolean: return "Boolean";
    case DataType::string: return "String";
    default: return nullptr;
  }
}

std::string floatText(float v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));  // nine digits: the float exactly
  return text;
}

std::string doubleText(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string doesNotFit(const tags::TagFormat& format, const IntegerRange& r, const std::string& shown) {
  return "the value " + shown + " does not fit a tag of format " + tags::formatName(format) + " (" + std::to_string(r.low) +
         " to " + std::to_string(r.high) + ")";
}

// A number for an integer tag: a whole one within its range.
bool numberForInteger(const tags::TagFormat& format, const IntegerRange& r, const sparkplug::Value& value, std::string& text,
                      std::string& why) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    const bool fits = *i >= r.low && (*i < 0 || static_cast<std::uint64_t>(*i) <= r.high);
    if (!fits) return why = doesNotFit(format, r, std::to_string(*i)), false;
    return text = std::to_string(*i), true;
  }
  if (const auto* u = std::get_if<std::uint64_t>(&value)) {
    if (*u > r.high) return why = doesNotFit(format, r, std::to_string(*u)), false;
    return text = std::to_string(*u), true;
  }
  const double d = std::get<double>(value);
  // 12.5 is not rounded to anything.
  if (!std::isfinite(d) || d != std::trunc(d)) return why = "the value " + doubleText(d) + " is not a whole number", false;
  // Compared as integers once the double is known to convert: 2^63 and 2^64 are no int64 or uint64.
  constexpr double twoTo63 = 9223372036854775808.0, twoTo64 = 18446744073709551616.0;
  const bool fits = d < 0 ? d >= -twoTo63 && static_cast<std::int64_t>(d) >= r.low
                          : d < twoTo64 && static_cast<std::uint64_t>(d) <= r.high;
  if (!fits) return why = doesNotFit(format, r, doubleText(d)), false;
  text = d < 0 ? std::to_string(static_cast<std::int64_t>(d)) : std::to_string(static_cast<std::uint64_t>(d));
  return true;
}

// A number for an f32 tag: a float to the nearest single within its range;
// for an f64 tag a float or double as it is. An integer only when the tag's
// float holds it exactly (24 or 53 significant bits).
bool numberForFloat(tags::Format format, const sparkplug::Value& value, std::string& text, std::string& why) {
  const bool single = format == tags::Format::f32;
  const char* name = single ? "an f32" : "an f64";
  if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) return why = "the value " + doubleText(*d) + " is not a finite number", false;
    if (!single) return text = numbers::shortestText(*d), true;
    if (std::fabs(*d) > static_cast<double>(std::numeric_limits<float>::max())) {
      return why = "the value " + doubleText(*d) + " is beyond the range of " + name, false;
    }
    return text = floatText(static_cast<float>(*d)), true;
  }
  const auto* i = std::get_if<std::int64_t>(&value);
  const auto* u = std::get_if<std::uint64_t>(&value);
  const std::string shown = i != nullptr ? std::to_string(*i) : std::to_string(*u);
  // Decided on the integer itself: an x87 register keeps a conversion's excess precision.
  const std::uint64_t magnitude = i == nullptr ? *u : *i < 0 ? 0 - static_cast<std::uint64_t>(*i) : static_cast<std::uint64_t>(*i);
  const int significantBits = single ? 24 : 53;
  const bool exact = magnitude == 0 || (magnitude >> std::countr_zero(magnitude)) < (std::uint64_t{1} << significantBits);
  if (!exact) return why = "the value " + shown + " cannot be held exactly by " + name, false;
  if (!single) return text = shown, true;
  return text = floatText(i != nullptr ? static_cast<float>(*i) : static_cast<float>(*u)), true;
}

// A number for a scaled tag as it is given, in the engineering unit; the tag divides it by its scale.
bool numberForScaled(const sparkplug::Value& value, std::string& text, std::string& why) {
  if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) return why = "the value " + doubleText(*d) + " is not a finite number", false;
    return text = numbers::shortestText(*d), true;
  }
  if (const auto* i = std::get_if<std::int64_t>(&value)) return text = std::to_string(*i), true;
  if (const auto* u = std::get_if<std::uint64_t>(&value)) return text = std::to_string(*u), true;
  return why = "it carries no number", false;
}

}  // namespace

// Decided by kind, then by range: a String only for a text tag, a Boolean only
// for a bit, a number for a number tag when the tag holds it.
bool valueText(const tags::Tag& tag, const sparkplug::Metric& m, std::string& text, std::string& why) {
  const tags::TagFormat& format = tag.format;
  if (m.isNull || std::holds_alternative<std::monostate>(m.value)) return why = "it carries no value", false;
  const char* type = typeName(m.datatype);
  const std::string against = " for a tag of format " + tags::formatName(format);
  if (type == nullptr) return why = "a metric of type " + std::to_string(static_cast<unsigned>(m.datatype)) + " is written to no tag", false;
  if (const auto* s = std::get_if<std::string>(&m.value)) {
    if (format.format != tags::Format::text) return why = "a String" + against, false;
    return text = *s, true;
  }
  if (const auto* b = std::get_if<bool>(&m.value)) {
    if (format.format != tags::Format::bit) return why = "a Boolean" + against, false;
    return text = *b ? "1" : "0", true;
  }
  if (tag.scaled()) return numberForScaled(m.value, text, why);
  if (format.format == tags::Format::f32 || format.format == tags::Format::f64) {
    return numberForFloat(format.format, m.value, text, why);
  }
  const auto range = integerRange(format.format);
  if (!range) return why = std::string("a number (") + type + ")" + against, false;
  return numberForInteger(format, *range, m.value, text, why);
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
    if (!valueText(tag, m, text, why) || !tags::setWriteValue(tag, text, why)) {
      out.refused.push_back(lead + why);
      continue;
    }
    out.accepted.push_back({index, std::move(tag)});
  }
  return out;
}

}  // namespace north
