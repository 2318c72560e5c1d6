#pragma once
// The northbound side as the engine sees it: a cycle sink. The program starts
// it before the session; the engine hands it each cycle's report and takes the
// writes the network asked for at each cycle boundary; the program stops it
// at the end. Everything here runs on the engine's thread; the MQTT and HTTP
// sides have threads of their own that never call the libraries.

#include <memory>
#include <string>
#include <vector>

#include "host/cycle_sink.h"
#include "north/settings.h"
#include "north/write_command.h"
#include "tags/items_file.h"

namespace north {

class MqttSide;
class HttpSide;
class TagStates;

class Gateway : public host::CycleSink {
 public:
  // Starts what the settings ask for; null with the reason (a sentence) when
  // that cannot be done. tags outlive the gateway and do not change.
  static std::unique_ptr<Gateway> start(const Settings& options, const std::vector<tags::Tag>& tags,
                                        std::string& why);
  ~Gateway() override;
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // The writes asked for over the network since the last cycle go to the poller for the next.
  void beforeCycle(host::Poller& poller) override;
  // The cycle's values, the run's statistics and the link library's counters, when it has them.
  bool cycleDone(const host::CycleDone& done) override;
  // NDEATH for MQTT, the HTTP server closed.
  void stop();

 private:
  explicit Gateway(const std::vector<tags::Tag>& tags);

  std::unique_ptr<TagStates> states_;
  std::unique_ptr<MqttSide> mqtt_;
  std::unique_ptr<HttpSide> http_;
};

}  // namespace north
