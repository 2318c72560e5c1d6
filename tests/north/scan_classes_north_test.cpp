// The gateway's side of scan classes: a cycle is one class's, so only its
// tags change state, each at its request's time; /metrics, /values and the
// live page show each class.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "north/live_page.h"
#include "north/prometheus_text.h"
#include "north/snapshot.h"
#include "north/tag_state.h"
#include "north/values_json.h"

namespace {

host::TagResult good(std::uint64_t value) {
  host::TagResult r;
  r.ok = r.value.valid = true;
  r.value.typed = value;
  r.value.text = r.value.shown = r.value.json = std::to_string(value);
  return r;
}

// A cycle of the class of `fast` only leaves `slow` as the slow class's cycle left it, and not changed.
TEST(NorthScanClasses, ACycleChangesOnlyItsClassTagsAtTheirRequestsTimes) {
  const std::vector<tags::Tag> tags = tags::parseItemsFile("fast 0 D1 rate=100\nslow 0 D2 rate=5000\n").tags;
  north::TagStates states(tags);
  host::CycleReport report;
  report.startedMs = 1000;
  report.results = {good(1), good(7)};
  report.tagReadMs = {1000, 1020};
  report.readNow = {1, 1};
  states.update(report);
  EXPECT_EQ(states.tags()[1].readMs, 1020) << "its request's time, not the cycle's";
  report.startedMs = 1100;
  report.results = {good(2), host::TagResult{}};  // the slow tag's result is not of this cycle
  report.tagReadMs = {1100, 1020};
  report.readNow = {1, 0};
  states.update(report);
  EXPECT_TRUE(states.tags()[0].changed);
  EXPECT_EQ(states.tags()[0].readMs, 1100);
  EXPECT_FALSE(states.tags()[1].changed) << "not re-sent in this cycle's DDATA";
  EXPECT_TRUE(states.tags()[1].good);
  EXPECT_EQ(states.tags()[1].shown, "7");
  EXPECT_EQ(states.tags()[1].readMs, 1020);
}

TEST(NorthScanClasses, MetricsValuesAndThePageShowEachClass) {
  north::Snapshot s;
  host::ClassStatistics fast;
  fast.rateMs = 100;
  fast.cycles = 30;
  fast.overruns = 2;
  for (int k = 0; k < 29; ++k) fast.periodsUs.add(100000);
  s.statistics.classes = {fast, host::ClassStatistics{5000, 1, 0, {}}};
  const std::string metrics = north::renderPrometheus(s);
  for (const char* sample : {"# TYPE clkhost_class_cycles_total counter\n", "\nclkhost_class_cycles_total{rate_ms=\"100\"} 30\n",
                             "\nclkhost_class_cycles_total{rate_ms=\"5000\"} 1\n",
                             "\nclkhost_class_overruns_total{rate_ms=\"100\"} 2\n",
                             "\nclkhost_class_period_seconds{rate_ms=\"100\",quantile=\"0.99\"} 0.1",
                             "\nclkhost_class_period_seconds_count{rate_ms=\"100\"} 29\n"}) {
    EXPECT_NE(metrics.find(sample), std::string::npos) << sample << "\n" << metrics;
  }
  const std::string values = north::renderValuesJson(s);
  EXPECT_NE(values.find(",\"classes\":[{\"rate_ms\":100,\"cycles\":30,\"overruns\":2,\"period_ms\":{\"p50\":"),
            std::string::npos)
      << values;
  EXPECT_NE(values.find("{\"rate_ms\":5000,\"cycles\":1,\"overruns\":0}]"), std::string::npos) << values;
  const std::string page = north::renderPage(s);
  EXPECT_NE(page.find("<p id=\"classes\">class 100 ms: 30 cycle(s), 2 overrun(s); period p50 "), std::string::npos) << page;

  // Without classes none of it.
  s.statistics.classes.clear();
  EXPECT_EQ(north::renderPrometheus(s).find("clkhost_class"), std::string::npos);
  EXPECT_EQ(north::renderValuesJson(s).find("classes"), std::string::npos);
  EXPECT_EQ(north::renderPage(s).find("id=\"classes\""), std::string::npos);
}

}  // namespace
