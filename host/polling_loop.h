#pragma once
// A run's cycles: polls until they are done or a stop is asked for, waiting
// the interval between them, and hands each cycle to the sinks. When tags
// have rates of their own, each scan class runs its own cycles on the one
// link (host/scan_scheduler.h), and the sinks get a cycle of every class.

#include <functional>
#include <span>
#include <vector>

#include "host/cycle_sink.h"
#include "host/poller.h"
#include "host/scan_clock.h"
#include "host/statistics.h"
#include "tags/items_file.h"

namespace host {

struct LoopSettings {
  long cycles = 1;  // 0: until a stop is asked for; with scan classes, the cycles of each class
  long intervalMs = 1000;
  PollSettings poll;
  std::function<bool()> stopAsked;  // none: the run is never stopped from outside
  ScanClock* clock = nullptr;       // the scan classes' clock; none: the steady clock
};

struct LoopOutcome {
  bool anyErroneous = false;  // some value of some cycle was erroneous
  ValueCounts values;         // every cycle's values by how they read
  std::vector<ClassStatistics> classes;  // by scan class, fastest first; none without classes
};

// Stops early when a sink says so.
LoopOutcome pollCycles(HostSession& session, const std::vector<tags::Tag>& tags, const LoopSettings& settings,
                       std::span<CycleSink* const> sinks);

}  // namespace host
