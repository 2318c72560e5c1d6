// The driver in the host's polling loop: Set_yyy + Check_yyy + Get_yyy of a
// 128-value read block, with logging off and with logging at level 0; and, as
// the floor of a logged line, one bare write() of such a line.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interface/host_contract.h"
#include "interface/tarvik.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

fs::path benchFolder(const char* what) {
  const fs::path dir = fs::temp_directory_path() / ("tarvik-bench-" + std::to_string(::getpid()) + "-" + what);
  fs::create_directories(dir);
  return dir;
}

struct LoadedDriver {
  explicit LoadedDriver(const char* loggerText) : dir(benchFolder(loggerText ? "on" : "off")) {
    fs::remove(dir / contract::loggerConfigFileName);
    if (loggerText != nullptr) std::ofstream(dir / contract::loggerConfigFileName) << loggerText;
    const auto previous = fs::current_path();
    fs::current_path(dir);
    library.load(TARVIK_LIBRARY_PATH);
    fs::current_path(previous);
    set = reinterpret_cast<tarvik::SetFn>(library.symbol("Set_yyy"));
    check = reinterpret_cast<tarvik::CheckFn>(library.symbol("Check_yyy"));
    get = reinterpret_cast<tarvik::GetFn>(library.symbol("Get_yyy"));
  }
  ~LoadedDriver() {
    library.unload();
    fs::remove_all(dir);
  }
  // Lines in the driver's log so far.
  std::int64_t logLines() const {
    std::ifstream log(dir / contract::driverLogFileName, std::ios::binary);
    return std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n');
  }
  fs::path dir;
  platform::SharedLibrary library;
  tarvik::SetFn set = nullptr;
  tarvik::CheckFn check = nullptr;
  tarvik::GetFn get = nullptr;
};

void runBlock(benchmark::State& state, const char* loggerText) {
  LoadedDriver driver(loggerText);
  if (driver.set == nullptr) {
    state.SkipWithError("driver not loaded");
    return;
  }
  ItemAddress ia{};
  ia.c[0] = 1;
  ia.c[1] = 10;  // 2 bytes per value
  ia.c[5] = 127;
  std::vector<ItemValue> values(128, ItemValue{{0, 0, 0, 0}, {0, 0, 0, 0}});
  std::vector<unsigned char> reply(contract::replyCapacity);
  reply[0] = 0x01;
  reply[1] = 0x01;
  for (std::size_t k = 4; k < reply.size(); ++k) reply[k] = static_cast<unsigned char>(k);
  unsigned char frame[contract::requestFrameCapacity];
  const std::int64_t linesBefore = driver.logLines();
  for (auto _ : state) {
    int maxSend = 0, maxRec = 0, qRec = 0, typeCnv = 0;
    driver.set(&ia, &maxSend, &maxRec, values.data(), frame);
    const int countRec = maxRec;
    driver.check(&ia, &countRec, &maxRec, reply.data());
    driver.get(&ia, &countRec, &qRec, values.data(), reply.data(), &typeCnv);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  if (loggerText == nullptr) return;
  // Every line is in the file by now: each lineEnd flushed it.
  const auto lines = static_cast<double>(driver.logLines() - linesBefore);
  state.counters["lines_per_block"] = lines / static_cast<double>(state.iterations());
  state.counters["time_per_line"] = benchmark::Counter(lines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DriverBlockLoggingOff(benchmark::State& state) { runBlock(state, nullptr); }
void BM_DriverBlockLoggingLevel0(benchmark::State& state) { runBlock(state, "level=0\n"); }

// One write() of a typical level-0 line of Get_yyy to a file in the same
// folder: what a line costs the system at the least.
void BM_BareWriteOfALogLine(benchmark::State& state) {
  const fs::path dir = benchFolder("write");
  const int fd = ::open((dir / contract::driverLogFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static constexpr char line[] = "info:    Get_yyy: hibyte=8 lobyte=9\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(fd, line, sizeof line - 1));
  }
  ::close(fd);
  fs::remove_all(dir);
}

BENCHMARK(BM_DriverBlockLoggingOff);
BENCHMARK(BM_DriverBlockLoggingLevel0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWriteOfALogLine);

}  // namespace

BENCHMARK_MAIN();
