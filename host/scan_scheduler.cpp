#include "host/scan_scheduler.h"

#include <algorithm>
#include <limits>

namespace host {

ScanScheduler::ScanScheduler(const std::vector<std::int64_t>& ratesMs, ScanClock& clock)
    : clock_(clock), slots_(ratesMs.size()), stats_(ratesMs.size()) {
  const std::int64_t now = clock_.nowUs();
  for (std::size_t k = 0; k < ratesMs.size(); ++k) {
    slots_[k].periodUs = ratesMs[k] * 1000;
    slots_[k].dueUs = now;
    stats_[k].rateMs = ratesMs[k];
  }
}

bool ScanScheduler::cyclesLeft(std::size_t k) const noexcept {
  return cyclesEach_ == 0 || stats_[k].cycles < static_cast<std::uint64_t>(cyclesEach_);
}

std::int64_t ScanScheduler::deadlineOf(const Slot& s) noexcept {
  return s.periodUs == 0 ? std::numeric_limits<std::int64_t>::max() : s.dueUs + s.periodUs;
}

std::optional<std::size_t> ScanScheduler::nextDue(std::int64_t nowUs, std::optional<std::int64_t> beforeUs) const {
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    const Slot& s = slots_[k];
    if (s.running || s.dueUs > nowUs || !cyclesLeft(k)) continue;
    const std::int64_t deadline = deadlineOf(s);
    if (beforeUs && deadline >= *beforeUs) continue;
    if (!best || deadline < deadlineOf(slots_[*best])) best = k;
  }
  return best;
}

void ScanScheduler::runCycle(std::size_t k) {
  Slot& s = slots_[k];
  ClassStatistics& st = stats_[k];
  const std::int64_t started = clock_.nowUs();
  if (st.cycles > 0) st.periodsUs.add(started - s.lastStartUs);
  s.lastStartUs = started;
  s.deadlineUs = deadlineOf(s);
  s.running = true;
  underWay_.push_back(k);
  const bool goOn = (*runner_)(k);
  underWay_.pop_back();
  s.running = false;
  ++st.cycles;
  const std::int64_t ended = clock_.nowUs();
  if (s.periodUs == 0) {
    s.dueUs = ended;  // no period, no overrun: due again at once
  } else if (ended > s.deadlineUs) {
    ++st.overruns;
    s.dueUs = ended;
  } else {
    s.dueUs = s.deadlineUs;
  }
  ended_ = ended_ || !goOn;
}

void ScanScheduler::boundary() {
  if (underWay_.empty()) return;
  const std::int64_t deadline = slots_[underWay_.back()].deadlineUs;
  while (!ended_ && !(*stopped_ && (*stopped_)())) {
    const std::optional<std::size_t> next = nextDue(clock_.nowUs(), deadline);
    if (!next) return;
    runCycle(*next);
  }
}

void ScanScheduler::run(const CycleRunner& runner, long cyclesEach, const std::function<bool()>& stopped) {
  runner_ = &runner;
  stopped_ = &stopped;
  cyclesEach_ = cyclesEach;
  ended_ = false;
  while (!ended_ && !(stopped && stopped())) {
    const std::int64_t now = clock_.nowUs();
    if (const std::optional<std::size_t> next = nextDue(now, std::nullopt)) {
      runCycle(*next);
      continue;
    }
    std::optional<std::int64_t> wake;
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      if (cyclesLeft(k)) wake = std::min(wake.value_or(slots_[k].dueUs), slots_[k].dueUs);
    }
    if (!wake) break;  // every class ran its cycles
    clock_.waitUntil(*wake, stopped);
  }
  runner_ = nullptr;
  stopped_ = nullptr;
}

}  // namespace host
