// The driver in the host's polling loop: Set_yyy + Check_yyy + Get_yyy of a
// 128-value read block, with logging off and with logging at level 0; Get_yyy
// alone beside the plain decoding loop it is measured against; and one line of
// the log beside one bare write() of the same line. After the table, the
// ratios of each pair (see ratio_reporter.h).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "interface/host_contract.h"
#include "interface/tarvik.h"
#include "log/log_stream.h"
#include "log/logger.h"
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

// A read block of 128 values of 2 bytes (area index 10) and its good reply.
struct ReadBlock {
  ReadBlock() : values(contract::maxBlockValues, ItemValue{{0, 0, 0, 0}, {0, 0, 0, 0}}), reply(contract::replyCapacity) {
    ia.c[0] = 1;
    ia.c[1] = 10;  // 2 bytes per value
    ia.c[5] = static_cast<std::uint8_t>(contract::maxBlockValues - 1);
    reply[0] = 0x01;
    reply[1] = 0x01;
    for (std::size_t k = 4; k < reply.size(); ++k) reply[k] = static_cast<unsigned char>(k);
  }
  ItemAddress ia{};
  std::vector<ItemValue> values;
  std::vector<unsigned char> reply;
};

void runBlock(benchmark::State& state, const char* loggerText) {
  LoadedDriver driver(loggerText);
  if (driver.set == nullptr) {
    state.SkipWithError("driver not loaded");
    return;
  }
  ReadBlock block;
  unsigned char frame[contract::requestFrameCapacity];
  const std::int64_t linesBefore = driver.logLines();
  for (auto _ : state) {
    int maxSend = 0, maxRec = 0, qRec = 0, typeCnv = 0;
    driver.set(&block.ia, &maxSend, &maxRec, block.values.data(), frame);
    const int countRec = maxRec;
    driver.check(&block.ia, &countRec, &maxRec, block.reply.data());
    driver.get(&block.ia, &countRec, &qRec, block.values.data(), block.reply.data(), &typeCnv);
    benchmark::DoNotOptimize(block.values.data());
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

// Get_yyy alone on the block, logging off: the decoding as the host calls it.
void BM_DriverGetLoggingOff(benchmark::State& state) {
  LoadedDriver driver(nullptr);
  if (driver.get == nullptr) {
    state.SkipWithError("driver not loaded");
    return;
  }
  ReadBlock block;
  const int countRec = static_cast<int>(block.reply.size());
  for (auto _ : state) {
    int qRec = 0, typeCnv = 0;
    driver.get(&block.ia, &countRec, &qRec, block.values.data(), block.reply.data(), &typeCnv);
    benchmark::DoNotOptimize(block.values.data());
    benchmark::ClobberMemory();
  }
}

// The yardstick of Get_yyy: the same 128 values decoded by a bare loop that
// knows its count and that its buffers do not overlap, so the compiler
// vectorises it. Each record's V is set to the value as a little-endian
// single; its F bytes are written back as they were.
void decodeBlockByBareLoop(const std::uint8_t* __restrict data, ItemValue* __restrict records) {
  for (std::size_t i = 0; i < contract::maxBlockValues; ++i) {
    const auto value = static_cast<float>(static_cast<std::uint16_t>((data[2 * i] << 8) | data[2 * i + 1]));
    std::uint64_t record;
    std::memcpy(&record, &records[i], sizeof record);
    record = (record & 0xFFFFFFFF00000000u) | std::bit_cast<std::uint32_t>(value);
    std::memcpy(&records[i], &record, sizeof record);
  }
}
static_assert(std::endian::native == std::endian::little, "the bare loop puts V in the record's low half");

void BM_VectorisedDecodingLoop(benchmark::State& state) {
  ReadBlock block;
  auto* decode = &decodeBlockByBareLoop;  // called, not inlined into the timing loop
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode);
    decode(block.reply.data() + 4, block.values.data());
    benchmark::DoNotOptimize(block.values.data());
    benchmark::ClobberMemory();
  }
}

// A typical level-0 line of Get_yyy, the one that a bare write() below writes.
constexpr char logLine[] = "info:    Get_yyy: hibyte=8 lobyte=9\n";

// That line written through the log (the Logger compiled into the driver) at
// level 0 into a file in a folder like the bare write's.
void BM_OneLogLine(benchmark::State& state) {
  const fs::path dir = benchFolder("line");
  std::ofstream(dir / contract::loggerConfigFileName) << "level=0\n";
  {
    const auto previous = fs::current_path();
    fs::current_path(dir);
    diag::Logger log{std::string(contract::driverLogFileName)};
    fs::current_path(previous);
    log.enter("Get_yyy");
    const std::int32_t hi = 8, lo = 9;
    for (auto _ : state) {
      log.level(diag::info) << diag::setBase(16) << "hibyte=" << hi << " lobyte=" << lo << diag::lineEnd;
    }
    log.leave();
  }
  std::ifstream written(dir / contract::driverLogFileName);
  std::string first, second;
  std::getline(written, first);
  std::getline(written, second);
  if (second + "\n" != logLine) state.SkipWithError("the log line is not the bare write's line");
  fs::remove_all(dir);
}

// One write() of that line to a file in the same kind of folder: what a line
// costs the system at the least.
void BM_BareWriteOfALogLine(benchmark::State& state) {
  const fs::path dir = benchFolder("write");
  const int fd = ::open((dir / contract::driverLogFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(fd, logLine, sizeof logLine - 1));
  }
  ::close(fd);
  fs::remove_all(dir);
}

BENCHMARK(BM_DriverBlockLoggingOff);
BENCHMARK(BM_DriverGetLoggingOff);
BENCHMARK(BM_VectorisedDecodingLoop);
BENCHMARK(BM_DriverBlockLoggingLevel0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneLogLine);
BENCHMARK(BM_BareWriteOfALogLine);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::runWithRatios(argc, argv,
                                   {{"BM_DriverGetLoggingOff", "BM_VectorisedDecodingLoop"},
                                    {"BM_DriverBlockLoggingOff", "BM_VectorisedDecodingLoop"},
                                    {"BM_OneLogLine", "BM_BareWriteOfALogLine"}});
}
