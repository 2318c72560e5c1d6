#pragma once
// clkhost's command line: GNU-style long options (--opt=value and --opt
// value), -h/--help, --version, "--" ending the options.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/block_plan.h"
#include "host/value_format.h"

namespace host {

struct Options {
  std::string itemsFile = "items.txt";
  long cycles = 1;  // 0: until stopped by a signal
  long intervalMs = 1000;
  std::vector<std::pair<std::string, std::string>> writes;  // --write NAME=VALUE
  bool writeEveryCycle = false;  // else the writes happen once, before the first read
  bool verify = false;
  WordOrder wordOrder = WordOrder::lowFirst;
  std::string csvFile;  // "-": standard output; empty: no CSV
  bool json = false;
  bool verbose = false;
  // Words between two tags of one UnitID and area that a read may carry and drop, to save requests.
  std::uint32_t maxGap = defaultMaxGap;
  bool scan = false;    // ask every entry of the address table what it is, instead of polling tags
  bool doctor = false;  // scan, then say what is wrong with each entry and what to change
  bool dryRun = false;  // show the first cycle's requests, send nothing
  bool check = false;   // check the host folder and each route, then exit
  bool help = false;
  bool version = false;
  // The northbound side: Sparkplug B over MQTT, and HTTP (metrics, values, a live page).
  std::string mqttHost;         // empty: no MQTT
  std::uint16_t mqttPort = 0;   // 0: 1883, or 8883 with TLS
  std::string mqttGroup = "clkhost";
  std::string mqttNode = "clkhost";
  std::string mqttClientId;     // empty: clkhost-GROUP-NODE
  std::string mqttUser;
  std::string mqttPasswordFile; // else the password comes from CLKHOST_MQTT_PASSWORD, if set
  std::string mqttCaFile, mqttCaPath, mqttCertFile, mqttKeyFile;  // TLS when a CA is given
  std::vector<std::string> mqttWrites;  // the tags a DCMD may write; none by default
  bool http = false;
  std::string httpAddress = "127.0.0.1";
  std::uint16_t httpPort = 0;   // 0: any free port
};

// False with the reason when the command line cannot be used.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& why);
// The options, the items file's form and the files clkhost reads, with the
// folders this clkhost finds them in.
std::string usageText();
std::string versionText();

}  // namespace host
