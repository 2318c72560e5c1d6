#pragma once
// A run's cycles: polls until they are done or a stop is asked for, waiting
// the interval between them, and hands each cycle to the sinks.

#include <functional>
#include <span>
#include <vector>

#include "host/cycle_sink.h"
#include "host/poller.h"
#include "host/statistics.h"
#include "tags/items_file.h"

namespace host {

struct LoopSettings {
  long cycles = 1;  // 0: until a stop is asked for
  long intervalMs = 1000;
  PollSettings poll;
  std::function<bool()> stopAsked;  // none: the run is never stopped from outside
};

struct LoopOutcome {
  bool anyErroneous = false;  // some value of some cycle was erroneous
  ValueCounts values;         // every cycle's values by how they read
};

// Stops early when a sink says so.
LoopOutcome pollCycles(HostSession& session, const std::vector<tags::Tag>& tags, const LoopSettings& settings,
                       std::span<CycleSink* const> sinks);

}  // namespace host
