// startMqtt for a build without libmosquitto or protobuf-c.
#include "north/mqtt_side.h"

namespace north {

std::unique_ptr<MqttSide> startMqtt(const Settings&, const std::vector<tags::Tag>&, std::string& why) {
  why = "--mqtt: this clkhost was built without MQTT (libmosquitto, protobuf-c and protoc-c were not found when it "
        "was built)";
  return nullptr;
}

}  // namespace north
