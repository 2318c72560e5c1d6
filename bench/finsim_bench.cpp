// Round trips through the stand-in's bridge and finsim on loopback, over
// FINS/UDP and over FINS/TCP: a one-word memory area read per iteration; over
// FINS/UDP also from a fixed port (local-port) to a finsim that answers to that
// port, and from a fixed port to a responder that answers some requests late
// or twice, counting any answer taken for another request. And finsim's request handling
// alone, in-process: reads, and writes spread over many destinations. And finsim under one client's
// pipelined bursts: the time per request, and how soon SIGTERM ends it meanwhile.

#include <benchmark/benchmark.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clk/api/clk_api.h"
#include "fins/fins_tcp.h"
#include "finsim/fins_server.h"
#include "platform/tcp_socket.h"
#include "tests/support/background_program.h"
#include "tests/support/fins_responder.h"
#include "tests/support/test_support.h"

namespace {

// A bridge session under a clk_lib.conf of its own, closed again at the end.
class BridgeSession {
 public:
  explicit BridgeSession(const std::string& settings) {
    std::ofstream(conf_) << "backend bridge\nlocal 0.9\n" << settings;
    ::setenv("CLK_LIB_CONF", conf_.c_str(), 1);
    std::int32_t code = 0;
    handle_ = ClkOpen(0, &code);
  }
  ~BridgeSession() {
    if (handle_ != CLK_ERROR) ClkClose(handle_);
    std::filesystem::remove(conf_);
  }
  std::int32_t handle() const { return handle_; }

 private:
  std::filesystem::path conf_ = std::filesystem::temp_directory_path() / "tarvik-bench-clk_lib.conf";
  std::int32_t handle_ = CLK_ERROR;
};

const ClkMessageHeader toUnit{clkSendFlags, 1, 7, 0, clkKindFins};
const std::uint8_t readOneWord[] = {0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x01};

// transport: udp or tcp; localPort: 0, or the fixed port finsim answers to.
void bridgeRoundTrip(benchmark::State& state, const char* transport, std::uint16_t localPort = 0) {
  std::vector<std::string> arguments{"--port", "0"};
  if (localPort != 0) arguments.push_back("--fault=other-port=" + std::to_string(localPort));
  testsupport::BackgroundProgram finsim(FINSIM_PATH, arguments);
  const std::string line = finsim.firstLine();
  const std::string fixed = localPort != 0 ? "local-port " + std::to_string(localPort) + "\n" : "";
  const BridgeSession session(fixed + "gateway " + transport + " 127.0.0.1:" + line.substr(line.rfind(':') + 1) + "\n");
  if (session.handle() == CLK_ERROR) {
    state.SkipWithError("no bridge session");
    return;
  }
  std::uint8_t reply[16];
  for (auto _ : state) {
    ClkMessageHeader from{};
    ClkSendMessage(session.handle(), &toUnit, readOneWord, sizeof readOneWord);
    if (ClkReceiveMessage(session.handle(), &from, reply, 6, 1000) != 6) {
      state.SkipWithError("no reply");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_BridgeRoundTripThroughFinsim(benchmark::State& state) { bridgeRoundTrip(state, "udp"); }
void BM_BridgeRoundTripThroughFinsimOverTcp(benchmark::State& state) { bridgeRoundTrip(state, "tcp"); }
void BM_BridgeRoundTripThroughFinsimFromAFixedPort(benchmark::State& state) {
  bridgeRoundTrip(state, "udp", testsupport::freeUdpPort());
}

BENCHMARK(BM_BridgeRoundTripThroughFinsim)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BridgeRoundTripThroughFinsimOverTcp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BridgeRoundTripThroughFinsimFromAFixedPort)->UseRealTime()->Unit(benchmark::kMicrosecond);

// From a fixed port, where no fresh socket can take over: every 500th request
// is answered 20 ms late, past its 10 ms receive, and that answer is held
// until a later request has its SID (or for a second); every 100th is
// answered twice. Counted: the answers taken for another request (late_taken,
// to be 0), the requests given up, the sends refused (no_sid_left).
constexpr int fixedPortRequests = 20000;

void BM_BridgeFromAFixedPortWithLateAndRepeatedAnswers(benchmark::State& state) {
  constexpr int requests = fixedPortRequests, lateEvery = 500, twiceEvery = 100;
  testsupport::FinsResponder::Options options;
  for (int n = lateEvery; n <= requests; n += lateEvery) {
    options.delayMs[n] = 20;
    options.heldForSid.insert(n);
  }
  for (int n = twiceEvery / 2; n <= requests; n += twiceEvery) options.twice.insert(n);
  const testsupport::FinsResponder responder(options);
  const BridgeSession session("local-port " + std::to_string(testsupport::freeUdpPort()) +
                              "\ndemote-after 0\ngateway 127.0.0.1:" + std::to_string(responder.port()) + "\n");
  if (session.handle() == CLK_ERROR) {
    state.SkipWithError("no bridge session");
    return;
  }
  std::int64_t sent = 0, lateTaken = 0, givenUp = 0, refused = 0;
  std::uint8_t reply[6];
  for (auto _ : state) {
    ClkMessageHeader from{};
    if (ClkSendMessage(session.handle(), &toUnit, readOneWord, sizeof readOneWord) != 0) {
      ++refused;
      continue;
    }
    const int request = static_cast<int>(++sent);
    const std::int32_t got = ClkReceiveMessage(session.handle(), &from, reply, sizeof reply, 10);
    if (got != 6) {
      ++givenUp;
      continue;
    }
    if ((reply[4] << 8 | reply[5]) != responder.valueOf(request)) ++lateTaken;
  }
  state.SetItemsProcessed(sent);
  state.counters["late_taken"] = static_cast<double>(lateTaken);
  state.counters["given_up"] = static_cast<double>(givenUp);
  state.counters["no_sid_left"] = static_cast<double>(refused);
}

BENCHMARK(BM_BridgeFromAFixedPortWithLateAndRepeatedAnswers)
    ->Iterations(fixedPortRequests)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> readRequest(std::uint8_t node, std::uint16_t count) {
  return {0x80, 0, 2, 1, node, 0, 0, 9, 0, 1, 0x01, 0x01, 0x82, 0x00, 0x64, 0x00,
          static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

// One datagram in, one response out: words read per iteration as the argument.
void BM_FinsServerRead(benchmark::State& state) {
  finsim::FinsServer server;
  const auto request = readRequest(7, static_cast<std::uint16_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(server.handleDatagram(request));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_FinsServerRead)->Arg(1)->Arg(128)->Arg(999);

// One-word writes spread over 100 destinations and the whole of D: the path
// that makes controllers and pages, and refuses destinations past the cap.
void BM_FinsServerWritesToManyDestinations(benchmark::State& state) {
  finsim::FinsServer server;
  std::vector<std::uint8_t> request{0x80, 0, 2, 1, 0, 0, 0, 9, 0, 1, 0x01, 0x02, 0x82, 0, 0, 0, 0, 1, 0x12, 0x34};
  std::uint32_t k = 0;
  for (auto _ : state) {
    request[4] = static_cast<std::uint8_t>(k % 100);
    request[13] = static_cast<std::uint8_t>((k * 37) >> 8 & 0x7F);
    request[14] = static_cast<std::uint8_t>(k * 37);
    benchmark::DoNotOptimize(server.handleDatagram(request));
    ++k;
  }
  state.counters["controllers"] = static_cast<double>(server.controllerCount());
  state.counters["pages"] = static_cast<double>(server.allocatedPages());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_FinsServerWritesToManyDestinations);

// A FINS/TCP client of finsim that never blocks: the bursts below are sent
// while their answers are read, as a pipelining client does.
class BurstClient {
 public:
  explicit BurstClient(std::uint16_t port) {
    std::string why;
    stream_.startConnect(platform::Ipv4Endpoint{0x7F000001, port}, why);
    wait(2000, true);
    const auto greeting = fins::encodeClientNodeRequest(0);
    stream_.sendSome(greeting.data(), greeting.size());
    greeted_ = exchange({}, 24, 2000);
  }
  bool greeted() const { return greeted_; }
  // Sends bytes and takes the answers until `answers` bytes came; false when
  // finsim stopped answering for timeoutMs.
  bool exchange(std::span<const std::uint8_t> bytes, std::size_t answers, int timeoutMs) {
    std::size_t sent = 0, got = 0;
    std::uint8_t chunk[65536];
    while (got < answers) {
      if (!wait(timeoutMs, sent < bytes.size())) return false;
      if (sent < bytes.size()) {
        const long n = stream_.sendSome(bytes.data() + sent, bytes.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
      for (long n; (n = stream_.receiveSome(chunk, sizeof chunk)) > 0;) got += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Sends what the socket takes of bytes from at; the new position, wrapping.
  std::size_t stream(std::span<const std::uint8_t> bytes, std::size_t at) {
    wait(10, true);
    const long n = stream_.sendSome(bytes.data() + at, bytes.size() - at);
    std::uint8_t chunk[65536];
    while (stream_.receiveSome(chunk, sizeof chunk) > 0) {
    }
    return n > 0 ? (at + static_cast<std::size_t>(n)) % bytes.size() : at;
  }

 private:
  bool wait(int timeoutMs, bool toSend) {
    platform::PollEntry e{stream_.handle(), true, toSend};
    return platform::pollSockets(std::span<platform::PollEntry>(&e, 1), timeoutMs) > 0;
  }
  platform::TcpStream stream_;
  bool greeted_ = false;
};

constexpr std::size_t readFrameLength = 34;
constexpr std::size_t readAnswerLength = 32;

std::vector<std::uint8_t> pipelinedReads(std::size_t count) {
  std::vector<std::uint8_t> burst;
  const auto request = readRequest(7, 1);
  const auto frame = fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, request);
  for (std::size_t k = 0; k < count; ++k) burst.insert(burst.end(), frame.begin(), frame.end());
  return burst;
}

std::uint16_t finsimPort(testsupport::BackgroundProgram& finsim) {
  const std::string line = finsim.firstLine();
  return static_cast<std::uint16_t>(std::atoi(line.substr(line.rfind(':') + 1).c_str()));
}

// One client pipelines a burst of one-word reads (the argument: KiB of
// requests) and takes the answers: time per request stays the same however
// long the burst, as the work per byte does.
void BM_FinsimTcpBurst(benchmark::State& state) {
  testsupport::BackgroundProgram finsim(FINSIM_PATH, {"--port", "0"});
  BurstClient client(finsimPort(finsim));
  const std::size_t requests = static_cast<std::size_t>(state.range(0)) * 1024 / readFrameLength;
  const auto burst = pipelinedReads(requests);
  if (!client.greeted()) state.SkipWithError("no node address exchange");
  for (auto _ : state) {
    if (!client.exchange(burst, requests * readAnswerLength, 60000)) {
      state.SkipWithError("finsim stopped answering");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(requests));
}

BENCHMARK(BM_FinsimTcpBurst)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->UseRealTime()->Unit(benchmark::kMillisecond);

// From SIGTERM to finsim's exit while a client streams one-word reads as fast
// as finsim takes them (and reads the answers): finsim promises 200 ms.
void BM_FinsimStopWhileAClientStreams(benchmark::State& state) {
  const auto burst = pipelinedReads(30000);
  for (auto _ : state) {
    testsupport::BackgroundProgram finsim(FINSIM_PATH, {"--port", "0"});
    BurstClient client(finsimPort(finsim));
    std::size_t at = 0;
    for (int k = 0; k < 200; ++k) at = client.stream(burst, at);  // finsim busy with it
    std::atomic<bool> done{false};
    std::thread streamer([&] {
      while (!done) at = client.stream(burst, at);
    });
    const auto start = std::chrono::steady_clock::now();
    ::kill(finsim.pid(), SIGTERM);
    std::string output;
    const int status = finsim.waitForExit(output, 5000);
    const auto stopped = std::chrono::steady_clock::now();
    done = true;
    streamer.join();
    if (status != 0) {
      state.SkipWithError("finsim did not stop cleanly");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(stopped - start).count());
  }
}

BENCHMARK(BM_FinsimStopWhileAClientStreams)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
