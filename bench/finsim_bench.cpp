// Round trips through the stand-in's bridge and finsim on loopback, over
// FINS/UDP and over FINS/TCP: a one-word memory area read per iteration. And finsim's request handling
// alone, in-process: reads, and writes spread over many destinations.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interface/clk_api.h"
#include "sim/fins_server.h"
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
  sim::FinsServer server;
  const auto request = readRequest(7, static_cast<std::uint16_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(server.handleDatagram(request));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_FinsServerRead)->Arg(1)->Arg(128)->Arg(999);

// One-word writes spread over 100 destinations and the whole of D: the path
// that makes controllers and pages, and refuses destinations past the cap.
void BM_FinsServerWritesToManyDestinations(benchmark::State& state) {
  sim::FinsServer server;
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

}  // namespace

BENCHMARK_MAIN();
