// The run's summary: requests by outcome, round trips in fixed memory, and the
// bridge's counters only where the link library has them.

#include "host/statistics.h"

#include <gtest/gtest.h>

#include "clk/api/clk_errors.h"

namespace {

TEST(RoundTripHistogram, KnowsMinMeanMaxExactlyAndThe99thPercentileWithinThreePercent) {
  host::RoundTripHistogram h;
  for (std::int64_t us = 1000; us >= 1; --us) h.add(us);
  EXPECT_EQ(h.count(), 1000u);
  EXPECT_EQ(h.min(), 1);
  EXPECT_EQ(h.max(), 1000);
  EXPECT_DOUBLE_EQ(h.mean(), 500.5);
  EXPECT_GE(h.quantile(0.99), 990);
  EXPECT_LE(h.quantile(0.99), 990 * 103 / 100);
  EXPECT_EQ(h.quantile(1.0), 1000);
}

TEST(RoundTripHistogram, SmallAndHugeValuesStayInRange) {
  host::RoundTripHistogram h;
  h.add(0);
  h.add(-5);
  h.add(std::int64_t{1} << 50);
  EXPECT_EQ(h.min(), 0);
  EXPECT_EQ(h.max(), std::int64_t{1} << 50);
  EXPECT_EQ(h.quantile(0.5), 0);
  EXPECT_EQ(h.quantile(1.0), std::int64_t{1} << 50);
}

TEST(RunStatistics, CountEachRequestByItsOutcome) {
  host::RunStatistics s;
  s.cycles = 2;
  s.record(host::Failure{}, 120);
  s.record(host::makeFailure(host::FailureKind::endCode, "x"), 80);
  s.record(host::makeFailure(host::FailureKind::timeout, "x"), std::nullopt);
  s.record(host::makeFailure(host::FailureKind::noRoute, "x"), std::nullopt);
  s.record(host::makeFailure(host::FailureKind::refused, "x"), std::nullopt);
  const std::string text = host::formatSummary(s, nullptr);
  EXPECT_EQ(text,
            "summary: 2 cycle(s), 5 request(s): 1 good, 1 erroneous, 1 timed out, 2 not sent\n"
            "round trip: min 0.080 ms, mean 0.100 ms, p99 0.120 ms, max 0.120 ms\n");
  EXPECT_EQ(host::formatSummaryJson(s, nullptr),
            "{\"summary\":{\"cycles\":2,\"requests\":5,\"good\":1,\"erroneous\":1,\"timed_out\":1,\"not_sent\":2,"
            "\"good_non_fatal_cpu_error\":0,\"round_trip_ms\":{\"min\":0.080,\"mean\":0.100,\"p99\":0.120,\"max\":0.120}}}\n");
}

// A reply with end code 00 40 is good; the summary counts how many carried the flag.
TEST(RunStatistics, CountGoodRepliesThatFlaggedANonFatalCpuUnitError) {
  host::RunStatistics s;
  s.cycles = 1;
  s.record(host::Failure{}, 100, true);
  s.record(host::Failure{}, 100, false);
  s.record(host::makeFailure(host::FailureKind::endCode, "x"), 100, false);
  EXPECT_EQ(s.good, 2u);
  EXPECT_EQ(s.goodNonFatalCpuError, 1u);
  EXPECT_EQ(host::formatSummary(s, nullptr).rfind("summary: 1 cycle(s), 3 request(s): 2 good (1 with a non-fatal CPU "
                                                  "unit error), 1 erroneous, 0 timed out, 0 not sent\n",
                                                  0),
            0u)
      << host::formatSummary(s, nullptr);
  EXPECT_NE(host::formatSummaryJson(s, nullptr).find("\"good\":2,\"erroneous\":1,\"timed_out\":0,\"not_sent\":0,"
                                                     "\"good_non_fatal_cpu_error\":1"),
            std::string::npos);
}

// Good requests may still give an erroneous value (words that are no BCD, a
// value read back otherwise): the summary counts the values shown as well.
TEST(RunStatistics, CountTheValuesShownBesideTheRequests) {
  host::RunStatistics s;
  s.cycles = 1;
  s.record(host::Failure{}, 100);
  s.values.record(true, false);
  s.values.record(true, true);
  s.values.record(false, false);
  s.values.record(true, false);
  EXPECT_EQ(s.values.total(), 4u);
  EXPECT_EQ(host::formatSummary(s, nullptr),
            "summary: 1 cycle(s), 1 request(s): 1 good, 0 erroneous, 0 timed out, 0 not sent\n"
            "values: 2 good, 1 flagged (non-fatal CPU unit error), 1 erroneous\n"
            "round trip: min 0.100 ms, mean 0.100 ms, p99 0.100 ms, max 0.100 ms\n");
  EXPECT_NE(host::formatSummaryJson(s, nullptr).find(",\"values\":{\"good\":2,\"flagged\":1,\"erroneous\":1},"),
            std::string::npos)
      << host::formatSummaryJson(s, nullptr);
}

TEST(RunStatistics, ShowTheBackEndsCountersOnlyWhenTheChannelHasAny) {
  host::RunStatistics s;
  ClkDiagnostics d{};
  EXPECT_EQ(host::formatSummary(s, &d).find("back end:"), std::string::npos);
  d.sent = 10;
  d.answered = 8;
  d.timedOut = 2;
  d.retransmitted = 1;
  d.straysDropped = 3;
  d.lateDropped = 4;
  d.reconnects = 5;
  EXPECT_NE(host::formatSummary(s, &d).find("back end: 10 sent, 8 answered, 2 timed out, 1 retransmitted, 3 strays "
                                            "dropped, 4 late answers dropped, 5 reconnects\n"),
            std::string::npos);
  EXPECT_NE(host::formatSummaryJson(s, &d).find("\"back_end\":{\"sent\":10,\"answered\":8,\"timed_out\":2,"
                                                "\"retransmitted\":1,\"strays_dropped\":3,\"late_dropped\":4,"
                                                "\"reconnects\":5}"),
            std::string::npos);
}

host::Failure endCodeFailure(std::uint16_t code) {
  host::Failure f = host::makeFailure(host::FailureKind::endCode, "x");
  f.endCode = code;
  return f;
}

host::Failure clkFailure(host::FailureKind kind, std::int32_t code) {
  host::Failure f = host::makeFailure(kind, "x");
  f.clkError = code;
  return f;
}

// Each UnitID's health on its own line, and in the JSON summary's destinations.
TEST(RunStatistics, CountEachDestinationOnItsOwn) {
  host::RunStatistics s;
  s.beginCycle();
  s.destination(1).address = "1.7.0";
  s.destination(2).address = "1.8.0";
  s.record(1, host::Failure{}, 100);
  s.record(1, host::Failure{}, 300);
  s.record(1, endCodeFailure(0x1104), 40);
  s.record(1, endCodeFailure(0x1104), 40);
  s.record(1, endCodeFailure(0x1103), 40);
  s.record(2, host::makeFailure(host::FailureKind::timeout, "x"), std::nullopt);
  s.recordSkippedOffline(2);
  s.recordSkippedOffline(2);
  s.record(5, host::makeFailure(host::FailureKind::noRoute, "x"), std::nullopt);
  EXPECT_EQ(s.requests, 7u) << "skipped requests were never sent";
  EXPECT_EQ(host::formatDestinations(s),
            "UnitID 1 (1.7.0): online, 5 request(s): 2 good, 3 erroneous, 0 timed out, 0 not sent, 0 skipped offline, "
            "0 demoted; round trip p50 0.040 ms, p99 0.300 ms; end codes: 1 of 11 03 address range error, 2 of 11 04 "
            "address range exceeded\n"
            "UnitID 2 (1.8.0): offline, 1 request(s): 0 good, 0 erroneous, 1 timed out, 0 not sent, 2 skipped offline, "
            "0 demoted\n"
            "UnitID 5 (no address table entry): online, 1 request(s): 0 good, 0 erroneous, 0 timed out, 1 not sent, 0 "
            "skipped offline, 0 demoted\n");
  EXPECT_NE(host::formatSummary(s, nullptr).find(host::formatDestinations(s)), std::string::npos);
  const std::string json = host::formatSummaryJson(s, nullptr);
  EXPECT_NE(json.find(",\"destinations\":[{\"unit\":1,\"address\":\"1.7.0\",\"state\":\"online\",\"requests\":5,"
                      "\"good\":2,\"erroneous\":3,\"timed_out\":0,\"not_sent\":0,\"skipped_offline\":0,"
                      "\"demotions\":0,\"end_codes\":[{\"code\":\"11 03\",\"name\":\"address range error\","
                      "\"count\":1},{\"code\":\"11 04\",\"name\":\"address range exceeded\",\"count\":2}],"
                      "\"round_trip_ms\":{\"p50\":0.040,\"p99\":0.300}},{\"unit\":2,\"address\":\"1.8.0\","
                      "\"state\":\"offline\",\"requests\":1,\"good\":0,\"erroneous\":0,\"timed_out\":1,"
                      "\"not_sent\":0,\"skipped_offline\":2,\"demotions\":0,\"end_codes\":[]},{\"unit\":5,"
                      "\"address\":null,"),
            std::string::npos)
      << json;
}

// The state is the latest cycle's: a controller back after a dead cycle is online again.
TEST(RunStatistics, DestinationStateFollowsTheLatestCycle) {
  host::RunStatistics s;
  s.beginCycle();
  s.record(3, clkFailure(host::FailureKind::sendFailed, clk::error::demoted), std::nullopt);
  EXPECT_EQ(s.destinations[3].state, host::DestinationState::demoted);
  EXPECT_EQ(s.destinations[3].demotions, 1u);
  s.beginCycle();
  EXPECT_EQ(s.destinations[3].state, host::DestinationState::online);
  s.record(3, clkFailure(host::FailureKind::receiveFailed, clk::error::connectFailed), std::nullopt);
  EXPECT_EQ(s.destinations[3].state, host::DestinationState::offline);
  s.record(3, clkFailure(host::FailureKind::sendFailed, clk::error::demoted), std::nullopt);
  EXPECT_EQ(s.destinations[3].demotions, 2u);
  EXPECT_EQ(s.cycles, 2u);
  s.beginCycle();
  s.record(3, host::Failure{}, 10);
  EXPECT_EQ(s.destinations[3].state, host::DestinationState::online);
  EXPECT_NE(host::formatDestinations(s).find("UnitID 3 (no address table entry): online, 4 request(s): 1 good, 1 "
                                             "erroneous, 0 timed out, 2 not sent, 0 skipped offline, 2 demoted"),
            std::string::npos)
      << host::formatDestinations(s);
}

}  // namespace
