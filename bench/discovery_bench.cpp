// Media discovery over a large candidate file: our chunked, white-space
// skipping scan beside two yardsticks that run memmem over the same file, one
// reading the whole file into memory first, one reading it in the same chunks
// (the same constant memory); and the searches alone over the file's bytes in
// memory. After the table, each speed relative to its yardstick
// (see ratio_reporter.h).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "driver/media_discovery.h"

namespace {

constexpr std::size_t candidateSize = 64u << 20;

// The candidate's bytes: ordinary binary content with the identifier at its
// end, made a chunk at a time, so that making them needs little memory.
void makeCandidate(const std::function<void(const unsigned char*, std::size_t)>& put) {
  std::mt19937 random(1234);
  std::vector<unsigned char> chunk(tarvik::discoveryChunkSize);
  const auto id = contract::mediaIdentifier;
  for (std::size_t done = 0; done < candidateSize; done += chunk.size()) {
    for (auto& b : chunk) b = static_cast<unsigned char>(random());
    if (done + chunk.size() == candidateSize) std::memcpy(chunk.data() + chunk.size() - id.size(), id.data(), id.size());
    put(chunk.data(), chunk.size());
  }
}
static_assert(candidateSize % tarvik::discoveryChunkSize == 0);

// The 64 MiB candidate file, written once per run of the program.
const std::string& candidatePath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "tarvik-bench-media1.dll").string();
    std::FILE* f = std::fopen(p.c_str(), "wb");
    makeCandidate([f](const unsigned char* bytes, std::size_t size) { std::fwrite(bytes, 1, size, f); });
    std::fclose(f);
    return p;
  }();
  return path;
}

// The same bytes in memory, for the searches alone (only those benchmarks hold them).
const std::vector<unsigned char>& candidateBytes() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> all;
    all.reserve(candidateSize);
    makeCandidate([&](const unsigned char* b, std::size_t size) { all.insert(all.end(), b, b + size); });
    return all;
  }();
  return bytes;
}

void countBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(candidateSize));
}

void BM_DiscoveryChunkedScan(benchmark::State& state) {
  const std::string& path = candidatePath();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // The listed size counts all bytes; white space only makes the stored part shorter.
    const bool found = tarvik::fileContainsIdentifier(f, candidateSize);
    std::fclose(f);
    if (!found) state.SkipWithError("identifier not found");
    benchmark::DoNotOptimize(found);
  }
  countBytes(state);
}

void BM_BaselineReadWholeFileAndMemmem(benchmark::State& state) {
  const std::string& path = candidatePath();
  const auto id = contract::mediaIdentifier;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<char> buffer(candidateSize);
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    const void* hit = ::memmem(buffer.data(), got, id.data(), id.size());
    if (hit == nullptr) state.SkipWithError("identifier not found");
    benchmark::DoNotOptimize(hit);
  }
  countBytes(state);
}

// memmem over each chunk as it is read, the last identifier's length minus
// one bytes of a chunk carried over to the next so that a match across the
// border is found: the plain search (no white space skipped) in our memory.
void BM_BaselineChunkedReadAndMemmem(benchmark::State& state) {
  const std::string& path = candidatePath();
  const auto id = contract::mediaIdentifier;
  const std::size_t carry = id.size() - 1;
  std::vector<char> window(carry + tarvik::discoveryChunkSize);
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::size_t kept = 0;
    const void* hit = nullptr;
    for (std::size_t got; hit == nullptr && (got = std::fread(window.data() + kept, 1, window.size() - kept, f)) > 0;) {
      const std::size_t filled = kept + got;
      hit = ::memmem(window.data(), filled, id.data(), id.size());
      kept = std::min(filled, carry);
      std::memmove(window.data(), window.data() + filled - kept, kept);
    }
    std::fclose(f);
    if (hit == nullptr) state.SkipWithError("identifier not found");
    benchmark::DoNotOptimize(hit);
  }
  countBytes(state);
}

// The scanner alone, fed the bytes in memory in chunks as the file gives them.
void BM_ScannerInMemory(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = candidateBytes();
  for (auto _ : state) {
    tarvik::IdentifierScanner scanner(contract::mediaIdentifier, candidateSize, tarvik::LimitCounts::allBytes);
    for (std::size_t pos = 0; pos < bytes.size(); pos += tarvik::discoveryChunkSize) {
      if (!scanner.feed(bytes.data() + pos, tarvik::discoveryChunkSize)) break;
    }
    if (!scanner.found()) state.SkipWithError("identifier not found");
  }
  countBytes(state);
}

// The same, counting white space against the limit: the second reading of a
// file that has grown since it was listed.
void BM_CountingScannerInMemory(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = candidateBytes();
  for (auto _ : state) {
    tarvik::IdentifierScanner scanner(contract::mediaIdentifier, candidateSize);
    for (std::size_t pos = 0; pos < bytes.size(); pos += tarvik::discoveryChunkSize) {
      if (!scanner.feed(bytes.data() + pos, tarvik::discoveryChunkSize)) break;
    }
    if (!scanner.found()) state.SkipWithError("identifier not found");
  }
  countBytes(state);
}

void BM_MemmemInMemory(benchmark::State& state) {
  const std::vector<unsigned char>& bytes = candidateBytes();
  const auto id = contract::mediaIdentifier;
  for (auto _ : state) {
    const void* hit = ::memmem(bytes.data(), bytes.size(), id.data(), id.size());
    if (hit == nullptr) state.SkipWithError("identifier not found");
    benchmark::DoNotOptimize(hit);
  }
  countBytes(state);
}

BENCHMARK(BM_DiscoveryChunkedScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineReadWholeFileAndMemmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineChunkedReadAndMemmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScannerInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountingScannerInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemmemInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  using benchratio::Form;
  return benchratio::runWithRatios(
      argc, argv,
      {{"BM_DiscoveryChunkedScan", "BM_BaselineReadWholeFileAndMemmem", Form::speed},
       {"BM_DiscoveryChunkedScan", "BM_BaselineChunkedReadAndMemmem", Form::speed},
       {"BM_ScannerInMemory", "BM_MemmemInMemory", Form::speed},
       {"BM_CountingScannerInMemory", "BM_MemmemInMemory", Form::speed}});
}
