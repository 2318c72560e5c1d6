#pragma once
// The clock the scan classes are scheduled by: the steady clock in a run, a
// clock a test sets in the scheduler's tests.

#include <cstdint>
#include <functional>

namespace host {

class ScanClock {
 public:
  virtual ~ScanClock() = default;
  // Microseconds on a clock that never goes back.
  virtual std::int64_t nowUs() = 0;
  // Returns at untilUs, or sooner when stopped() turns true.
  virtual void waitUntil(std::int64_t untilUs, const std::function<bool()>& stopped) = 0;
};

// The steady clock; a wait looks for a stop every 20 ms.
class SteadyScanClock final : public ScanClock {
 public:
  std::int64_t nowUs() override;
  void waitUntil(std::int64_t untilUs, const std::function<bool()>& stopped) override;
};

}  // namespace host
