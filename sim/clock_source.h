#pragma once
// The controller's clock, as the clock read command reports it.

#include <cstdint>
#include <functional>

namespace sim {

struct ClockReading {
  std::uint16_t year = 2000;  // four digits
  std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint8_t dayOfWeek = 6;  // 0 Sunday to 6 Saturday
};

using ClockSource = std::function<ClockReading()>;

// The local time of the machine finsim runs on.
ClockReading localClock();

}  // namespace sim
