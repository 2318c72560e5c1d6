// finsim: serves simulated controllers over FINS/UDP and FINS/TCP (one port
// number for both), one controller per destination network.node, for tests,
// HMIs and trying the bridge without a plant.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "finsim/fins_server.h"
#include "finsim/memory_file.h"
#include "finsim/options.h"
#include "finsim/save_file.h"
#include "finsim/serve_loop.h"
#include "finsim/value_script.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void requestStop(int) { g_stop = 1; }

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// --load and --script, and whether --save will be able to write; false with the reason in error.
bool prepareFiles(const finsim::FinsimOptions& o, finsim::FinsServer& server, finsim::ValueScript& script, std::string& error) {
  if (!o.loadFile.empty()) {
    std::ifstream in(o.loadFile);
    if (!in) error = "cannot read " + o.loadFile;
    if (!in || !finsim::loadMemoryFile(in, o.loadFile, server, error)) return false;
  }
  if (!o.scriptFile.empty()) {
    std::ifstream in(o.scriptFile);
    if (!in) error = "cannot read " + o.scriptFile;
    if (!in || !script.load(in, o.scriptFile, server, error)) return false;
  }
  return o.saveFile.empty() || finsim::checkCanSave(o.saveFile, error);
}

}  // namespace

int main(int argc, char** argv) {
  const finsim::CommandLine command = finsim::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (command.outcome == finsim::CommandLine::Outcome::printAndExit) {
    std::fputs(command.text.c_str(), stdout);
    return 0;
  }
  if (command.outcome == finsim::CommandLine::Outcome::usageError) {
    std::fprintf(stderr, "finsim: %s\nTry 'finsim --help' for more information.\n", command.text.c_str());
    return exitUsage;
  }
  const finsim::FinsimOptions& o = command.options;
  finsim::FinsServer server(finsim::FinsServerOptions{o.maxControllers, o.memorySizes, sim::localClock, o.plant});
  finsim::ValueScript script;
  std::string error;
  platform::UdpSocket socket;
  platform::TcpListener listener;
  if (!prepareFiles(o, server, script, error) || !finsim::bindUdpAndTcp(o.bind, o.port, socket, listener, error)) {
    std::fprintf(stderr, "finsim: %s\n", error.c_str());
    return exitFailure;
  }
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  std::printf("finsim listening on %s:%u\n", o.bind.c_str(), static_cast<unsigned>(socket.localPort()));
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  const auto elapsedMs = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  finsim::ServeSettings settings{o.maxRequests, o.durationSeconds, o.verbose, {}};
  if (!script.empty()) settings.beforeRequest = [&] { script.apply(server, elapsedMs()); };
  finsim::TcpServiceSettings tcpSettings;
  tcpSettings.serverNode = o.node;
  tcpSettings.verbose = o.verbose;
  tcpSettings.nodeInUse = o.tcpNodeInUse;
  finsim::FinsTcpService tcp(
      listener, [&](std::span<const std::uint8_t> datagram) { return finsim::serveDatagram(server, settings, datagram); },
      tcpSettings);
  const std::uint64_t served = finsim::serveFins(socket, server, settings, g_stop, &tcp);
  std::printf("finsim served %llu request(s)\n", static_cast<unsigned long long>(served));
  if (!o.saveFile.empty()) {
    if (!script.empty()) script.apply(server, elapsedMs());
    if (!finsim::saveFile(o.saveFile, [&](std::ostream& out) { finsim::saveMemoryFile(server, out); }, error)) {
      std::fprintf(stderr, "finsim: %s\n", error.c_str());
      return exitFailure;
    }
  }
  return 0;
}
