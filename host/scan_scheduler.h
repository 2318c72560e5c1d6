#pragma once
// Scan classes sharing one link. Requests go out one at a time; between two
// requests the class whose deadline is nearest goes next, so a fast class
// that falls due waits for the request in flight, not for a slow class's
// whole cycle. A cycle's deadline is the absolute time its class is due
// again; a class that overran is due again at once, with a deadline one
// period on, so that no class is passed over forever. A class of period 0
// (--interval=0) has no deadline: it runs back to back whenever no other
// class is due, and gives way to any at each request.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/scan_clock.h"
#include "host/statistics.h"

namespace host {

class ScanScheduler {
 public:
  // Runs one cycle of class k, asking boundary() before each of its requests;
  // false ends the run once the cycles under way are done.
  using CycleRunner = std::function<bool(std::size_t k)>;

  // One class a rate; all are due at once when the run begins.
  ScanScheduler(const std::vector<std::int64_t>& ratesMs, ScanClock& clock);

  // Runs cycles until stopped(), until the runner ends the run, or until each
  // class ran cyclesEach cycles (0: no such end).
  void run(const CycleRunner& runner, long cyclesEach, const std::function<bool()>& stopped);
  // Before each request of the cycle under way: every due class whose
  // deadline is nearer than that cycle's runs its cycle first.
  void boundary();

  const std::vector<ClassStatistics>& statistics() const noexcept { return stats_; }

 private:
  struct Slot {
    std::int64_t periodUs = 0;
    std::int64_t dueUs = 0;       // when its next cycle is due
    std::int64_t deadlineUs = 0;  // of the cycle under way
    std::int64_t lastStartUs = 0;
    bool running = false;
  };

  // The class due at nowUs whose deadline is the nearest (and before beforeUs, when given); ties go to the faster.
  std::optional<std::size_t> nextDue(std::int64_t nowUs, std::optional<std::int64_t> beforeUs) const;
  static std::int64_t deadlineOf(const Slot& s) noexcept;
  bool cyclesLeft(std::size_t k) const noexcept;
  void runCycle(std::size_t k);

  ScanClock& clock_;
  std::vector<Slot> slots_;
  std::vector<ClassStatistics> stats_;
  std::vector<std::size_t> underWay_;  // the cycles begun, the innermost last
  const CycleRunner* runner_ = nullptr;
  const std::function<bool()>* stopped_ = nullptr;
  long cyclesEach_ = 0;
  bool ended_ = false;
};

}  // namespace host
