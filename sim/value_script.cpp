/*
 * Loads and plays value scripts. Each line names one value on a node, or one bit of it, and how it
 * changes over time. load parses each line into a ScriptedValue, creating the node's controller
 * then, and stops at the first bad line with a file:line reason; values from earlier lines stay in
 * values_. apply works out each value for the elapsed time and writes it into memory; valueAt maps
 * elapsed milliseconds to a ramp, a 0/1 toggle or a rising count.
 */
#include "sim/value_script.h"

#include "sim/text_fields.h"

namespace sim {
namespace {

constexpr std::uint64_t longestPeriodMs = 86'400'000;  // a day

bool parsePeriod(std::string_view text, ScriptedValue& v, std::string& why) {
  // A period of 0 is refused, because valueAt divides by periodMs.
  const auto period = parseNumber(text, longestPeriodMs);
  if (!period || *period == 0) {
    why = "period '" + std::string(text) + "' is not 1 to 86400000 ms";
    return false;
  }
  v.periodMs = static_cast<std::uint32_t>(*period);
  return true;
}

// The kind and its numbers: fields from the fourth on.
bool parseKind(const std::vector<std::string_view>& f, std::uint16_t maxValue, ScriptedValue& v, std::string& why) {
  // parseLine has already checked for at least four fields, so f[3] exists.
  const std::string_view kind = f[3];
  const auto number = [&](std::size_t k) { return parseNumber(f[k], maxValue); };
  // Each kind needs its exact field count; a wrong count falls through to the error below.
  if (kind == "toggle" && f.size() == 5) {
    v.kind = ScriptedValue::Kind::toggle;
    return parsePeriod(f[4], v, why);
  }
  // LOW may be above HIGH, which gives a falling ramp, because valueAt computes in signed 64 bits.
  if (kind == "ramp" && f.size() == 7 && number(4) && number(5)) {
    v.kind = ScriptedValue::Kind::ramp;
    v.low = static_cast<std::int64_t>(*number(4));
    v.high = static_cast<std::int64_t>(*number(5));
    return parsePeriod(f[6], v, why);
  }
  if (kind == "count" && f.size() == 6 && number(4)) {
    v.kind = ScriptedValue::Kind::count;
    v.low = static_cast<std::int64_t>(*number(4));
    return parsePeriod(f[5], v, why);
  }
  why = "expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values 0 to " +
        std::to_string(maxValue);
  return false;
}

bool parseLine(const std::vector<std::string_view>& f, FinsServer& server, ScriptedValue& v, std::string& why) {
  const auto node = f.size() >= 4 ? parseNode(f[0]) : std::nullopt;
  if (!node) {
    why = "expected NODE AREA ADDRESS[.BIT] KIND ..., NODE as network.node";
    return false;
  }
  SimulatedController* controller = server.controllerAt(*node);
  if (controller == nullptr) {
    why = "more nodes than --max-controllers allows (" + std::to_string(server.maxControllers()) + ")";
    return false;
  }
  // ADDRESS may carry ".BIT"; "100.3" gives the address 100 and bit 3.
  const std::string_view address = f[2].substr(0, f[2].find('.'));
  const auto target = resolveTarget(f[1], address, 1, controller->memory(), why);
  if (!target) return false;
  v.node = *node;
  v.target = *target;
  const std::uint16_t maxValue = memoryInfo(target->memory).maxValue;
  if (address.size() < f[2].size()) {
    const auto bit = parseNumber(f[2].substr(address.size() + 1), 15);
    // A bit is allowed only for toggle, and only in a memory whose maxValue is 0xFFFF.
    if (!bit || f[3] != "toggle" || maxValue != 0xFFFF) {
      why = "a bit (.0 to .15) of a 16-bit value can only toggle";
      return false;
    }
    v.bit = static_cast<std::uint8_t>(*bit);
  }
  return parseKind(f, maxValue, v, why);
}

}  // namespace

std::uint16_t ScriptedValue::valueAt(std::uint64_t elapsedMs) const noexcept {
  const std::uint64_t periods = elapsedMs / periodMs;
  switch (kind) {
    case Kind::ramp: {
      // Example: low 0, high 100, period 1000 ms and 2250 ms elapsed give phase 250, so 0 + 100 *
      // 250 / 1000 = 25. Each period restarts at low, and high itself is never reached.
      const auto phase = static_cast<std::int64_t>(elapsedMs % periodMs);
      return static_cast<std::uint16_t>(low + (high - low) * phase / std::int64_t{periodMs});
    }
    // 0 during even periods and 1 during odd ones: 0 to 999 ms gives 0, 1000 to 1999 ms gives 1.
    case Kind::toggle: return static_cast<std::uint16_t>(periods % 2);
    // low holds STEP; the product is cut to 16 bits, so it wraps: a step of 1000 after 70 periods
    // gives 70000, stored as 4464.
    case Kind::count: return static_cast<std::uint16_t>(static_cast<std::uint64_t>(low) * periods);
  }
  return 0;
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
    // Controllers were made by load, so this finds them; a nullptr is skipped.
    SimulatedController* controller = server.controllerAt(v.node);  // made when the script was read
    if (controller == nullptr) continue;
    PagedMemory& memory = controller->memory()[v.target.memory];
    // ANDing with maxValue keeps the value within the memory's range.
    const std::uint16_t value = v.valueAt(elapsedMs) & memoryInfo(v.target.memory).maxValue;
    if (!v.bit) {
      memory.write(v.target.index, value);
      continue;
    }
    // For a bit, only that bit is set or cleared by the toggle's 0 or 1; the word's other bits
    // keep their values.
    const auto mask = static_cast<std::uint16_t>(1u << *v.bit);
    const std::uint16_t word = memory.read(v.target.index);
    memory.write(v.target.index, static_cast<std::uint16_t>(value != 0 ? word | mask : word & ~mask));
  }
}

}  // namespace sim
