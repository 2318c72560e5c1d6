#pragma once
// finsim's command line: GNU-style long options, "--opt value" or
// "--opt=value", and the text of --help and --version.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fins/fins_header.h"
#include "finsim/fins_server.h"
#include "finsim/plant.h"
#include "sim/area_map.h"

namespace finsim {

struct FinsimOptions {
  std::string bind = "127.0.0.1";
  std::uint16_t port = fins::finsPort;        // UDP and TCP
  std::uint32_t node = 1;                     // our own FINS node, told to FINS/TCP clients
  std::vector<std::pair<sim::MemoryId, std::uint32_t>> memorySizes;  // from --area
  std::size_t maxControllers = FinsServerOptions::defaultMaxControllers;
  std::string loadFile, saveFile, scriptFile;
  std::uint64_t maxRequests = 0;      // 0: no limit
  std::uint64_t durationSeconds = 0;  // 0: no limit
  bool verbose = false;
  Plant plant;                                // from --model, --mode, --status and --fault
  std::optional<std::uint32_t> tcpNodeInUse;  // --fault tcp-node-in-use (0: every client)
};

struct CommandLine {
  enum class Outcome { run, printAndExit, usageError };
  Outcome outcome = Outcome::run;
  FinsimOptions options;
  std::string text;  // help or version text, or what is wrong
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string finsimHelp();
std::string finsimVersion();

}  // namespace finsim
