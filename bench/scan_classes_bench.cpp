// Scan classes on one link: a fast class beside a slow one, polled as
// clkhost polls them (host/polling_loop.h), against the embedded simulator
// told to answer every request `delayMs` late (clk_lib.conf's "fault
// <net.node.unit> delay"). The issue's plant: 4 alarm words at rate=100
// beside 400 trend tags at rate=5000 scattered over two controllers.
//
// Counters, each class by its rate: `p50_ms_<rate>` and `p99_ms_<rate>`, the
// period from one cycle's start to the next; `jitter_p99_ms_<rate>`, p99
// less the rate; `request_ms`, a request's mean round trip (the jitter's
// yardstick: a due class waits at most for the request in flight);
// `overruns_<rate>`; `requests_a_s`, requests on the wire a second;
// `needed_a_s`, what the classes need (each class's requests a cycle times
// its cycles a second); `wire_ratio` = requests_a_s / needed_a_s. It runs
// from the folder clkhost_bench stages, beside the libraries and the address
// table (UnitID 0 is 0.1.0, UnitID 1 is 1.7.0), with a clk_lib.conf of its
// own named by CLK_LIB_CONF.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/stand_in_configuration.h"
#include "host/cycle_sink.h"
#include "host/host_session.h"
#include "host/polling_loop.h"
#include "platform/platform.h"
#include "tags/items_file.h"

namespace {

constexpr int delayMs = 20;

// 4 alarm words of UnitID 0 every 100 ms; 200 trend tags a controller every
// 5 s, a tag every 1 to 12 words from D0 on.
std::string alarmsAndTrends() {
  std::string items;
  for (int k = 0; k < 4; ++k) items += "alarm" + std::to_string(k) + " 0 H" + std::to_string(k) + " rate=100\n";
  std::mt19937 random(39);
  for (int unit = 0; unit < 2; ++unit) {
    int offset = 0;
    for (int k = 0; k < 200; ++k) {
      items += "trend" + std::to_string(unit) + "_" + std::to_string(k) + " " + std::to_string(unit) + " D" +
               std::to_string(offset) + " rate=5000\n";
      offset += 1 + static_cast<int>(random() % 12);
    }
  }
  return items;
}

// The stand-in's configuration: the embedded simulator, both controllers answering delayMs late.
std::string delayedSimulator() {
  const std::string delay = " delay " + std::to_string(delayMs) + "\n";
  return "backend sim\nfault 0.1.0" + delay + "fault 1.7.0" + delay;
}

// Each class's requests in its latest cycle, and whether a value was erroneous.
class ClassRequests final : public host::CycleSink {
 public:
  bool cycleDone(const host::CycleDone& done) override {
    requests[done.report.rateMs] = done.report.requests.size();
    erroneous = erroneous || done.report.values.erroneous != 0;
    return true;
  }
  std::map<std::int64_t, std::size_t> requests;
  bool erroneous = false;
};

// One run of `seconds` with the classes of alarmsAndTrends().
void pollClasses(benchmark::State& state) {
  const tags::ItemsFile items = tags::parseItemsFile(alarmsAndTrends());
  if (items.errorCount > 0) {
    state.SkipWithError(items.errors[0].message.c_str());
    return;
  }
  const std::string folder = platform::directoryPart(platform::executablePath());
  std::filesystem::current_path(folder);
  const benchsupport::StandInConfiguration simulator("scan-classes", delayedSimulator());
  const auto seconds = static_cast<double>(state.range(0));
  for (auto _ : state) {
    host::HostSession session;
    std::string why;
    if (!session.start(folder, why)) {
      state.SkipWithError(why.c_str());
      return;
    }
    ClassRequests sink;
    host::CycleSink* sinks[] = {&sink};
    const auto started = std::chrono::steady_clock::now();
    const auto until = started + std::chrono::duration<double>(seconds);
    host::LoopSettings loop;
    loop.cycles = 0;
    loop.stopAsked = [until] { return std::chrono::steady_clock::now() >= until; };
    const host::LoopOutcome outcome = host::pollCycles(session, items.tags, loop, sinks);
    const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (sink.erroneous) state.SkipWithError("a value was erroneous");
    double needed = 0;
    for (const host::ClassStatistics& c : outcome.classes) {
      const std::string rate = std::to_string(c.rateMs);
      const double p99 = static_cast<double>(c.periodsUs.quantile(0.99)) / 1e3;
      state.counters["p50_ms_" + rate] = static_cast<double>(c.periodsUs.quantile(0.5)) / 1e3;
      state.counters["p99_ms_" + rate] = p99;
      state.counters["jitter_p99_ms_" + rate] = p99 - static_cast<double>(c.rateMs);
      state.counters["overruns_" + rate] = static_cast<double>(c.overruns);
      needed += static_cast<double>(sink.requests[c.rateMs]) * 1000.0 / static_cast<double>(c.rateMs);
    }
    const host::RunStatistics& stats = session.statistics();
    state.counters["request_ms"] = stats.roundTrips.mean() / 1e3;
    state.counters["requests_a_s"] = static_cast<double>(stats.requests) / ran;
    state.counters["needed_a_s"] = needed;
    state.counters["wire_ratio"] = static_cast<double>(stats.requests) / ran / needed;
  }
}

}  // namespace

// 30 s: six periods of the 5 s class.
BENCHMARK(pollClasses)
    ->Name("ScanClasses/alarms_100ms_trends_5s")
    ->Arg(30)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
