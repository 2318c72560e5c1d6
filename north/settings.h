#pragma once
// What the northbound side is asked to do: Sparkplug B over MQTT, and HTTP
// (metrics, values, a live page). The program fills it from its command line.

#include <cstdint>
#include <string>
#include <vector>

namespace north {

// A broker as --mqtt names it.
struct BrokerAddress {
  std::string host;
  std::uint16_t port = 0;  // 0: 1883, or 8883 with TLS
};

struct Settings {
  // None: no MQTT. Several: one at a time, the next (round robin) when one fails.
  std::vector<BrokerAddress> mqttBrokers;
  std::string mqttGroup = "clkhost";
  std::string mqttNode = "clkhost";
  std::string mqttClientId;     // empty: clkhost-GROUP-NODE
  std::string mqttUser;
  std::string mqttPasswordFile; // else the password comes from CLKHOST_MQTT_PASSWORD, if set
  std::string mqttCaFile, mqttCaPath, mqttCertFile, mqttKeyFile;  // TLS when a CA is given
  std::vector<std::string> mqttWrites;  // the tags a DCMD may write; none by default
  std::string mqttPrimaryHost;  // empty: births as soon as connected; else once its STATE says online
  // Values that cannot go out wait in a store on disk, whenever MQTT is asked for.
  bool storeOff = false;
  std::string storeFile;        // empty: clkhost-GROUP-NODE.store in the current folder
  std::uint64_t storeMaxBytes = 1000000000;  // the database with its journal: 1GB
  bool storeGiven = false;      // --store or --store-max on the command line
  bool http = false;
  std::string httpAddress = "127.0.0.1";
  std::uint16_t httpPort = 0;   // 0: any free port

  // True when MQTT or HTTP is asked for.
  bool wanted() const noexcept { return mqtt() || http; }
  bool mqtt() const noexcept { return !mqttBrokers.empty(); }
};

}  // namespace north
