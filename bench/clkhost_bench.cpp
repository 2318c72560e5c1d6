// A clkhost cycle's own cost: planning, the driver's and the media library's
// calls, decoding and formatting the table into a file, against the embedded
// simulator. It runs from a folder of its own that holds the libraries and the
// address table, as the host folder does, and no _logger (logging off).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/items_file.h"
#include "host/output.h"
#include "host/poller.h"
#include "platform/platform.h"

namespace {

// n tags on adjacent DM words, read in as few requests as the driver allows.
std::vector<host::Tag> adjacentTags(int n) {
  std::string items;
  for (int k = 0; k < n; ++k) items += "t" + std::to_string(k) + " 0 D" + std::to_string(100 + k) + "\n";
  return host::parseItemsFile(items).tags;
}

void BM_CycleToAFile(benchmark::State& state) {
  const std::string folder = platform::directoryPart(platform::executablePath());
  std::filesystem::current_path(folder);
  const std::vector<host::Tag> tags = adjacentTags(static_cast<int>(state.range(0)));
  host::HostSession session;
  std::string why;
  if (!session.start(folder, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::FILE* out = std::fopen((std::filesystem::temp_directory_path() / "clkhost-bench-table.txt").string().c_str(), "wb");
  host::Poller poller(session, tags, host::PollSettings{});
  for (auto _ : state) {
    const host::CycleReport report = poller.cycle();
    const std::string text = host::formatTable(tags, report);
    std::fputs(text.c_str(), out);
    if (report.anyErroneous()) state.SkipWithError("a value was erroneous");
  }
  std::fclose(out);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetLabel(std::to_string(session.statistics().requests / session.statistics().cycles) + " request(s) a cycle");
}

}  // namespace

BENCHMARK(BM_CycleToAFile)->Arg(1)->Arg(128);

BENCHMARK_MAIN();
