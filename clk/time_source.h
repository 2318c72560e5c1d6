#pragma once
// The time the stand-in goes by: when a request was sent, when a receive runs
// out, when a retired SID is free again, and how long a wait for traffic may
// block. The wall clock in use; a settable clock in tests and fuzzers, so that
// timeouts, retransmissions and late answers need no sleeping.

#include <chrono>
#include <functional>

namespace clk {

using Clock = std::chrono::steady_clock;

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual Clock::time_point now() const = 0;
  // How many real milliseconds a wait for traffic that ends at `until` may block.
  virtual int blockingMs(Clock::time_point until) = 0;
  // A wait up to `until` ended with nothing to do; false when something was
  // done meanwhile (a test's peer moved) and the caller should look again.
  virtual bool idledUntil(Clock::time_point until) = 0;
};

// steady_clock, with waits that block for real.
TimeSource& wallClock();

// A clock that moves only when told, or when a wait finds nothing to do: it
// then first gives the test's peer a turn (onIdle, true when the peer did
// something) and jumps to the end of the wait only when the peer did nothing.
// Nothing blocks.
class SettableClock final : public TimeSource {
 public:
  Clock::time_point now() const override { return now_; }
  int blockingMs(Clock::time_point) override { return 0; }
  bool idledUntil(Clock::time_point until) override;

  void advance(Clock::duration by) { now_ += by; }
  std::function<bool()> onIdle;

 private:
  Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
};

// The time source of the sessions ClkOpen opens from now on; nullptr: the wall clock.
void useTimeSourceForNewSessions(TimeSource* source);
TimeSource& timeSourceForNewSessions();

}  // namespace clk
