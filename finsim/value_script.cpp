#include "finsim/value_script.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

#include "finsim/text_fields.h"
#include "text/text.h"

namespace finsim {
namespace {

using Fields = std::span<const std::string_view>;
using tags::Format;

constexpr std::uint64_t longestPeriodMs = 86'400'000;  // a day

bool parsePeriod(std::string_view text, ScriptedValue& v, std::string& why) {
  const auto period = parseNumber(text, longestPeriodMs);
  if (!period || *period == 0) {
    why = "period " + text::quoted(text) + " is not 1 to 86400000 ms";
    return false;
  }
  v.periodMs = static_cast<std::uint32_t>(*period);
  return true;
}

bool isFloat(const tags::TagFormat& format) { return format.format == Format::f32 || format.format == Format::f64; }

struct NumberRange {
  std::int64_t low, high;
};

// The numbers LOW, HIGH and STEP may be in a format (integer formats).
NumberRange rangeOf(const tags::TagFormat& format, std::uint16_t maxValue) {
  switch (format.format) {
    case Format::s16: return {-32768, 32767};
    case Format::bcd: return {0, 9999};
    case Format::u32: return {0, 0xFFFFFFFFll};
    case Format::s32: return {-2147483648ll, 2147483647ll};
    // A script's numbers are 64-bit signed: a u64 ramps and counts in their positive half.
    case Format::u64: return {0, std::numeric_limits<std::int64_t>::max()};
    case Format::s64: return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    default: return {0, maxValue};
  }
}

std::string rangeText(const tags::TagFormat& format, std::uint16_t maxValue) {
  if (isFloat(format)) return "finite numbers";
  const NumberRange r = rangeOf(format, maxValue);
  return std::to_string(r.low) + " to " + std::to_string(r.high);
}

// One of LOW, HIGH, STEP into the integer or the float of the value.
bool parseScriptNumber(std::string_view text, const tags::TagFormat& format, std::uint16_t maxValue,
                       std::int64_t& integer, double& real) {
  if (isFloat(format)) {
    const std::string copy(text);
    char* end = nullptr;
    real = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(real);
  }
  const NumberRange r = rangeOf(format, maxValue);
  long long value = 0;
  if (format.format == Format::bcd && text.find_first_of("xX") != std::string_view::npos) return false;
  if (!tags::parseInteger(text, r.low, r.high, value)) return false;
  integer = value;
  return true;
}

// The kind and its numbers: the fields from the kind on.
bool parseKind(Fields f, std::uint16_t maxValue, ScriptedValue& v, std::string& why) {
  const std::string_view kind = f.empty() ? std::string_view() : f[0];
  const auto number = [&](std::size_t k, std::int64_t& integer, double& real) {
    return parseScriptNumber(f[k], v.format, maxValue, integer, real);
  };
  if (kind == "toggle" && f.size() == 2) {
    v.kind = ScriptedValue::Kind::toggle;
    return parsePeriod(f[1], v, why);
  }
  if (kind == "ramp" && f.size() == 4 && number(1, v.low, v.lowFloat) && number(2, v.high, v.highFloat)) {
    v.kind = ScriptedValue::Kind::ramp;
    return parsePeriod(f[3], v, why);
  }
  if (kind == "count" && f.size() == 3 && number(1, v.low, v.lowFloat)) {
    v.kind = ScriptedValue::Kind::count;
    return parsePeriod(f[2], v, why);
  }
  why = "expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values " +
        rangeText(v.format, maxValue);
  return false;
}

// The format a scripted value may take in its memory.
bool checkFormat(const ScriptedValue& v, bool formatGiven, std::string& why) {
  const sim::MemoryInfo& info = sim::memoryInfo(v.target.memory);
  if (v.target.bit && formatGiven) return why = "a bit address takes no format", false;
  if (v.format.format == Format::text) {
    return why = "a script's values are numbers: text cannot change over time", false;
  }
  if (info.maxValue != 0xFFFF && v.format.format != Format::u16 && v.format.format != Format::hex) {
    return why = std::string(info.name) + " holds one byte a value: u16 or hex only", false;
  }
  return true;
}

bool parseLine(const std::vector<std::string_view>& f, FinsServer& server, ScriptedValue& v, std::string& why) {
  const auto node = f.size() >= 3 ? parseNode(f[0]) : std::nullopt;
  if (!node) {
    why = "expected NODE ADDRESS [FORMAT [ORDER]] KIND ..., NODE as network.node";
    return false;
  }
  sim::SimulatedController* controller = server.controllerAt(*node);
  if (controller == nullptr) {
    why = "more nodes than --max-controllers allows (" + std::to_string(server.maxControllers()) + ")";
    return false;
  }
  const std::size_t used = readTarget(Fields(f).subspan(1), controller->memory(), v.target, why);
  if (used == 0) return false;
  v.node = *node;
  bool formatGiven = false;
  const Fields rest = readFormat(Fields(f).subspan(1 + used), v.format, formatGiven);
  if (!checkFormat(v, formatGiven, why)) return false;
  if (v.target.bit && (rest.empty() || rest[0] != "toggle")) {
    why = "a bit (.0 to .15) of a 16-bit value can only toggle";
    return false;
  }
  return parseKind(rest, sim::memoryInfo(v.target.memory).maxValue, v, why) &&
         targetFits(v.target, static_cast<std::uint32_t>(v.format.words()), why);
}

}  // namespace

std::int64_t ScriptedValue::integerAt(std::uint64_t elapsedMs) const noexcept {
  const auto periods = static_cast<std::int64_t>(elapsedMs / periodMs);
  switch (kind) {
    case Kind::ramp: {
      // (high - low) * phase / period without overflow: 64-bit ends lie up to 2^64 apart.
      const std::uint64_t phase = elapsedMs % periodMs;
      const bool down = high < low;
      const std::uint64_t span = down ? static_cast<std::uint64_t>(low) - static_cast<std::uint64_t>(high)
                                      : static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
      const std::uint64_t step = span / periodMs * phase + span % periodMs * phase / periodMs;
      const std::uint64_t start = static_cast<std::uint64_t>(low);
      return static_cast<std::int64_t>(down ? start - step : start + step);
    }
    case Kind::toggle: return periods % 2;
    // Modulo 2^64, as the format takes it modulo its width.
    case Kind::count:
      return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) * static_cast<std::uint64_t>(periods));
  }
  return 0;
}

double ScriptedValue::floatAt(std::uint64_t elapsedMs) const noexcept {
  const double periods = static_cast<double>(elapsedMs / periodMs);
  switch (kind) {
    case Kind::ramp: {
      const double phase = static_cast<double>(elapsedMs % periodMs) / periodMs;
      return lowFloat + (highFloat - lowFloat) * phase;
    }
    case Kind::toggle: return static_cast<double>(integerAt(elapsedMs));
    case Kind::count: return lowFloat * periods;
  }
  return 0;
}

std::uint16_t ScriptedValue::valueAt(std::uint64_t elapsedMs) const noexcept {
  return static_cast<std::uint16_t>(integerAt(elapsedMs));
}

std::vector<std::uint16_t> ScriptedValue::wordsAt(std::uint64_t elapsedMs) const {
  if (isFloat(format)) return tags::floatWords(format, floatAt(elapsedMs));
  return tags::integerWords(format, integerAt(elapsedMs));
}

bool ValueScript::load(std::istream& in, std::string_view fileName, FinsServer& server, std::string& error) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto fields = splitFields(line);
    if (fields.empty()) continue;
    ScriptedValue value;
    std::string why;
    if (!parseLine(fields, server, value, why)) {
      error = std::string(fileName) + ":" + std::to_string(number) + ": " + why;
      return false;
    }
    values_.push_back(value);
  }
  return true;
}

void ValueScript::apply(FinsServer& server, std::uint64_t elapsedMs) const {
  for (const ScriptedValue& v : values_) {
    sim::SimulatedController* controller = server.controllerAt(v.node);  // made when the script was read
    if (controller == nullptr) continue;
    sim::PagedMemory& memory = controller->memory()[v.target.memory];
    if (v.target.bit) {
      const auto mask = static_cast<std::uint16_t>(1u << *v.target.bit);
      const std::uint16_t word = memory.read(v.target.index);
      memory.write(v.target.index, static_cast<std::uint16_t>(v.valueAt(elapsedMs) != 0 ? word | mask : word & ~mask));
      continue;
    }
    const std::uint16_t mask = sim::memoryInfo(v.target.memory).maxValue;
    const std::vector<std::uint16_t> words = v.wordsAt(elapsedMs);
    for (std::size_t k = 0; k < words.size(); ++k) {
      memory.write(v.target.index + static_cast<std::uint32_t>(k), words[k] & mask);
    }
  }
}

}  // namespace finsim
