#include "sim/clock_source.h"

#include <ctime>

namespace sim {

ClockReading localClock() {
  const std::time_t now = std::time(nullptr);
  const std::tm* t = std::localtime(&now);  // finsim and the embedded simulator read it from one thread
  if (t == nullptr) return ClockReading{};
  return ClockReading{static_cast<std::uint16_t>(t->tm_year + 1900), static_cast<std::uint8_t>(t->tm_mon + 1),
                      static_cast<std::uint8_t>(t->tm_mday), static_cast<std::uint8_t>(t->tm_hour),
                      static_cast<std::uint8_t>(t->tm_min), static_cast<std::uint8_t>(t->tm_sec),
                      static_cast<std::uint8_t>(t->tm_wday)};
}

}  // namespace sim
