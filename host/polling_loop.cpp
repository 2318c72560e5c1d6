#include "host/polling_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "host/scan_classes.h"
#include "host/scan_scheduler.h"

namespace host {
namespace {

// How often a wait between cycles looks for a stop request.
constexpr auto stopPollStep = std::chrono::milliseconds(20);

// Waits between cycles, ending early when a stop is asked for.
void waitBetweenCycles(long intervalMs, const std::function<bool()>& stopped) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(intervalMs);
  while (!stopped() && Clock::now() < until) {
    std::this_thread::sleep_for(std::min<Clock::duration>(stopPollStep, until - Clock::now()));
  }
}

// What the sinks see of a run with scan classes: every tag's latest result,
// each with the time its class's cycle began.
class LatestResults {
 public:
  explicit LatestResults(std::size_t tagCount) {
    latest_.results.resize(tagCount);
    latest_.tagReadMs.assign(tagCount, 0);
    latest_.readNow.assign(tagCount, 0);
  }
  // Takes the results of class k's cycle; the report before it becomes
  // previous(). fastest: k is the fastest class with cycles still to run.
  void take(const ScanClass& scanClass, const CycleReport& cycle, std::size_t k, bool fastest) {
    previous_ = latest_;
    std::fill(latest_.readNow.begin(), latest_.readNow.end(), std::uint8_t{0});
    for (std::size_t t : scanClass.tags) {
      latest_.results[t] = cycle.results[t];
      latest_.tagReadMs[t] = cycle.startedMs;  // a tag written and not read back: its cycle's time
      latest_.readNow[t] = 1;
    }
    for (std::size_t i = 0; i < cycle.readTags.size() && i < cycle.readMs.size(); ++i) {
      latest_.tagReadMs[cycle.readTags[i]] = cycle.readMs[i];
    }
    latest_.ofFastestClass = fastest;
    latest_.number = ++cycles_;
    latest_.startedMs = cycle.startedMs;
    latest_.rateMs = cycle.rateMs;
    latest_.durationUs = cycle.durationUs;
    latest_.planFirstPass = cycle.planFirstPass;
    latest_.readTags = cycle.readTags;
    latest_.spans = cycle.spans;
    if (latest_.plan.version != cycle.plan.version) latest_.plan = cycle.plan;
    latest_.values = cycle.values;
    latest_.requests = cycle.requests;
    // A class whose results kept their version left the latest results as they were.
    if (classVersions_.size() <= k) classVersions_.resize(k + 1, 0);
    if (cycle.resultsVersion == 0 || cycle.resultsVersion != classVersions_[k]) ++version_;
    classVersions_[k] = cycle.resultsVersion;
    latest_.resultsVersion = version_;
  }
  const CycleReport& latest() const noexcept { return latest_; }
  const CycleReport* previous() const noexcept { return cycles_ > 1 ? &previous_ : nullptr; }

 private:
  CycleReport latest_, previous_;
  std::uint64_t cycles_ = 0;
  std::uint64_t version_ = 0;
  std::vector<std::uint64_t> classVersions_;
};

// The fastest class (classes go fastest first) that has cycles to run besides
// the one under way, whose cycles the table follows: when it has run its
// --cycles, the next one's.
std::size_t fastestRunning(const std::vector<ClassStatistics>& classes, long cycles) {
  std::size_t k = 0;
  while (cycles != 0 && k + 1 < classes.size() && classes[k].cycles >= static_cast<std::uint64_t>(cycles)) ++k;
  return k;
}

// A run with scan classes: the scheduler picks the class whose turn it is,
// at each cycle's start and before each of a cycle's requests.
LoopOutcome pollClasses(HostSession& session, const std::vector<tags::Tag>& tags, std::vector<ScanClass> classes,
                        const LoopSettings& settings, std::span<CycleSink* const> sinks,
                        const std::function<bool()>& stopped) {
  SteadyScanClock steady;
  ScanClock& clock = settings.clock != nullptr ? *settings.clock : steady;
  std::vector<std::int64_t> rates;
  for (const ScanClass& c : classes) rates.push_back(c.rateMs);
  Poller poller(session, tags, settings.poll, std::move(classes));
  ScanScheduler scheduler(rates, clock);
  std::vector<CycleReport> reports(rates.size());
  LatestResults shown(tags.size());
  LoopOutcome outcome;
  int depth = 0;  // cycles under way: one that runs inside another sets the other's requests aside
  const ScanScheduler::CycleRunner runCycle = [&](std::size_t k) {
    const bool inside = depth++ > 0;
    HostSession::CycleState aside;
    if (inside) aside = session.setCycleAside();
    for (CycleSink* sink : sinks) sink->beforeCycle(poller);
    poller.cycle(reports[k], k);
    outcome.anyErroneous = outcome.anyErroneous || reports[k].values.erroneous != 0;
    outcome.values += reports[k].values;
    shown.take(poller.classes()[k], reports[k], k, k == fastestRunning(scheduler.statistics(), settings.cycles));
    const CycleDone done{shown.latest(), shown.previous(), session, &scheduler.statistics()};
    bool goOn = true;
    for (CycleSink* sink : sinks) goOn = sink->cycleDone(done) && goOn;
    if (inside) session.resumeCycle(std::move(aside));
    --depth;
    return goOn;
  };
  session.setRequestBoundary([&scheduler] { scheduler.boundary(); });
  scheduler.run(runCycle, settings.cycles, stopped);
  session.setRequestBoundary(nullptr);
  outcome.classes = scheduler.statistics();
  return outcome;
}

}  // namespace

LoopOutcome pollCycles(HostSession& session, const std::vector<tags::Tag>& tags, const LoopSettings& settings,
                       std::span<CycleSink* const> sinks) {
  const std::function<bool()> stopped = [&settings] { return settings.stopAsked && settings.stopAsked(); };
  if (std::vector<ScanClass> classes = scanClasses(tags, settings.intervalMs); !classes.empty()) {
    return pollClasses(session, tags, std::move(classes), settings, sinks, stopped);
  }
  Poller poller(session, tags, settings.poll);
  LoopOutcome outcome;
  // Two reports in turn, the last cycle's kept for its changes: their memory serves every cycle.
  CycleReport report, previous;
  for (long cycle = 1; settings.cycles == 0 || cycle <= settings.cycles; ++cycle) {
    if (stopped()) break;
    for (CycleSink* sink : sinks) sink->beforeCycle(poller);
    poller.cycle(report);
    outcome.anyErroneous = outcome.anyErroneous || report.anyErroneous();
    outcome.values += report.values;
    const CycleDone done{report, cycle == 1 ? nullptr : &previous, session};
    bool goOn = true;
    for (CycleSink* sink : sinks) goOn = sink->cycleDone(done) && goOn;
    std::swap(report, previous);
    if (!goOn || stopped() || cycle == settings.cycles) break;
    waitBetweenCycles(settings.intervalMs, stopped);
  }
  return outcome;
}

}  // namespace host
