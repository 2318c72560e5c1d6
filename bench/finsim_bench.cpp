// Round trips through the stand-in's bridge and finsim on loopback, over
// FINS/UDP and over FINS/TCP: a one-word memory area read per iteration. And finsim's request handling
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

namespace {

void bridgeRoundTrip(benchmark::State& state, const char* transport) {
  testsupport::BackgroundProgram finsim(FINSIM_PATH, {"--port", "0"});
  const std::string line = finsim.firstLine();
  const auto conf = std::filesystem::temp_directory_path() / "tarvik-bench-clk_lib.conf";
  std::ofstream(conf) << "backend bridge\nlocal 0.9\ngateway " << transport << " 127.0.0.1:"
                      << line.substr(line.rfind(':') + 1) << "\n";
  ::setenv("CLK_LIB_CONF", conf.c_str(), 1);
  std::int32_t code = 0;
  const std::int32_t handle = ClkOpen(0, &code);
  if (handle == CLK_ERROR) {
    state.SkipWithError("no bridge session");
    return;
  }
  const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
  const std::uint8_t read[] = {0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x01};
  std::uint8_t reply[16];
  for (auto _ : state) {
    ClkMessageHeader from{};
    ClkSendMessage(handle, &to, read, sizeof read);
    if (ClkReceiveMessage(handle, &from, reply, 6, 1000) != 6) {
      state.SkipWithError("no reply");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  ClkClose(handle);
  std::filesystem::remove(conf);
}

void BM_BridgeRoundTripThroughFinsim(benchmark::State& state) { bridgeRoundTrip(state, "udp"); }
void BM_BridgeRoundTripThroughFinsimOverTcp(benchmark::State& state) { bridgeRoundTrip(state, "tcp"); }

BENCHMARK(BM_BridgeRoundTripThroughFinsim)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BridgeRoundTripThroughFinsimOverTcp)->Unit(benchmark::kMicrosecond);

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
