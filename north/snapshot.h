#pragma once
// Everything the northbound side shows after a cycle, taken whole: the tags'
// states, the run's statistics, the back end and its counters. A snapshot is
// never changed once made, so another thread may read it while the next is built.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/statistics.h"
#include "clk/api/clk_diagnostics.h"
#include "north/tag_state.h"

namespace north {

// The store of values that could not go out, when it is on.
struct StoreStatus {
  std::uint64_t values = 0;     // waiting
  std::uint64_t bytes = 0;      // the database and its journal on disk
  std::uint64_t dropped = 0;    // at the bound, on a full disk, or unreadable
  std::uint64_t forwarded = 0;  // gone out from the store
  std::optional<std::int64_t> oldestMs;  // the time of the oldest waiting value
};

// The broker connection, when MQTT is asked for.
struct MqttStatus {
  bool connected = false;
  std::uint64_t dropped = 0;  // messages dropped while the broker took none
  std::optional<StoreStatus> store;
};

struct Snapshot {
  std::uint64_t cycle = 0;           // 0: no cycle yet
  std::int64_t cycleStartedMs = 0;
  std::int64_t cycleDurationUs = 0;
  std::string backend;
  std::string version;
  std::vector<TagState> tags;
  host::RunStatistics statistics;
  std::optional<ClkDiagnostics> channel;  // the link library's counters, when it has the channel
  std::optional<MqttStatus> mqtt;
};

}  // namespace north
