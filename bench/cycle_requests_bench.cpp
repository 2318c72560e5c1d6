// What a plant waits for: the requests a cycle takes and the cycle's time,
// when each request costs what it costs on a real network. Generated tag
// lists are planned and polled as clkhost polls them, against the embedded
// simulator told to answer every request `delayMs` late (clk_lib.conf's
// "fault <net.node.unit> delay"), with --max-gap=0 (the tags' own words only,
// as before reading through gaps) and with the default.
//
// Counters: `requests` a cycle; `fewest`, the fewest a cycle could take
// (128-word windows laid greedily over each UnitID's and area's tag words,
// tags split as they fall); `requests_ratio` = requests / fewest; `cycle_ms`
// the cycle's wall time; `cycle_ratio` = cycle time / (fewest x delay);
// `cpu_ms`, the process's CPU time a cycle (host, libraries, the stand-in and
// its simulator: waiting out the delay costs none); and the words a cycle
// reads and uses. It runs from the folder clkhost_bench
// stages, beside the libraries and the address table (UnitID 0 is 0.1.0,
// UnitID 1 is 1.7.0), with a clk_lib.conf of its own named by CLK_LIB_CONF.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/stand_in_configuration.h"
#include "host/host_session.h"
#include "host/poller.h"
#include "platform/platform.h"
#include "tags/items_file.h"

namespace {

constexpr int delayMs = 20;
constexpr std::uint32_t windowWords = 128;

std::string tagLine(const std::string& name, int unit, const std::string& address, const std::string& format = "") {
  return name + " " + std::to_string(unit) + " " + address + (format.empty() ? "" : " " + format) + "\n";
}

// A format of one or two words, mostly one, drawn from random.
std::string mixedFormat(std::mt19937& random) {
  static const char* const formats[] = {"", "", "", "", "", "s16", "hex", "u32", "f32", "s32"};
  return formats[random() % std::size(formats)];
}

// 500 tags over D0-D2999 of UnitID 0, a tag every 6 words on average: 0 to 9
// unused words behind each.
std::string scattered() {
  std::mt19937 random(31);
  std::string items;
  int offset = 0;
  for (int k = 0; k < 500; ++k) {
    const std::string format = mixedFormat(random);
    items += tagLine("s" + std::to_string(k), 0, "D" + std::to_string(offset), format);
    offset += (format.empty() || format == "s16" || format == "hex" ? 1 : 2) + static_cast<int>(random() % 10);
  }
  return offset <= 3000 ? items : std::string();  // another seed's list could reach further
}

// 10 clusters of 80 tags, 1 to 3 words apart, 2000 words from one to the next.
std::string clustered() {
  std::mt19937 random(32);
  std::string items;
  for (int c = 0; c < 10; ++c) {
    int offset = 2000 * c;
    for (int k = 0; k < 80; ++k) {
      const int step = 1 + static_cast<int>(random() % 3);
      items += tagLine("c" + std::to_string(c) + "_" + std::to_string(k), 0, "D" + std::to_string(offset),
                       step >= 2 ? "u32" : "");
      offset += step;
    }
  }
  return items;
}

// 250 tags over D0-D1499 of UnitID 0, 250 over E0_0-E0_1499 of UnitID 1.
std::string oneAreaPerUnit() {
  std::mt19937 random(33);
  std::string items;
  for (int k = 0; k < 250; ++k) {
    const std::string at = std::to_string(6 * k + static_cast<int>(random() % 4));
    items += tagLine("d" + std::to_string(k), 0, "D" + at, mixedFormat(random));
    items += tagLine("e" + std::to_string(k), 1, "E0_" + at, mixedFormat(random));
  }
  return items;
}

// The scattered 500, and on a second controller 30 H words, 90 CIO words and
// the last 34 words of D.
std::string severalUnits() {
  std::string items = scattered();
  for (int k = 0; k < 30; ++k) items += tagLine("h" + std::to_string(k), 1, "H" + std::to_string(3 * k));
  for (int k = 0; k < 90; ++k) items += tagLine("io" + std::to_string(k), 1, "CIO" + std::to_string(10 * k));
  for (int k = 0; k < 34; ++k) items += tagLine("end" + std::to_string(k), 1, "D" + std::to_string(32734 + k));
  return items;
}

// 30 tags of a small machine, of mixed formats and areas, D100-D105 and D110 among them.
std::string everyday() {
  return tagLine("setpoint", 0, "D100") + tagLine("offset", 0, "D101", "s16") + tagLine("total", 0, "D102", "u32") +
         tagLine("level", 0, "D104", "f32") + tagLine("mode", 0, "D110") + tagLine("recipe", 0, "D200", "text4") +
         tagLine("batch", 0, "D210", "bcd") + tagLine("pumps", 0, "CIO10") + tagLine("pump1", 0, "CIO10.00") +
         tagLine("pump2", 0, "CIO10.03") + tagLine("valves", 0, "CIO11", "hex") + tagLine("alarms", 0, "H5") +
         tagLine("horn", 0, "H6.01") + tagLine("cpu_flags", 0, "A20") + tagLine("dwell", 0, "T3") +
         tagLine("parts", 0, "C4") + tagLine("dwell_done", 0, "tim-flag 3") + tagLine("speed", 1, "D0") +
         tagLine("torque", 1, "D1") + tagLine("temp", 1, "D2", "f32") + tagLine("position", 1, "D50", "s32") +
         tagLine("faults", 1, "D300") + tagLine("hold1", 1, "H0") + tagLine("hold2", 1, "H1") +
         tagLine("inputs", 1, "CIO0") + tagLine("estop", 1, "CIO1.15") + tagLine("log1", 1, "E0_100") +
         tagLine("log2", 1, "E0_101") + tagLine("product", 1, "D400", "text8") + tagLine("aux", 1, "AR7");
}

// Every bit of CIO100-CIO109, and 40 bits of words 5 apart from CIO300.
std::string bits() {
  std::string items;
  for (int word = 100; word < 110; ++word) {
    for (int bit = 0; bit < 16; ++bit) {
      items += tagLine("b" + std::to_string(word) + "_" + std::to_string(bit), 0,
                       "CIO" + std::to_string(word) + (bit < 10 ? ".0" : ".") + std::to_string(bit));
    }
  }
  for (int k = 0; k < 40; ++k) {
    const int bit = k % 16;
    items += tagLine("f" + std::to_string(k), 0, "CIO" + std::to_string(300 + 5 * k) + (bit < 10 ? ".0" : ".") +
                                                     std::to_string(bit));
  }
  return items;
}

struct TagList {
  const char* name;
  std::string (*items)();
};

constexpr TagList lists[] = {{"scattered", scattered},         {"clustered", clustered},
                             {"one_area_per_unit", oneAreaPerUnit}, {"several_units", severalUnits},
                             {"everyday", everyday},           {"bits", bits}};

// 128-word windows laid greedily over each UnitID's and area's tag words.
std::size_t fewestRequests(const std::vector<tags::Tag>& tags) {
  std::map<std::pair<int, int>, std::set<std::uint32_t>> words;
  for (const tags::Tag& t : tags) {
    for (std::uint32_t k = 0; k < t.format.words(); ++k) words[{t.unitId, t.areaIndex}].insert(t.offset + k);
  }
  std::size_t windows = 0;
  for (const auto& [target, offsets] : words) {
    std::uint32_t covered = 0;
    bool any = false;
    for (const std::uint32_t w : offsets) {
      if (any && w < covered) continue;
      ++windows;
      covered = w + windowWords;
      any = true;
    }
  }
  return windows;
}

// The stand-in's configuration: the embedded simulator, both controllers answering delayMs late.
std::string delayedSimulator() {
  const std::string delay = " delay " + std::to_string(delayMs) + "\n";
  return "backend sim\nfault 0.1.0" + delay + "fault 1.7.0" + delay;
}

// One list polled with one --max-gap: a first cycle (which plans the blocks) untimed, then cycles timed.
void pollList(benchmark::State& state, const TagList& list, std::uint32_t maxGap) {
  const tags::ItemsFile items = tags::parseItemsFile(list.items());
  if (items.errorCount > 0 || items.tags.empty()) {
    state.SkipWithError(("the tag list " + std::string(list.name) + " does not parse").c_str());
    return;
  }
  const std::string folder = platform::directoryPart(platform::executablePath());
  std::filesystem::current_path(folder);
  const benchsupport::StandInConfiguration simulator("cycle-requests", delayedSimulator());
  host::HostSession session;
  std::string why;
  if (!session.start(folder, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  session.setMaxGap(maxGap);
  host::Poller poller(session, items.tags, host::PollSettings{});
  host::CycleReport report;
  poller.cycle(report);
  std::size_t requests = 0;
  double seconds = 0;
  std::clock_t cpu = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const std::clock_t cpuStarted = std::clock();
    poller.cycle(report);
    cpu += std::clock() - cpuStarted;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    requests += report.requests.size();
    if (report.anyErroneous()) state.SkipWithError("a value was erroneous");
  }
  const auto cycles = static_cast<double>(state.iterations());
  const auto fewest = static_cast<double>(fewestRequests(items.tags));
  const host::PlanFigures figures = host::planFigures(report.plan, report.spans);
  state.counters["requests"] = static_cast<double>(requests) / cycles;
  state.counters["fewest"] = fewest;
  state.counters["requests_ratio"] = static_cast<double>(requests) / cycles / fewest;
  state.counters["cycle_ms"] = seconds / cycles * 1e3;
  state.counters["cycle_ratio"] = seconds / cycles / (fewest * delayMs * 1e-3);
  state.counters["cpu_ms"] = static_cast<double>(cpu) / CLOCKS_PER_SEC / cycles * 1e3;
  state.counters["words_read"] = static_cast<double>(figures.wordsRead);
  state.counters["words_used"] = static_cast<double>(figures.wordsUsed);
}

}  // namespace

int main(int argc, char** argv) {
  for (const TagList& list : lists) {
    const std::string name = std::string("Cycle/") + list.name + "/max_gap:";
    // Before: the tags' own words only, hundreds of requests a cycle; one timed cycle tells.
    benchmark::RegisterBenchmark((name + "0").c_str(), [&list](benchmark::State& state) { pollList(state, list, 0); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + std::to_string(host::defaultMaxGap)).c_str(),
                                 [&list](benchmark::State& state) { pollList(state, list, host::defaultMaxGap); })
        ->Iterations(5)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
