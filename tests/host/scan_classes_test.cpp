// Scan classes polled through a real session: each class's cycle reads its
// own tags with a plan of its own, the sinks see every tag's latest result
// with the tags of the cycle marked, and a class's cycle run between two
// requests of another's leaves the other's requests and results whole. The
// scheduler's clock is one the test sets; the link library (quiet_link)
// answers at once, from this program's folder, as the host folder holds it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/cycle_sink.h"
#include "host/host_session.h"
#include "host/polling_loop.h"
#include "output/output.h"
#include "platform/platform.h"
#include "tags/items_file.h"
#include "tests/host/quiet_link.h"

namespace {

// A clock that moves only when told: by a wait to its end, and by stepUs at each look.
class SetClock final : public host::ScanClock {
 public:
  explicit SetClock(std::int64_t stepUs = 0) : stepUs_(stepUs) {}
  std::int64_t nowUs() override { return now_ += stepUs_; }
  void waitUntil(std::int64_t untilUs, const std::function<bool()>&) override { now_ = std::max(now_, untilUs); }

 private:
  std::int64_t now_ = 0;
  std::int64_t stepUs_;
};

// What the sinks were handed, a cycle a row.
struct SeenCycle {
  std::int64_t rateMs;
  std::vector<std::uint8_t> readNow;
  std::vector<bool> ok;
  std::size_t requests;
  bool first;      // no previous report was given
  bool table;      // the table is shown with this cycle
  std::string csv;
  bool timesOfRequests = true;  // each tag of the cycle has a time, its request's, not before the cycle began
};

class Recorder final : public host::CycleSink {
 public:
  explicit Recorder(const std::vector<tags::Tag>& tags) : tags_(tags) {}
  bool cycleDone(const host::CycleDone& done) override {
    SeenCycle c{done.report.rateMs, done.report.readNow,         {}, done.report.requests.size(),
                done.previous == nullptr, done.report.ofFastestClass, {}};
    for (const host::TagResult& r : done.report.results) c.ok.push_back(r.ok);
    output::appendCsvRow(c.csv, tags_, done.report);
    for (std::size_t t = 0; t < done.report.readNow.size(); ++t) {
      const std::int64_t at = done.report.tagReadMs[t];
      if (done.report.readNow[t] != 0 && (at < done.report.startedMs || at > done.report.startedMs + 60000)) {
        c.timesOfRequests = false;
      }
    }
    seen.push_back(std::move(c));
    return true;
  }
  std::vector<SeenCycle> seen;

 private:
  const std::vector<tags::Tag>& tags_;
};

class ScanClassesPolled : public ::testing::Test {
 protected:
  void SetUp() override {
    QuietLinkCountWords();
    const std::string folder = platform::directoryPart(platform::executablePath());
    std::filesystem::current_path(folder);
    std::string why;
    ASSERT_TRUE(session_.start(folder, why)) << why;
  }
  host::LoopOutcome poll(const std::vector<tags::Tag>& tags, host::ScanClock& clock, long cycles, Recorder& recorder) {
    host::CycleSink* sinks[] = {&recorder};
    host::LoopSettings loop;
    loop.cycles = cycles;
    loop.intervalMs = 500;
    loop.clock = &clock;
    return host::pollCycles(session_, tags, loop, sinks);
  }
  host::HostSession session_;
};

std::vector<std::uint8_t> marks(std::initializer_list<int> m) { return {m.begin(), m.end()}; }

// Three rates (one of them --interval's), two cycles each, on a clock that
// moves only between cycles: the classes go in deadline order, each cycle
// reads its own tags, and the CSV row leaves the others' cells empty.
TEST_F(ScanClassesPolled, EachClassReadsItsOwnTagsInDeadlineOrder) {
  const std::vector<tags::Tag> tags = tags::parseItemsFile("a 0 D100 rate=100\nb 0 D200 rate=1000\nc 0 D300\n").tags;
  ASSERT_EQ(tags.size(), 3u);
  SetClock clock;
  Recorder recorder(tags);
  const host::LoopOutcome outcome = poll(tags, clock, 2, recorder);
  const std::vector<std::int64_t> order = {100, 500, 1000, 100, 500, 1000};
  ASSERT_EQ(recorder.seen.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const SeenCycle& c = recorder.seen[i];
    EXPECT_EQ(c.rateMs, order[i]) << "cycle " << i;
    EXPECT_EQ(c.readNow, c.rateMs == 100 ? marks({1, 0, 0}) : c.rateMs == 500 ? marks({0, 0, 1}) : marks({0, 1, 0}));
    EXPECT_EQ(c.requests, 1u) << "a class's cycle carries its own request only";
    EXPECT_TRUE(c.timesOfRequests) << "cycle " << i;
    EXPECT_EQ(c.first, i == 0);
  }
  // The table follows the fastest class with cycles left: the 500 ms class's once the 100 ms class ran its two.
  const std::vector<bool> tables = {true, false, false, true, true, true};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(recorder.seen[i].table, tables[i]) << "cycle " << i;
  // The third cycle holds every tag: the first two classes' values as last read.
  EXPECT_EQ(recorder.seen[2].ok, std::vector<bool>({true, true, true}));
  // Row 1: a's cell filled, b's and c's empty.
  EXPECT_NE(recorder.seen[0].csv.find(",,,"), std::string::npos) << recorder.seen[0].csv;
  ASSERT_EQ(outcome.classes.size(), 3u);
  for (const host::ClassStatistics& c : outcome.classes) {
    EXPECT_EQ(c.cycles, 2u) << c.rateMs;
    EXPECT_EQ(c.overruns, 0u) << c.rateMs;
  }
  EXPECT_EQ(outcome.values.good, 6u);
}

// A slow class of many blocks on a clock that moves 10 ms at each look: the
// fast class runs between its requests, and both keep their own requests and
// values.
TEST_F(ScanClassesPolled, AFastCycleBetweenTwoRequestsOfASlowOneLeavesTheSlowOneWhole) {
  std::string items = "alarm 0 D100 rate=100\n";
  for (int k = 0; k < 8; ++k) items += "trend" + std::to_string(k) + " 0 D" + std::to_string(1000 + 1000 * k) + " rate=5000\n";
  const std::vector<tags::Tag> tags = tags::parseItemsFile(items).tags;
  ASSERT_EQ(tags.size(), 9u);
  SetClock clock(10000);
  Recorder recorder(tags);
  const host::LoopOutcome outcome = poll(tags, clock, 1, recorder);
  ASSERT_EQ(outcome.classes.size(), 2u);
  EXPECT_EQ(outcome.classes[0].cycles, 1u);
  EXPECT_EQ(outcome.classes[1].cycles, 1u);
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_EQ(recorder.seen[0].rateMs, 100);
  EXPECT_EQ(recorder.seen[1].rateMs, 5000);
  EXPECT_EQ(recorder.seen[1].requests, 8u) << "the slow cycle's requests are its own";
  EXPECT_EQ(recorder.seen[1].ok, std::vector<bool>(9, true));
  EXPECT_EQ(outcome.values.erroneous, 0u);

  // Two cycles each: the fast class's second cycle falls due while the slow one runs and completes inside it.
  Recorder twice(tags);
  SetClock slow(10000);
  const host::LoopOutcome again = poll(tags, slow, 2, twice);
  ASSERT_GE(twice.seen.size(), 3u);
  EXPECT_EQ(twice.seen[0].rateMs, 100);
  EXPECT_EQ(twice.seen[1].rateMs, 100) << "the fast class's second cycle ends before the slow one's first";
  EXPECT_EQ(twice.seen[2].rateMs, 5000);
  EXPECT_EQ(twice.seen[2].requests, 8u);
  EXPECT_TRUE(twice.seen[2].timesOfRequests);
  EXPECT_EQ(again.values.erroneous, 0u);
}

}  // namespace
