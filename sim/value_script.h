#pragma once
// finsim's scripts (--script): values that change over time, so that a live
// table has something to show. One value a line:
//
//   NODE AREA ADDRESS[.BIT] ramp LOW HIGH PERIOD    from LOW towards HIGH over PERIOD ms, again and again
//   NODE AREA ADDRESS[.BIT] toggle PERIOD           0 and 1 in turn, each for PERIOD ms
//   NODE AREA ADDRESS       count STEP PERIOD       STEP added every PERIOD ms, from 0 (16-bit wrap)
//
// NODE, AREA and ADDRESS as in memory files; .BIT (0 to 15, toggle only)
// names one bit of a 16-bit value. A value is a function of the time since
// finsim started, set before each request is served: what a client wrote to
// a scripted value lasts until the next request.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/fins_server.h"
#include "sim/memory_target.h"

namespace sim {

struct ScriptedValue {
  enum class Kind { ramp, toggle, count };
  NodeAddress node;
  MemoryTarget target;
  std::optional<std::uint8_t> bit;
  Kind kind = Kind::ramp;
  std::int64_t low = 0, high = 0;  // ramp bounds; count: step in low
  std::uint32_t periodMs = 1;

  // The value (or bit) at elapsedMs after the start.
  std::uint16_t valueAt(std::uint64_t elapsedMs) const noexcept;
};

class ValueScript {
 public:
  // Reads a script, making the controllers it names; false, with
  // "FILE:LINE: reason" in error, at the first bad line.
  bool load(std::istream& in, std::string_view fileName, FinsServer& server, std::string& error);
  void apply(FinsServer& server, std::uint64_t elapsedMs) const;
  bool empty() const noexcept { return values_.empty(); }

 private:
  std::vector<ScriptedValue> values_;
};

}  // namespace sim
