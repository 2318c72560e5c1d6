#pragma once
// The northbound side as the host sees it: one small interface. The host
// starts it before its session, hands it each cycle's report, takes the
// writes the network asked for at each cycle boundary, and stops it at the
// end. Everything here runs on the host's thread; the MQTT and HTTP sides
// have threads of their own that never call the libraries.

#include <memory>
#include <string>
#include <vector>

#include "host/items_file.h"
#include "host/options.h"
#include "host/poller.h"
#include "host/statistics.h"
#include "clk/api/clk_diagnostics.h"
#include "north/write_command.h"

namespace north {

// What the host knows after a cycle.
struct CycleInput {
  const host::CycleReport& report;
  const host::RunStatistics& statistics;
  const std::string& backend;
  const ClkDiagnostics* channel;  // the link library's counters; null without its channel
};

class MqttSide;
class HttpSide;
class TagStates;

class Gateway {
 public:
  // True when the options ask for MQTT or HTTP.
  static bool wanted(const host::Options& options);
  // Starts what the options ask for; null with the reason (a sentence) when
  // that cannot be done. tags outlive the gateway and do not change.
  static std::unique_ptr<Gateway> start(const host::Options& options, const std::vector<host::Tag>& tags,
                                        std::string& why);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  void cycleDone(const CycleInput& input);
  // The writes asked for over the network since the last call, for the next cycle.
  std::vector<WriteCommand> takeWrites();
  // NDEATH for MQTT, the HTTP server closed.
  void stop();

 private:
  explicit Gateway(const std::vector<host::Tag>& tags);

  std::unique_ptr<TagStates> states_;
  std::unique_ptr<MqttSide> mqtt_;
  std::unique_ptr<HttpSide> http_;
};

}  // namespace north
