// The store of values that could not go out: values stored a second (a
// cycle's 50 values a transaction, as an outage stores them) and forwarded a
// second (read oldest first in 16 kB messages, then let go), each with the
// CPU a value in the counters. And a cycle of 1000 changed tags through the
// edge node while the broker takes everything: with the store on, the only
// work added is keeping each DDATA's metrics until the broker's next sign of
// life; Live/0 is the store off, Live/1 on.

#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "north/edge_node.h"
#include "north/value_store.h"
#include "tests/support/test_support.h"

namespace {

using north::HeldValue;
using north::sparkplug::DataType;
using north::sparkplug::Metric;

constexpr int tagsACycle = 50;
constexpr std::size_t forwardMessageBytes = 16 * 1024;

std::vector<HeldValue> cycleValues(std::int64_t timeMs, std::uint64_t value) {
  std::vector<HeldValue> out;
  for (int k = 0; k < tagsACycle; ++k) {
    Metric m;
    m.name = "tag" + std::to_string(k);
    m.datatype = DataType::uint16;
    m.value = value;
    m.timestamp = static_cast<std::uint64_t>(timeMs);
    m.properties.push_back({"Quality", DataType::int32, std::int64_t{192}});
    out.push_back({1, m});
  }
  return out;
}

std::unique_ptr<north::ValueStore> openStore(const testsupport::TempDir& dir) {
  std::string why;
  return north::ValueStore::open(dir.file("bench.store"), {"plant", "line1"}, 1000000000, why);
}

void Store(benchmark::State& state) {
  testsupport::TempDir dir;
  auto store = openStore(dir);
  std::int64_t time = 1797000000000;
  for (auto _ : state) {
    const auto values = cycleValues(time, static_cast<std::uint64_t>(time % 65536));
    store->add(values, time);
    time += 100;
  }
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(state.iterations() * tagsACycle), benchmark::Counter::kIsRate);
  state.counters["CPU/value"] = benchmark::Counter(static_cast<double>(state.iterations() * tagsACycle),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Store)->Unit(benchmark::kMicrosecond);

void Forward(benchmark::State& state) {
  testsupport::TempDir dir;
  auto store = openStore(dir);
  std::int64_t time = 1797000000000;
  std::int64_t forwarded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (store->status().values < 1000) {
      for (int k = 0; k < 200; ++k, time += 100) store->add(cycleValues(time, 1), time);
    }
    state.ResumeTiming();
    const auto values = store->next({}, forwardMessageBytes);
    std::vector<north::StorePosition> out;
    for (const auto& v : values) out.push_back(v.at);
    store->forwarded(out);
    forwarded += static_cast<std::int64_t>(values.size());
  }
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(forwarded), benchmark::Counter::kIsRate);
  state.counters["CPU/value"] = benchmark::Counter(static_cast<double>(forwarded), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Forward)->Unit(benchmark::kMicrosecond);

north::Snapshot plant(std::uint64_t cycle) {
  north::Snapshot s;
  s.cycle = cycle;
  s.cycleStartedMs = 1797000000000 + static_cast<std::int64_t>(cycle) * 100;
  for (int k = 0; k < 1000; ++k) {
    north::TagState t;
    t.name = "tag" + std::to_string(k);
    t.unitId = 1;
    t.type = DataType::uint16;
    t.good = true;
    t.value = std::uint64_t{cycle % 65536};
    t.readMs = s.cycleStartedMs;
    t.seen = true;
    s.tags.push_back(std::move(t));
  }
  return s;
}

// A cycle's messages built and handed on; with the store on their metrics wait
// for the next sign of life (every tenth cycle here) before they are let go.
void Live(benchmark::State& state) {
  const bool storeOn = state.range(0) == 1;
  north::sparkplug::EdgeNode node({"plant", "line1"});
  node.nextWill();
  std::uint64_t cycle = 1;
  node.connected(plant(cycle), 0);
  std::deque<std::vector<Metric>> unconfirmed;
  for (auto _ : state) {
    state.PauseTiming();
    const north::Snapshot s = plant(++cycle);
    state.ResumeTiming();
    for (auto& m : node.cycle(s, s.cycleStartedMs)) {
      benchmark::DoNotOptimize(m.payload.data());
      if (storeOn && !m.values.empty()) unconfirmed.push_back(std::move(m.values));
    }
    if (cycle % 10 == 0) unconfirmed.clear();
  }
  state.counters["CPU/value"] = benchmark::Counter(static_cast<double>(state.iterations() * 1000),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Live)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
