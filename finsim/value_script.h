#pragma once
// finsim's scripts (--script): values that change over time, so that a live
// table has something to show. One value a line:
//
//   NODE ADDRESS [FORMAT [ORDER]] ramp LOW HIGH PERIOD   from LOW towards HIGH over PERIOD ms, again and again
//   NODE ADDRESS [FORMAT [ORDER]] toggle PERIOD          0 and 1 in turn, each for PERIOD ms
//   NODE ADDRESS [FORMAT [ORDER]] count STEP PERIOD      STEP added every PERIOD ms, from 0
//
// NODE and ADDRESS as in memory files (a bit address, CIO5.03, toggles only);
// FORMAT and ORDER as there (u16 the default; not text): LOW, HIGH and STEP
// are numbers of the format, and a count wraps at its width (16 or 32 bits;
// bcd: 9999). A value is a function of the time since finsim started, set
// before each request is served: what a client wrote to a scripted value lasts
// until the next request.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "finsim/fins_server.h"
#include "finsim/memory_target.h"
#include "tags/value_format.h"

namespace finsim {

struct ScriptedValue {
  enum class Kind { ramp, toggle, count };
  NodeAddress node;
  MemoryTarget target;
  tags::TagFormat format;
  Kind kind = Kind::ramp;
  std::int64_t low = 0, high = 0;  // ramp bounds; count: step in low
  double lowFloat = 0, highFloat = 0;  // the same for f32 and f64
  std::uint32_t periodMs = 1;

  // The value at elapsedMs after the start, before it is cut to the format's width.
  std::int64_t integerAt(std::uint64_t elapsedMs) const noexcept;
  double floatAt(std::uint64_t elapsedMs) const noexcept;
  // The 16-bit value (or bit) at elapsedMs, for a one-word format.
  std::uint16_t valueAt(std::uint64_t elapsedMs) const noexcept;
  // The words the value takes at elapsedMs.
  std::vector<std::uint16_t> wordsAt(std::uint64_t elapsedMs) const;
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

}  // namespace finsim
