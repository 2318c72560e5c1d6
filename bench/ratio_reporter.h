#pragma once
// A console reporter that, after the usual table, prints how each measured
// benchmark compares with its yardstick: the ratio of their CPU times a run
// (the medians when --benchmark_repetitions gives several runs), so a goal
// such as "at most 1.3 times a bare write()" is read off one line.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchratio {

// How a pair is printed: the measured benchmark's time over the yardstick's
// (larger is slower), or its speed over the yardstick's (the inverse: larger
// is faster), as a goal is phrased.
enum class Form { time, speed };

struct Pair {
  const char* measured;
  const char* yardstick;
  Form form = Form::time;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own reporter does by default.
  explicit RatioReporter(std::vector<Pair> pairs)
      : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular), pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = seconds;
      } else {
        singles_[name] = seconds;  // the last run stands when there are no aggregates
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Pair& pair : pairs_) {
      const double* measured = timeOf(pair.measured);
      const double* yardstick = timeOf(pair.yardstick);
      if (measured == nullptr || yardstick == nullptr || *measured <= 0 || *yardstick <= 0) continue;
      const bool speed = pair.form == Form::speed;
      std::printf("%s %s / %s = %.2f (CPU time a run%s)\n", speed ? "speed ratio" : "time ratio", pair.measured,
                  pair.yardstick, speed ? *yardstick / *measured : *measured / *yardstick,
                  medians_.count(pair.measured) != 0 ? ", medians" : "");
    }
    std::fflush(stdout);
  }

 private:
  const double* timeOf(const std::string& name) const {
    if (const auto m = medians_.find(name); m != medians_.end()) return &m->second;
    if (const auto s = singles_.find(name); s != singles_.end()) return &s->second;
    return nullptr;
  }

  std::vector<Pair> pairs_;
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

// The body of main(): the usual flags, the benchmarks, then the ratios.
inline int runWithRatios(int argc, char** argv, std::vector<Pair> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio
