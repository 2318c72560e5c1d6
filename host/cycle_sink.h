#pragma once
// Where a run's cycles go: the engine hands each cycle to the sinks the
// program wired to it (the outputs, the gateway), in their order, on the
// engine's own thread.

#include "host/host_session.h"
#include "host/poller.h"
#include "host/statistics.h"

namespace host {

// A cycle as the sinks see it.
struct CycleDone {
  const CycleReport& report;
  const CycleReport* previous;  // the last cycle's report; none in the first cycle
  const HostSession& session;
  // With scan classes: each class's cycles, overruns and periods so far; none without.
  const std::vector<ClassStatistics>* classes = nullptr;
};

class CycleSink {
 public:
  virtual ~CycleSink() = default;
  // At the boundary before a cycle: writes asked for from outside are handed
  // to the poller here, never from another thread.
  virtual void beforeCycle(Poller& poller) { (void)poller; }
  // After a cycle; false ends the run (an output that could not be written).
  virtual bool cycleDone(const CycleDone& done) = 0;
};

}  // namespace host
