/*
 * Supplies the process-wide wall clock, the settable clock's idle step, and the switch that
 * decides which time source new sessions get, falling back to the wall clock while none is set.
 */
#include "clk/time_source.h"

#include <algorithm>

namespace clk {
namespace {

class WallClock final : public TimeSource {
 public:
  Clock::time_point now() const override { return Clock::now(); }
  int blockingMs(Clock::time_point until) override {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // Rounded up, so that a wait never ends just short of its time and spins.
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 600000));
  }
  bool idledUntil(Clock::time_point) override { return true; }
};

TimeSource* forNewSessions = nullptr;

}  // namespace

TimeSource& wallClock() {
  static WallClock clock;
  return clock;
}

bool SettableClock::idledUntil(Clock::time_point until) {
  if (onIdle && onIdle()) return false;
  // The max keeps time from running backwards when a wait ends at a point already passed.
  now_ = std::max(now_, until);
  return true;
}

void useTimeSourceForNewSessions(TimeSource* source) { forNewSessions = source; }

TimeSource& timeSourceForNewSessions() { return forNewSessions != nullptr ? *forNewSessions : wallClock(); }

}  // namespace clk
