#include "north/tag_state.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace north {
namespace {

using sparkplug::DataType;

bool sameValue(const TagState& a, bool good, const sparkplug::Value& value, const host::Failure& failure) {
  if (a.good != good) return false;
  if (!good) return a.failure.kind == failure.kind && a.failure.text == failure.text;
  // NaN equals itself here: a value that stays NaN has not changed.
  const auto* x = std::get_if<double>(&a.value);
  const auto* y = std::get_if<double>(&value);
  if (x != nullptr && y != nullptr && std::isnan(*x) && std::isnan(*y)) return true;
  return a.value == value;
}

}  // namespace

DataType dataTypeOf(const tags::TagFormat& f) {
  switch (f.format) {
    case tags::Format::u16:
    case tags::Format::hex:
    case tags::Format::bcd: return DataType::uint16;
    case tags::Format::s16: return DataType::int16;
    // UInt32 travels in int_value by the Sparkplug B standard and in long_value by
    // widespread implementations; UInt64 is read alike by all.
    case tags::Format::u32: return DataType::uint64;
    case tags::Format::s32: return DataType::int32;
    case tags::Format::f32: return DataType::float32;
    case tags::Format::u64: return DataType::uint64;
    case tags::Format::s64: return DataType::int64;
    case tags::Format::f64: return DataType::float64;
    case tags::Format::text: return DataType::string;
    case tags::Format::bit: return DataType::boolean;
  }
  return DataType::unknown;
}

DataType dataTypeOf(const tags::Tag& tag) { return tag.scaled() ? DataType::float64 : dataTypeOf(tag.format); }

sparkplug::Value typedValue(DataType type, const tags::DecodedValue& v) {
  if (!v.valid) return std::monostate{};
  const auto* u = std::get_if<std::uint64_t>(&v.typed);
  const auto* i = std::get_if<std::int64_t>(&v.typed);
  if (type == DataType::string) {
    if (const auto* s = std::get_if<std::string>(&v.typed)) return *s;
  } else if (type == DataType::boolean) {
    if (const auto* b = std::get_if<bool>(&v.typed)) return *b;
  } else if (type == DataType::float32 || type == DataType::float64) {
    if (const auto* d = std::get_if<double>(&v.typed)) return *d;
    if (u != nullptr) return static_cast<double>(*u);
    if (i != nullptr) return static_cast<double>(*i);
  } else if (sparkplug::isSigned(type)) {
    if (i != nullptr) return *i;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (u != nullptr && *u <= largest) return static_cast<std::int64_t>(*u);
  } else if (sparkplug::isUnsigned(type)) {
    if (u != nullptr) return *u;
    if (i != nullptr && *i >= 0) return static_cast<std::uint64_t>(*i);
  }
  return std::monostate{};
}

TagStates::TagStates(const std::vector<tags::Tag>& tags) {
  states_.reserve(tags.size());
  for (const tags::Tag& t : tags) {
    TagState& s = states_.emplace_back();
    s.name = t.name;
    s.unitId = t.unitId;
    s.address = t.location;
    s.format = tags::formatName(t.format);
    s.engUnit = t.engUnit;
    s.description = t.description;
    s.type = dataTypeOf(t);
    s.deadband = t.deadband;
  }
}

void TagStates::update(const host::CycleReport& report) {
  for (std::size_t k = 0; k < states_.size() && k < report.results.size(); ++k) {
    const host::TagResult& r = report.results[k];
    TagState& s = states_[k];
    // With scan classes a cycle is one class's: the other tags stay as their last cycle left them, unchanged now.
    if (!report.readNow.empty() && report.readNow[k] == 0) {
      s.changed = false;
      continue;
    }
    sparkplug::Value value = r.ok ? typedValue(s.type, r.value) : sparkplug::Value{};
    // A good result whose value cannot be typed is no value to publish as good.
    const bool good = r.ok && !std::holds_alternative<std::monostate>(value);
    const host::Failure failure =
        r.ok && !good ? host::makeFailure(host::FailureKind::valueInvalid, "the value " + r.value.text + " has no "
                                                                               "number form")
                      : r.failure;
    s.changed = !s.seen || !sameValue(s, good, value, failure);
    const std::int64_t readMs = report.tagReadMs.empty() ? report.startedMs : report.tagReadMs[k];
    if (s.changed) s.changedMs = readMs;
    s.seen = true;
    s.good = good;
    s.value = good ? std::move(value) : sparkplug::Value{};
    s.shown = good ? r.value.shown : "";
    s.json = good ? r.value.json : "null";
    s.nonFatalCpuError = good && r.nonFatalCpuError;
    s.failure = good ? host::Failure{} : failure;
    s.readMs = readMs;
  }
}

}  // namespace north
