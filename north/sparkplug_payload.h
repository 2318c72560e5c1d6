#pragma once
// Sparkplug B payloads as plain C++ records, and their bytes on the wire
// through the protobuf-c code generated from sparkplug_b.proto. Only what a
// gateway of scalar tags needs: metrics with scalar values and property sets
// of scalar properties; data sets, templates and extensions are not carried.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace north::sparkplug {

// The data type numbers of the Sparkplug B standard.
enum class DataType : std::uint32_t {
  unknown = 0,
  int8 = 1,
  int16 = 2,
  int32 = 3,
  int64 = 4,
  uint8 = 5,
  uint16 = 6,
  uint32 = 7,
  uint64 = 8,
  float32 = 9,
  float64 = 10,
  boolean = 11,
  string = 12,
  dateTime = 13,
  text = 14,
};

// A scalar value: signed types hold an int64, unsigned ones (and DateTime) a
// uint64, Float and Double a double, Boolean a bool, String and Text a string.
// monostate: no value (null, or a kind this gateway does not carry).
using Value = std::variant<std::monostate, std::int64_t, std::uint64_t, double, bool, std::string>;

struct Property {
  std::string key;
  DataType type = DataType::unknown;
  Value value;
};

struct Metric {
  std::string name;
  std::optional<std::uint64_t> alias;
  std::optional<std::uint64_t> timestamp;  // milliseconds since 1970, UTC
  DataType datatype = DataType::unknown;
  bool isNull = false;
  bool isHistorical = false;  // a value of the past, sent after it could not go out live
  Value value;
  std::vector<Property> properties;

  // The property of that key, or null.
  const Property* property(const std::string& key) const;
};

struct Payload {
  std::optional<std::uint64_t> timestamp;
  std::vector<Metric> metrics;
  std::optional<std::uint64_t> seq;

  const Metric* metric(const std::string& name) const;
};

std::vector<std::uint8_t> encode(const Payload& payload);
// The payload in the bytes; none with the reason when they are no Sparkplug B payload.
std::optional<Payload> decode(std::span<const std::uint8_t> bytes, std::string& why);

// Signed types travel sign-extended (an Int16 of -5 as the 32 bits of -5).
inline bool isSigned(DataType type) noexcept {
  return type == DataType::int8 || type == DataType::int16 || type == DataType::int32 || type == DataType::int64;
}
inline bool isUnsigned(DataType type) noexcept {
  return type == DataType::uint8 || type == DataType::uint16 || type == DataType::uint32 ||
         type == DataType::uint64 || type == DataType::dateTime;
}

}  // namespace north::sparkplug
