// End to end: the CPU time one request costs client and server together, for
// the whole stack beside the limit pair, over loopback with one request
// outstanding: a memory area read of 1 and of 128 adjacent DM words, over
// FINS/UDP and FINS/TCP.
//
//   Ours:  the host's cycle over 1 or 128 one-word tags (HostSession and
//          Poller: Set_yyy, WriteMedia, ReadMedia, Check_yyy, Get_yyy through
//          the driver, the media library and the stand-in's bridge), against
//          the finsim program.
//   Limit: the bare C client of limit_client.c against limit_responder.
//
// Each server is a process of its own, started afresh for each run on a port
// the kernel picks. Per batch of requests the benchmark reads this process's
// CPU clock and the server's, so the Time and CPU columns both show client
// plus server CPU time a request; the counters split it (client, server) and
// give the round trip on the wall clock (wall). Runs are repeated and their
// order shuffled, so that the two sides share the machine's moods alike, and
// each case ends with the ratio ours / limit of the medians.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <time.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/limit_fins.h"
#include "bench/ratio_reporter.h"
#include "bench/stand_in_configuration.h"
#include "host/host_session.h"
#include "host/poller.h"
#include "platform/platform.h"
#include "tags/items_file.h"
#include "tests/support/background_program.h"

namespace {

constexpr std::uint16_t firstWord = 100;  // D100 on: the same words on both sides
constexpr benchmark::IterationCount batch = 64;

double secondsOf(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// This process's CPU time, the server process's and the wall clock, together.
class Clocks {
 public:
  struct Reading {
    double client = 0, server = 0, wall = 0;
  };

  explicit Clocks(int serverPid) : valid_(::clock_getcpuclockid(serverPid, &server_) == 0) {}
  bool valid() const noexcept { return valid_; }
  Reading now() const {
    return {secondsOf(CLOCK_PROCESS_CPUTIME_ID), secondsOf(server_), secondsOf(CLOCK_MONOTONIC)};
  }

 private:
  clockid_t server_{};
  bool valid_;
};

// The port a server printed on its first line, "... listening on 127.0.0.1:PORT"; 0 when it printed none.
std::uint16_t listeningPort(testsupport::BackgroundProgram& server) {
  const std::string line = server.firstLine();
  const auto colon = line.rfind(':');
  const long port = colon == std::string::npos ? 0 : std::strtol(line.c_str() + colon + 1, nullptr, 10);
  return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 0;
}

// The server of the run under way: stopped when this program is interrupted
// (Ctrl-C, a timeout's SIGTERM), where no destructor would stop it.
volatile std::sig_atomic_t g_serverPid = 0;

void stopServerAndEnd(int signal) {
  if (g_serverPid > 0) ::kill(g_serverPid, SIGTERM);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class ServerOfTheRun {
 public:
  explicit ServerOfTheRun(int pid) { g_serverPid = pid; }
  ~ServerOfTheRun() { g_serverPid = 0; }
  ServerOfTheRun(const ServerOfTheRun&) = delete;
  ServerOfTheRun& operator=(const ServerOfTheRun&) = delete;
};

// Runs request (true: answered and good) in batches, with the server's pid
// for its CPU clock, and books client plus server CPU time as the time a request.
template <class Request>
void measure(benchmark::State& state, int serverPid, Request&& request) {
  const ServerOfTheRun server(serverPid);
  const Clocks clocks(serverPid);
  if (!clocks.valid()) {
    state.SkipWithError("no CPU clock of the server process");
    return;
  }
  for (int k = 0; k < 3; ++k) {  // connection, node address exchange, the driver's first pass
    if (!request()) {
      state.SkipWithError("no good answer before the measurement");
      return;
    }
  }
  Clocks::Reading sum;
  while (state.KeepRunningBatch(batch)) {
    const Clocks::Reading start = clocks.now();
    for (benchmark::IterationCount k = 0; k < batch; ++k) {
      if (!request()) {
        state.SkipWithError("a request went unanswered or was answered wrong");
        return;
      }
    }
    const Clocks::Reading end = clocks.now();
    sum.client += end.client - start.client;
    sum.server += end.server - start.server;
    sum.wall += end.wall - start.wall;
    state.SetIterationTime(end.client - start.client + end.server - start.server);
  }
  using benchmark::Counter;
  state.counters["client"] = Counter(sum.client, Counter::kAvgIterations);
  state.counters["server"] = Counter(sum.server, Counter::kAvgIterations);
  state.counters["wall"] = Counter(sum.wall, Counter::kAvgIterations);
}

// n tags on adjacent DM words from D100, which the host reads in one request.
std::vector<tags::Tag> adjacentTags(int n) {
  std::string items;
  for (int k = 0; k < n; ++k) items += "t" + std::to_string(k) + " 1 D" + std::to_string(firstWord + k) + "\n";
  return tags::parseItemsFile(items).tags;
}

// The stand-in's configuration, pointing its bridge at finsim.
std::string bridgeConfiguration(const char* transport, std::uint16_t port) {
  return "backend bridge\nlocal 0.9\ngateway " + std::string(transport) + " 127.0.0.1:" + std::to_string(port) + "\n";
}

void ours(benchmark::State& state, const char* transport, int words) {
  testsupport::BackgroundProgram finsim(FINSIM_PATH, {"--port", "0"});
  const std::uint16_t port = listeningPort(finsim);
  if (port == 0) {
    state.SkipWithError("finsim did not start");
    return;
  }
  const benchsupport::StandInConfiguration configuration("end-to-end", bridgeConfiguration(transport, port));
  // The libraries and the address table lie beside this program; the driver
  // looks for its _logger in the current folder, where there is none.
  const std::string folder = platform::directoryPart(platform::executablePath());
  std::filesystem::current_path(folder);
  host::HostSession session;
  std::string why;
  if (!session.start(folder, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::vector<tags::Tag> tags = adjacentTags(words);
  host::Poller poller(session, tags, host::PollSettings{});
  // Two reports in turn, whose memory serves every cycle, as clkhost keeps them.
  host::CycleReport report, previous;
  measure(state, finsim.pid(), [&] {
    poller.cycle(report);
    std::swap(report, previous);
    return previous.requests.size() == 1 && !previous.anyErroneous();
  });
}

void limit(benchmark::State& state, limit_transport transport, int words) {
  testsupport::BackgroundProgram responder(LIMIT_RESPONDER_PATH, {transport == LIMIT_TCP ? "tcp" : "udp"});
  const std::uint16_t port = listeningPort(responder);
  auto client = std::make_unique<limit_client>();
  if (port == 0 || limit_client_open(client.get(), transport, port) != 0) {
    state.SkipWithError("no limit responder to talk to");
    return;
  }
  const auto count = static_cast<std::uint16_t>(words);
  measure(state, responder.pid(), [&] {
    return limit_client_read(client.get(), firstWord, count) == 0 && client->words[0] == firstWord &&
           client->words[count - 1] == firstWord + count - 1;
  });
  limit_client_close(client.get());
}

// The Time and CPU columns both show the time booked by measure(): client
// plus server CPU time, which is what the ratios compare.
class EndToEndReporter : public benchratio::RatioReporter {
 public:
  using RatioReporter::RatioReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> booked = runs;
    for (Run& run : booked) run.cpu_accumulated_time = run.real_accumulated_time;
    RatioReporter::ReportRuns(booked);
  }
};

struct Case {
  const char* ours;
  const char* limit;
  const char* transportName;
  limit_transport transport;
  int words;
};

constexpr Case cases[] = {
    {"Ours/udp/1", "Limit/udp/1", "udp", LIMIT_UDP, 1},
    {"Ours/udp/128", "Limit/udp/128", "udp", LIMIT_UDP, 128},
    {"Ours/tcp/1", "Limit/tcp/1", "tcp", LIMIT_TCP, 1},
    {"Ours/tcp/128", "Limit/tcp/128", "tcp", LIMIT_TCP, 128},
};

// Flags the run takes unless its command line says otherwise (a later flag wins).
const char* const defaultFlags[] = {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                                    "--benchmark_report_aggregates_only=true"};

}  // namespace

int main(int argc, char** argv) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, stopServerAndEnd);
  std::vector<benchratio::Pair> pairs;
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(c.ours, ours, c.transportName, c.words)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(c.limit, limit, c.transport, c.words)->UseManualTime()->Unit(benchmark::kMicrosecond);
    pairs.push_back({c.ours, c.limit});
  }
  std::vector<char*> args(argv, argv + 1);
  for (const char* flag : defaultFlags) args.push_back(const_cast<char*>(flag));
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  EndToEndReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
