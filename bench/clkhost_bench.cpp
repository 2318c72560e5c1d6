// A clkhost cycle's own cost: the driver's and the media library's calls,
// decoding, and the table made and written into a file, against the embedded
// simulator. It runs from a folder of its own that holds the libraries and the
// address table, as the host folder does, and no _logger (logging off).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/poller.h"
#include "output/output_cycle.h"
#include "output/output_sink.h"
#include "platform/platform.h"
#include "tags/items_file.h"

namespace {

// n tags on adjacent DM words, read in as few requests as the driver allows.
std::vector<tags::Tag> adjacentTags(int n) {
  std::string items;
  for (int k = 0; k < n; ++k) items += "t" + std::to_string(k) + " 0 D" + std::to_string(100 + k) + "\n";
  return tags::parseItemsFile(items).tags;
}

// One steady cycle as clkhost runs it: the poll of the tags through the
// driver, the media library and the embedded simulator, and the table under its
// cycle line made and handed whole to out. The first cycles (which plan the
// blocks under each of the driver's rules) are not timed. With `changing`,
// before each cycle (not timed) a write a word gives the first `changing`
// tags new values. ns_per_tag: CPU time a tag a cycle.
void runCycles(benchmark::State& state, output::OutputSink& out, std::uint16_t changing = 0) {
  const std::string folder = platform::directoryPart(platform::executablePath());
  std::filesystem::current_path(folder);
  const std::vector<tags::Tag> tags = adjacentTags(static_cast<int>(state.range(0)));
  host::HostSession session;
  std::string why;
  if (!session.start(folder, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  host::Poller poller(session, tags, host::PollSettings{});
  output::CycleOutputSettings settings;
  settings.markChanges = true;
  output::CycleOutput output(tags, session.diagnostics().backend(), settings);
  host::CycleReport report, previous;
  std::uint16_t base = 0;
  const auto change = [&] {
    base = static_cast<std::uint16_t>(base + 1);
    for (std::uint16_t k = 0; k < changing && k < tags.size(); ++k) {
      const host::WordRef word{tags[k].unitId, tags[k].areaIndex, tags[k].offset};
      if (!session.writeWord(word, static_cast<std::uint16_t>(base + k)).ok()) return false;
    }
    return true;
  };
  for (int first = 0; first < 3; ++first) poller.cycle(previous);
  for (auto _ : state) {
    if (changing > 0) {
      state.PauseTiming();
      const bool changed = change();
      state.ResumeTiming();
      if (!changed) state.SkipWithError("the simulator's words were not written");
    }
    poller.cycle(report);
    if (!output.show(report, &previous, "", out, nullptr)) state.SkipWithError("the output failed");
    if (report.anyErroneous()) state.SkipWithError("a value was erroneous");
    std::swap(report, previous);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  // CPU time over iterations times tags, in nanoseconds.
  state.counters["ns_per_tag"] = benchmark::Counter(static_cast<double>(state.range(0)) * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  // The reads a cycle; writes that change values are requests too.
  if (changing == 0) {
    state.SetLabel(std::to_string(session.statistics().requests / session.statistics().cycles) + " request(s) a cycle");
  }
}

// Its text kept in memory, no system call to write it.
output::OutputSink memorySink(std::string& kept) {
  return output::OutputSink::toReceiver("memory", [&kept](std::string_view text) {
    kept.assign(text);
    return true;
  });
}

// The same with values changing: state.range(1) of the n tags change before
// each cycle. With all of them, those writes leave the caches cold for the cycle.
void BM_CycleValuesChanging(benchmark::State& state) {
  std::string kept;
  output::OutputSink out = memorySink(kept);
  runCycles(state, out, static_cast<std::uint16_t>(state.range(1)));
}

// The cycle's own cost: its text kept in memory, no system call to write it.
void BM_Cycle(benchmark::State& state) {
  std::string kept;
  output::OutputSink out = memorySink(kept);
  runCycles(state, out);
}

// The same with the table written to a file, one write a cycle.
void BM_CycleToAFile(benchmark::State& state) {
  output::OutputSink out;
  if (!out.openFile((std::filesystem::temp_directory_path() / "clkhost-bench-table.txt").string(), "the table file")) {
    state.SkipWithError("cannot write the table file");
    return;
  }
  runCycles(state, out);
  out.close();
}

}  // namespace

BENCHMARK(BM_Cycle)->Arg(1)->Arg(128);
BENCHMARK(BM_CycleToAFile)->Arg(1)->Arg(128);
// Pausing the timer (only when values change) costs about 0.7 us a cycle itself.
BENCHMARK(BM_CycleValuesChanging)->Args({128, 0})->Args({128, 1})->Args({128, 128})->Iterations(5000);

BENCHMARK_MAIN();
