#include "north/broker_link.h"

#include <utility>

namespace north {

BrokerLink::BrokerLink(std::string endpoint, std::string clientId)
    : endpoint_(std::move(endpoint)), clientId_(std::move(clientId)) {}

std::string BrokerLink::connected(std::int64_t nowMs) {
  const bool again = everUp_;
  up_ = everUp_ = true;
  upSinceMs_ = nowMs;
  return (again ? "connected again to " : "connected to ") + endpoint_ + " as " + clientId_;
}

std::string BrokerLink::lost(std::int64_t nowMs, const std::string& why) {
  up_ = false;
  const std::int64_t heldMs = nowMs - upSinceMs_;
  shortInRow_ = heldMs < shortConnectionMs ? shortInRow_ + 1 : 0;
  std::string line = "lost the connection to " + endpoint_ + " (" + why + ")";
  if (shortInRow_ >= shortConnectionsToName) {
    line += " " + std::to_string(heldMs / 1000) + "." + std::to_string(heldMs % 1000 / 100) + " s after the broker accepted it, " + std::to_string(shortInRow_) +
            " times in a row: likely another client connects with the client id " + clientId_ +
            " (two gateways with the same --mqtt-group and --mqtt-node?) and the broker drops the older one";
  }
  return line + "; trying again";
}

std::string BrokerLink::closed(const std::string& why) {
  up_ = false;
  shortInRow_ = 0;
  return "closed the connection to " + endpoint_ + " (" + why + "); connecting again";
}

std::string BrokerLink::movedTo(std::string endpoint, const std::string& why) {
  std::string line = "moving to the broker " + endpoint + " (" + why + ")";
  endpoint_ = std::move(endpoint);
  up_ = everUp_ = false;
  shortInRow_ = 0;
  return line;
}

}  // namespace north
