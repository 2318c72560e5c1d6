#include "host/scan_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace host {
namespace {

// How often a wait between cycles looks for a stop request.
constexpr std::int64_t stopPollStepUs = 20000;

}  // namespace

std::int64_t SteadyScanClock::nowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyScanClock::waitUntil(std::int64_t untilUs, const std::function<bool()>& stopped) {
  for (std::int64_t now = nowUs(); now < untilUs && !(stopped && stopped()); now = nowUs()) {
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(stopPollStepUs, untilUs - now)));
  }
}

}  // namespace host
