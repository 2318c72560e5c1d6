#pragma once
// The MQTT side of the gateway, as the gateway sees it. Built with
// libmosquitto and protobuf-c when they are found; otherwise startMqtt says
// that this clkhost was built without them.

#include <memory>
#include <string>
#include <vector>

#include "north/settings.h"
#include "north/snapshot.h"
#include "north/write_command.h"
#include "tags/items_file.h"

namespace north {

class MqttSide {
 public:
  virtual ~MqttSide() = default;
  // After each cycle, on the host's thread.
  virtual void cycleDone(std::shared_ptr<const Snapshot> latest) = 0;
  // The writes accepted since the last call.
  virtual std::vector<WriteCommand> takeWrites() = 0;
  // The broker connection now.
  virtual MqttStatus status() = 0;
  // NDEATH, then the connection closed: about a second at most, whatever the broker does.
  virtual void stop() = 0;
};

// Starts publishing as --mqtt and the --mqtt-... options ask; null with the
// reason when the options cannot be used, the broker refuses us, or this
// build has no MQTT. tags outlive the side.
std::unique_ptr<MqttSide> startMqtt(const Settings& options, const std::vector<tags::Tag>& tags, std::string& why);

}  // namespace north
