#include "host/scan_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// A clock the test moves: a request moves it by its cost, a wait to its end.
class SetClock final : public host::ScanClock {
 public:
  std::int64_t now = 0;
  std::int64_t nowUs() override { return now; }
  void waitUntil(std::int64_t untilUs, const std::function<bool()>&) override { now = std::max(now, untilUs); }
};

constexpr std::int64_t ms = 1000;

// One link: class k's cycle sends requests[k] requests of requestUs each, one at a time.
struct LinkRun {
  LinkRun(std::vector<std::int64_t> rates, std::vector<int> requestsACycle)
      : ratesMs(std::move(rates)), requests(std::move(requestsACycle)) {}
  std::vector<std::int64_t> ratesMs;
  std::vector<int> requests;
  std::int64_t requestUs = 20 * ms;
  std::int64_t untilUs = 10000 * ms;
  long cyclesEach = 0;

  SetClock clock;
  std::vector<std::pair<std::size_t, std::int64_t>> starts;  // class and the time its cycle began
  std::vector<host::ClassStatistics> stats;

  void run() {
    host::ScanScheduler scheduler(ratesMs, clock);
    const host::ScanScheduler::CycleRunner cycle = [&](std::size_t k) {
      starts.emplace_back(k, clock.now);
      for (int r = 0; r < requests[k]; ++r) {
        scheduler.boundary();
        clock.now += requestUs;
      }
      return true;
    };
    scheduler.run(cycle, cyclesEach, [&] { return clock.now >= untilUs; });
    stats = scheduler.statistics();
  }
  std::vector<std::int64_t> startsOf(std::size_t k) const {
    std::vector<std::int64_t> out;
    for (const auto& [c, at] : starts) {
      if (c == k) out.push_back(at);
    }
    return out;
  }
};

// A fast class that falls due while a slow class's long cycle runs goes next,
// after the request in flight: it keeps its period within one request's time.
TEST(ScanScheduler, AFastClassDueDuringASlowCycleGoesAtTheNextRequestBoundary) {
  LinkRun link({100, 2000}, {1, 40});  // the slow cycle takes 800 ms of link time
  link.run();
  ASSERT_FALSE(link.starts.empty());
  EXPECT_EQ(link.starts[0], std::make_pair(std::size_t{0}, std::int64_t{0})) << "both due: the nearer deadline first";
  const std::vector<std::int64_t> fast = link.startsOf(0);
  ASSERT_GE(fast.size(), 95u);
  for (std::size_t i = 0; i < fast.size(); ++i) {
    const std::int64_t due = static_cast<std::int64_t>(i) * 100 * ms;
    EXPECT_GE(fast[i], due) << "cycle " << i;
    EXPECT_LE(fast[i], due + link.requestUs) << "cycle " << i << " waited more than the request in flight";
  }
  EXPECT_EQ(link.stats[0].overruns, 0u);
  EXPECT_EQ(link.stats[1].overruns, 0u);
  EXPECT_EQ(link.startsOf(1).size(), 5u);
  EXPECT_EQ(link.stats[0].rateMs, 100);
  EXPECT_LE(link.stats[0].periodsUs.quantile(0.99), 100 * ms + link.requestUs + link.requestUs / 10);
}

// A class slower than its link time overruns every cycle; a slow class beside it is still read.
TEST(ScanScheduler, OverrunsAreCountedAndASlowClassIsNotStarved) {
  LinkRun link({100, 2000}, {10, 2});  // 200 ms of requests every 100 ms
  link.run();
  EXPECT_EQ(link.stats[0].overruns, link.stats[0].cycles);
  EXPECT_GE(link.stats[0].cycles, 40u);
  EXPECT_GE(link.stats[1].cycles, 4u) << "the 2 s class waited past its deadline and was passed over";
  // It is read no later than one fast cycle past its deadline.
  const std::vector<std::int64_t> slow = link.startsOf(1);
  for (std::size_t i = 0; i < slow.size(); ++i) {
    EXPECT_LE(slow[i], static_cast<std::int64_t>(i + 1) * 2000 * ms + 200 * ms) << "slow cycle " << i;
  }
}

// --interval=0 beside a class: the tags without a rate are read back to back
// whenever the other class is not due, and give way to it at each request.
TEST(ScanScheduler, AClassOfNoPeriodFillsTheLinkAndGivesWayAtEachRequest) {
  LinkRun link({0, 100}, {10, 1});
  link.untilUs = 2000 * ms;
  link.run();
  const std::vector<std::int64_t> fast = link.startsOf(1);
  ASSERT_GE(fast.size(), 19u);
  for (std::size_t i = 0; i < fast.size(); ++i) {
    EXPECT_LE(fast[i], static_cast<std::int64_t>(i) * 100 * ms + link.requestUs) << "cycle " << i;
  }
  EXPECT_GE(link.stats[0].cycles, 7u) << "the rest of the link";
  EXPECT_EQ(link.stats[0].overruns, 0u);
  EXPECT_EQ(link.stats[1].overruns, 0u);
}

// Each class's cycles once its cycle has run: nothing waits past the last.
TEST(ScanScheduler, ARunOfNCyclesRunsThemForEachClassThenEnds) {
  LinkRun link({100, 5000, 1000}, {1, 3, 2});
  link.cyclesEach = 2;
  link.run();
  EXPECT_EQ(link.startsOf(0).size(), 2u);
  EXPECT_EQ(link.startsOf(1).size(), 2u);
  EXPECT_EQ(link.startsOf(2).size(), 2u);
  EXPECT_EQ(link.clock.now, 5000 * ms + 3 * link.requestUs) << "the run ends with the slowest class's second cycle";
}

// A cycle whose sinks end the run ends it once the cycles under way are done.
TEST(ScanScheduler, ACycleThatEndsTheRunStartsNoOther) {
  SetClock clock;
  host::ScanScheduler scheduler({100, 100}, clock);
  int cycles = 0;
  scheduler.run([&](std::size_t) { return ++cycles < 3; }, 0, [] { return false; });
  EXPECT_EQ(cycles, 3);
}

}  // namespace
