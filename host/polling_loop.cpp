#include "host/polling_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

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

}  // namespace

LoopOutcome pollCycles(HostSession& session, const std::vector<tags::Tag>& tags, const LoopSettings& settings,
                       std::span<CycleSink* const> sinks) {
  const std::function<bool()> stopped = [&settings] { return settings.stopAsked && settings.stopAsked(); };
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
