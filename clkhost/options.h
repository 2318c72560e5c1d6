#pragma once
// clkhost's command line: GNU-style long options (--opt=value and --opt
// value), -h/--help, --version, "--" ending the options.

#include <string>
#include <utility>
#include <vector>

#include "host/block_plan.h"
#include "north/settings.h"
#include "tags/value_format.h"

namespace clkhost {

struct Options {
  std::string itemsFile = "items.txt";
  long cycles = 1;  // 0: until stopped by a signal
  long intervalMs = 1000;
  std::vector<std::pair<std::string, std::string>> writes;  // --write NAME=VALUE
  bool writeEveryCycle = false;  // else the writes happen once, before the first read
  bool verify = false;
  tags::WordOrder wordOrder = tags::WordOrder::lowFirst;
  std::string csvFile;  // "-": standard output; empty: no CSV
  bool json = false;
  bool verbose = false;
  // Words between two tags of one UnitID and area that a read may carry and drop, to save requests.
  std::uint32_t maxGap = host::defaultMaxGap;
  bool scan = false;    // ask every entry of the address table what it is, instead of polling tags
  bool doctor = false;  // scan, then say what is wrong with each entry and what to change
  bool dryRun = false;  // show the first cycle's requests, send nothing
  bool check = false;   // check the host folder and each route, then exit
  bool help = false;
  bool version = false;
  north::Settings north;  // the northbound side: Sparkplug B over MQTT, and HTTP
};

// False with the reason when the command line cannot be used.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& why);
// The options, the items file's form and the files clkhost reads, with the
// folders this clkhost finds them in.
std::string usageText();
std::string versionText();

}  // namespace clkhost
