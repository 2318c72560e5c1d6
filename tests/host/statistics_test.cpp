// The run's summary: requests by outcome, round trips in fixed memory, and the
// bridge's counters only where the link library has them.

#include "host/statistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "clk/api/clk_errors.h"
#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;

// Values go in from 1000 down to 1, so nothing depends on the order they arrive in. Min, max and
// mean are kept exactly: the mean is (1 + 1000) / 2 = 500.5. Quantiles come from the histogram's
// buckets instead.
TEST(RoundTripHistogram, KnowsMinMeanMaxExactlyAndThe99thPercentileWithinThreePercent) {
  host::RoundTripHistogram h;
  for (std::int64_t us = 1000; us >= 1; --us) h.add(us);
  EXPECT_EQ(h.count(), 1000u);
  EXPECT_EQ(h.min(), 1);
  EXPECT_EQ(h.max(), 1000);
  EXPECT_DOUBLE_EQ(h.mean(), 500.5);
  // The exact 99th percentile of 1..1000 is 990. The upper bound 990 * 103 / 100 is 1019 in
  // integer arithmetic, so any bucket value from 990 to 1019 passes.
  EXPECT_GE(h.quantile(0.99), 990);
  EXPECT_LE(h.quantile(0.99), 990 * 103 / 100);
  // quantile(1.0) returns the exact maximum, not a bucket's value.
  EXPECT_EQ(h.quantile(1.0), 1000);
}

TEST(RoundTripHistogram, SmallAndHugeValuesStayInRange) {
  host::RoundTripHistogram h;
  h.add(0);
  // min() still reads 0 afterwards, so a negative round trip is held as zero rather than lowering
  // the minimum.
  h.add(-5);
  // 2^50 µs lies far past any real round trip. It must land in range and still come back exactly,
  // both as max and as quantile(1.0).
  h.add(std::int64_t{1} << 50);
  EXPECT_EQ(h.min(), 0);
  EXPECT_EQ(h.max(), std::int64_t{1} << 50);
  // Two of the three samples sit at 0, so the median is 0.
  EXPECT_EQ(h.quantile(0.5), 0);
  EXPECT_EQ(h.quantile(1.0), std::int64_t{1} << 50);
}

TEST(RunStatistics, CountEachRequestByItsOutcome) {
  host::RunStatistics s;
  s.cycles = 2;
  // A default Failure is a success: this good reply's 120 µs enters the histogram.
  s.record(host::Failure{}, 120);
  // An end-code failure still got a reply, so its 80 µs is a round trip too. The three failures
  // given nullopt add no time.
  s.record(host::makeFailure(host::FailureKind::endCode, "x"), 80);
  s.record(host::makeFailure(host::FailureKind::timeout, "x"), std::nullopt);
  // noRoute and refused both count as not sent, giving 2 beside the 1 timed out.
  s.record(host::makeFailure(host::FailureKind::noRoute, "x"), std::nullopt);
  s.record(host::makeFailure(host::FailureKind::refused, "x"), std::nullopt);
  const std::string text = host::formatSummary(s, nullptr);
  // The numbers come from 5 requests over 2 cycles, which is 2.5 a cycle. The round trips {80,
  // 120} µs give min 0.080, mean 0.100, and p99 and max 0.120 ms, each printed with three
  // decimals.
  EXPECT_EQ(text,
            "summary: 2 cycle(s), 5 request(s): 1 good, 1 erroneous, 1 timed out, 2 not sent; 2.5 request(s) a cycle\n"
            "round trip: min 0.080 ms, mean 0.100 ms, p99 0.120 ms, max 0.120 ms\n");
  // The JSON carries the same numbers under snake_case keys, with good_non_fatal_cpu_error present
  // even at 0.
  EXPECT_EQ(host::formatSummaryJson(s, nullptr),
            "{\"summary\":{\"cycles\":2,\"requests\":5,\"requests_a_cycle\":2.5,\"good\":1,\"erroneous\":1,\"timed_out\":1,\"not_sent\":2,"
            "\"good_non_fatal_cpu_error\":0,\"round_trip_ms\":{\"min\":0.080,\"mean\":0.100,\"p99\":0.120,\"max\":0.120}}}\n");
}

// A reply with end code 00 40 is good; the summary counts how many carried the flag.
TEST(RunStatistics, CountGoodRepliesThatFlaggedANonFatalCpuUnitError) {
  host::RunStatistics s;
  s.cycles = 1;
  // The third argument marks a good reply that flagged a non-fatal CPU unit error. It still counts
  // as good, so good is 2 and goodNonFatalCpuError is 1.
  s.record(host::Failure{}, 100, true);
  s.record(host::Failure{}, 100, false);
  s.record(host::makeFailure(host::FailureKind::endCode, "x"), 100, false);
  EXPECT_EQ(s.good, 2u);
  EXPECT_EQ(s.goodNonFatalCpuError, 1u);
  // rfind(text, 0) returns 0 only when the summary begins with text. This is a starts-with check
  // that ignores the round-trip line after it.
  EXPECT_EQ(host::formatSummary(s, nullptr).rfind("summary: 1 cycle(s), 3 request(s): 2 good (1 with a non-fatal CPU "
                                                  "unit error), 1 erroneous, 0 timed out, 0 not sent; 3 request(s) a cycle\n",
                                                  0),
            0u)
      << host::formatSummary(s, nullptr);
  // In JSON the flagged count is a key of its own after not_sent, not text in parentheses.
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
  // The counts below read record's arguments as (good, flagged). (true, false) twice gives 2 good,
  // (true, true) gives 1 flagged, and (false, false) gives 1 erroneous. Flagged values are not
  // counted good as well, so the total is 2 + 1 + 1 = 4.
  s.values.record(true, false);
  s.values.record(true, true);
  s.values.record(false, false);
  s.values.record(true, false);
  EXPECT_EQ(s.values.total(), 4u);
  // The values line sits between the request summary and the round-trip line.
  EXPECT_EQ(host::formatSummary(s, nullptr),
            "summary: 1 cycle(s), 1 request(s): 1 good, 0 erroneous, 0 timed out, 0 not sent; 1 request(s) a cycle\n"
            "values: 2 good, 1 flagged (non-fatal CPU unit error), 1 erroneous\n"
            "round trip: min 0.100 ms, mean 0.100 ms, p99 0.100 ms, max 0.100 ms\n");
  EXPECT_NE(host::formatSummaryJson(s, nullptr).find(",\"values\":{\"good\":2,\"flagged\":1,\"erroneous\":1},"),
            std::string::npos)
      << host::formatSummaryJson(s, nullptr);
}

TEST(RunStatistics, ShowTheBackEndsCountersOnlyWhenTheChannelHasAny) {
  host::RunStatistics s;
  ClkDiagnostics d{};
  // An all-zero ClkDiagnostics prints no back-end line at all.
  EXPECT_EQ(host::formatSummary(s, &d).find("back end:"), std::string::npos);
  d.sent = 10;
  d.answered = 8;
  d.timedOut = 2;
  d.retransmitted = 1;
  d.straysDropped = 3;
  d.lateDropped = 4;
  d.reconnects = 5;
  d.connectsFailed = 6;
  // Each counter takes its own phrase in the text and its own key in JSON, in the same order.
  EXPECT_NE(host::formatSummary(s, &d).find("back end: 10 sent, 8 answered, 2 timed out, 1 retransmitted, 3 strays "
                                            "dropped, 4 late answers dropped, 5 reconnects, 6 connects failed\n"),
            std::string::npos);
  EXPECT_NE(host::formatSummaryJson(s, &d).find("\"back_end\":{\"sent\":10,\"answered\":8,\"timed_out\":2,"
                                                "\"retransmitted\":1,\"strays_dropped\":3,\"late_dropped\":4,"
                                                "\"reconnects\":5,\"connects_failed\":6}"),
            std::string::npos);
}

// Builds an end-code failure with a chosen code, which the per-destination tally groups by.
host::Failure endCodeFailure(std::uint16_t code) {
  host::Failure f = host::makeFailure(host::FailureKind::endCode, "x");
  f.endCode = code;
  return f;
}

// Builds a failure carrying the link library's error code. The state tests use it to tell a
// demoted refusal from a failed connection.
host::Failure clkFailure(host::FailureKind kind, std::int32_t code) {
  host::Failure f = host::makeFailure(kind, "x");
  f.clkError = code;
  return f;
}

// Each UnitID's health on its own line, and in the JSON summary's destinations.
TEST(RunStatistics, CountEachDestinationOnItsOwn) {
  host::RunStatistics s;
  // beginCycle opens a cycle. destination(n) creates the UnitID's entry on first use and lets the
  // test set its address.
  s.beginCycle();
  s.destination(1).address = "1.7.0";
  s.destination(2).address = "1.8.0";
  // Unit 1's five round trips of 100, 300, 40, 40 and 40 µs sort to 40, 40, 40, 100, 300. The p50
  // is 40 (0.040 ms) and the p99 is 300 (0.300 ms).
  s.record(1, host::Failure{}, 100);
  s.record(1, host::Failure{}, 300);
  s.record(1, endCodeFailure(0x1104), 40);
  s.record(1, endCodeFailure(0x1104), 40);
  s.record(1, endCodeFailure(0x1103), 40);
  s.record(2, host::makeFailure(host::FailureKind::timeout, "x"), std::nullopt);
  // Skipped-offline requests count only on the destination, not in s.requests: 5 + 1 + 1 = 7 sent.
  s.recordSkippedOffline(2);
  s.recordSkippedOffline(2);
  // Recording for UnitID 5, which was never given an address, still creates its entry. It shows as
  // "no address table entry" in text and as null in JSON.
  s.record(5, host::makeFailure(host::FailureKind::noRoute, "x"), std::nullopt);
  EXPECT_EQ(s.requests, 7u) << "skipped requests were never sent";
  // Destinations print in UnitID order, with end codes in code order, each with a count and a
  // name. A destination without round trips has no round-trip part, and unit 2 reads offline after
  // its timeout.
  EXPECT_EQ(host::formatDestinations(s),
            "UnitID 1 (1.7.0): online, 5 request(s): 2 good, 3 erroneous, 0 timed out, 0 not sent, 0 skipped offline, "
            "0 demoted; round trip p50 0.040 ms, p99 0.300 ms; end codes: 1 of 11 03 address range error, 2 of 11 04 "
            "address range exceeded\n"
            "UnitID 2 (1.8.0): offline, 1 request(s): 0 good, 0 erroneous, 1 timed out, 0 not sent, 2 skipped offline, "
            "0 demoted\n"
            "UnitID 5 (no address table entry): online, 1 request(s): 0 good, 0 erroneous, 0 timed out, 1 not sent, 0 "
            "skipped offline, 0 demoted\n");
  // The plain summary embeds the destinations text whole.
  EXPECT_NE(host::formatSummary(s, nullptr).find(host::formatDestinations(s)), std::string::npos);
  const std::string json = host::formatSummaryJson(s, nullptr);
  EXPECT_NE(json.find(",\"destinations\":[{\"unit\":1,\"address\":\"1.7.0\",\"state\":\"online\",\"requests\":5,"
                      "\"good\":2,\"erroneous\":3,\"timed_out\":0,\"not_sent\":0,\"skipped_offline\":0,"
                      "\"refused_sends\":0,\"end_codes\":[{\"code\":\"11 03\",\"name\":\"address range error\","
                      "\"count\":1},{\"code\":\"11 04\",\"name\":\"address range exceeded\",\"count\":2}],"
                      "\"round_trip_ms\":{\"p50\":0.040,\"p99\":0.300}},{\"unit\":2,\"address\":\"1.8.0\","
                      "\"state\":\"offline\",\"requests\":1,\"good\":0,\"erroneous\":0,\"timed_out\":1,"
                      "\"not_sent\":0,\"skipped_offline\":2,\"refused_sends\":0,\"end_codes\":[]},{\"unit\":5,"
                      "\"address\":null,"),
            std::string::npos)
      << json;
}

// A code with a flag bit set is counted apart from its plain code, and named with its flag.
TEST(RunStatistics, FlaggedEndCodesAreCountedApartAndNamedWithTheirFlags) {
  host::RunStatistics s;
  s.beginCycle();
  s.record(1, endCodeFailure(0x1103), 40);
  // 0x1183 differs from 0x1103 only in bit 0x80. It gets its own entry, listed after the plain
  // code, and its name adds the flag's meaning.
  s.record(1, endCodeFailure(0x1183), 40);
  const std::string json = host::formatSummaryJson(s, nullptr);
  EXPECT_NE(json.find("\"end_codes\":[{\"code\":\"11 03\",\"name\":\"address range error\",\"count\":1},"
                      "{\"code\":\"11 83\",\"name\":\"address range error, fatal CPU unit error\",\"count\":1}]"),
            std::string::npos)
      << json;
}

// The state is the latest cycle's: a controller back after a dead cycle is online again.
TEST(RunStatistics, DestinationStateFollowsTheLatestCycle) {
  host::RunStatistics s;
  s.beginCycle();
  // A send refused with clk::error::demoted makes the destination demoted and counts one refused
  // send.
  s.record(3, clkFailure(host::FailureKind::sendFailed, clk::error::demoted), std::nullopt);
  EXPECT_EQ(s.destinations[3].state, host::DestinationState::demoted);
  EXPECT_EQ(s.destinations[3].refusedSends, 1u);
  // beginCycle puts the destination back to online, so its state reflects only the current cycle.
  s.beginCycle();
  EXPECT_EQ(s.destinations[3].state, host::DestinationState::online);
  // A receive failure with connectFailed marks the destination offline. The summary below counts
  // it as erroneous, not as not sent.
  s.record(3, clkFailure(host::FailureKind::receiveFailed, clk::error::connectFailed), std::nullopt);
  EXPECT_EQ(s.destinations[3].state, host::DestinationState::offline);
  s.record(3, clkFailure(host::FailureKind::sendFailed, clk::error::demoted), std::nullopt);
  // A refusal after going offline still counts. cycles counts the beginCycle calls, 2 so far.
  EXPECT_EQ(s.destinations[3].refusedSends, 2u);
  EXPECT_EQ(s.cycles, 2u);
  s.beginCycle();
  s.record(3, host::Failure{}, 10);
  EXPECT_EQ(s.destinations[3].state, host::DestinationState::online);
  // Over three cycles there are 4 requests: 1 good, 1 erroneous (the connectFailed), and 2 not
  // sent, which are also the 2 demoted.
  EXPECT_NE(host::formatDestinations(s).find("UnitID 3 (no address table entry): online, 4 request(s): 1 good, 1 "
                                             "erroneous, 0 timed out, 2 not sent, 0 skipped offline, 2 demoted"),
            std::string::npos)
      << host::formatDestinations(s);
}

// Rows of the link library's health list, filled as the library fills them.
ClkEndpointDiagnostics healthRow(ClkHealthScope scope, const std::string& via, ClkHealthState state) {
  // Zero-initialising first leaves every unset field 0 and the via field's last byte a NUL. size
  // records the struct's size, as the library fills it.
  ClkEndpointDiagnostics row{};
  row.size = sizeof row;
  row.scope = scope;
  // Copying at most sizeof row.via - 1 bytes keeps that final NUL, so a text that is too long is
  // cut, not left unterminated.
  std::memcpy(row.via, via.data(), std::min(via.size(), sizeof row.via - 1));
  row.state = state;
  return row;
}

ClkEndpointDiagnostics endpointRow(const std::string& via, ClkHealthState state = ClkHealthState::ok,
                                   std::uint32_t reconnects = 0, std::uint32_t connectsFailed = 0) {
  // Endpoint rows carry the connection's own reconnects and failed connects. Destination rows
  // carry the network and node that are matched to a UnitID's address.
  ClkEndpointDiagnostics row = healthRow(ClkHealthScope::endpoint, via, state);
  row.reconnects = reconnects;
  row.connectsFailed = connectsFailed;
  return row;
}

ClkEndpointDiagnostics destinationRow(const std::string& via, std::uint8_t network, std::uint8_t node,
                                      ClkHealthState state = ClkHealthState::ok) {
  ClkEndpointDiagnostics row = healthRow(ClkHealthScope::destination, via, state);
  // In the tests below, a row with network 1 and node 8 goes to the UnitID whose address is
  // "1.8.0".
  row.network = network;
  row.node = node;
  return row;
}

// The bridge's view of a UnitID, one case a state: on the UnitID's line after
// the host's own counts, and as the "link" object of its JSON destination.
struct LinkCase {
  const char* name;
  std::optional<ClkEndpointDiagnostics> endpoint;  // the row before the destination's, when the list has one
  // This is the destination's own row, whose text follows "; link via " on the UnitID's line.
  ClkEndpointDiagnostics destination;
  const char* text;  // after the host's own part of the line
  const char* json;  // the "link" object
};

ClkEndpointDiagnostics demotedDestination() {
  ClkEndpointDiagnostics row = destinationRow("udp 127.0.0.1:9", 1, 8, ClkHealthState::demoted);
  row.missesInARow = 2;
  // 59450 ms left is shown as "59.5 s left" in text and as the raw milliseconds in JSON.
  row.demotedMsLeft = 59450;
  row.sent = 2;
  row.timedOut = 2;
  row.demotions = 1;
  // demotedSends is the library's own count, reported apart from the host's refused_sends.
  row.demotedSends = 3;
  return row;
}

ClkEndpointDiagnostics busyDestination(ClkHealthState state) {
  ClkEndpointDiagnostics row = destinationRow("tcp 192.0.2.8:9600", 1, 8, state);
  row.missesInARow = 1;
  // In a probing or ok state the JSON shows demoted_ms_left as 0, and the text has no "s left"
  // part.
  row.demotedMsLeft = -20;  // a library's clock past the end: nothing is left
  row.sent = 9;
  row.answered = 7;
  row.timedOut = 1;
  row.retransmitted = 4;
  row.straysDropped = 5;
  row.lateDropped = 6;
  row.reconnects = 8;  // counted at the endpoint only: a destination's is not shown
  // Two demotions while the state is probing or ok show that the counts are printed whatever the
  // current state.
  row.demotions = 2;
  return row;
}

// The host counts the sends the library refused; the library counts its
// demotions. Each number has a key of its own, so neither reads as the other.
TEST(SummaryJson, RefusedSendsAndDemotionsHaveKeysOfTheirOwn) {
  host::RunStatistics s;
  s.beginCycle();
  s.destination(2).address = "1.8.0";
  // Three sends refused as demoted give the host's refused_sends of 3. The library's row reports
  // its 1 demotion and 3 demoted sends separately.
  for (int k = 0; k < 3; ++k) s.record(2, clkFailure(host::FailureKind::sendFailed, clk::error::demoted), std::nullopt);
  host::applyLinkHealth(s, {endpointRow("udp 127.0.0.1:9"), demotedDestination()});  // 1 demotion, 3 demoted sends
  const std::string json = host::formatSummaryJson(s, nullptr);
  EXPECT_NE(json.find("\"skipped_offline\":0,\"refused_sends\":3,\"end_codes\":[]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"late_dropped\":0,\"demotions\":1,\"demoted_sends\":3"), std::string::npos) << json;
  // find and rfind meet at the same position only when "demotions" occurs once, so the host's
  // count must sit under another key.
  EXPECT_EQ(json.find("\"demotions\""), json.rfind("\"demotions\"")) << "one key, one meaning: " << json;
}

class LinkView : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkView, ShowsTheBridgesStateAndCountsBesideTheHostsOwn) {
  // The endpoint row, when a case has one, goes before the destination row, the order
  // applyLinkHealth pairs them in.
  const LinkCase& c = GetParam();
  host::RunStatistics s;
  s.beginCycle();
  s.destination(2).address = "1.8.0";
  std::vector<ClkEndpointDiagnostics> rows;
  if (c.endpoint) rows.push_back(*c.endpoint);
  rows.push_back(c.destination);
  host::applyLinkHealth(s, rows);
  // With no requests the host's part is all zeros, and the case's link text follows "; link via ".
  EXPECT_EQ(host::formatDestinations(s),
            std::string("UnitID 2 (1.8.0): online, 0 request(s): 0 good, 0 erroneous, 0 timed out, 0 not sent, 0 "
                        "skipped offline, 0 demoted; link via ") +
                c.text + "\n");
  const std::string json = host::formatSummaryJson(s, nullptr);
  // The link object is the destination's last key. After it come the closing of the destination,
  // the destinations array, the summary and the outer object, then the newline.
  EXPECT_NE(json.find(std::string("\"end_codes\":[],\"link\":") + c.json + "}]}}\n"), std::string::npos) << json;
}

INSTANTIATE_TEST_SUITE_P(
    States, LinkView,
    ::testing::Values(
        LinkCase{"DemotedWithSecondsLeft", endpointRow("udp 127.0.0.1:9"), demotedDestination(),
                 "udp 127.0.0.1:9: demoted (59.5 s left), 2 misses in a row; 2 sent, 0 answered, 2 timed out, 0 "
                 "retransmitted, 0 strays dropped, 0 late answers dropped, 1 demotions, 3 demoted sends; endpoint ok, 0 "
                 "reconnects, 0 connects failed",
                 "{\"via\":\"udp 127.0.0.1:9\",\"state\":\"demoted\",\"demoted_ms_left\":59450,\"misses_in_a_row\":2,"
                 "\"sent\":2,\"answered\":0,\"timed_out\":2,\"retransmitted\":0,\"strays_dropped\":0,\"late_dropped\":0,"
                 "\"demotions\":1,\"demoted_sends\":3,\"endpoint\":{\"state\":\"ok\",\"reconnects\":0,"
                 "\"connects_failed\":0}}"},
        LinkCase{"Probing", endpointRow("tcp 192.0.2.8:9600", ClkHealthState::ok, 3),
                 busyDestination(ClkHealthState::probing),
                 "tcp 192.0.2.8:9600: probing, 1 misses in a row; 9 sent, 7 answered, 1 timed out, 4 retransmitted, 5 "
                 "strays dropped, 6 late answers dropped, 2 demotions, 0 demoted sends; endpoint ok, 3 reconnects, 0 "
                 "connects failed",
                 "{\"via\":\"tcp 192.0.2.8:9600\",\"state\":\"probing\",\"demoted_ms_left\":0,\"misses_in_a_row\":1,"
                 "\"sent\":9,\"answered\":7,\"timed_out\":1,\"retransmitted\":4,\"strays_dropped\":5,\"late_dropped\":6,"
                 "\"demotions\":2,\"demoted_sends\":0,\"endpoint\":{\"state\":\"ok\",\"reconnects\":3,"
                 "\"connects_failed\":0}}"},
        LinkCase{"ConnectionDown", endpointRow("tcp 192.0.2.8:9600", ClkHealthState::connectionDown, 4, 2),
                 busyDestination(ClkHealthState::ok),
                 "tcp 192.0.2.8:9600: ok, 1 misses in a row; 9 sent, 7 answered, 1 timed out, 4 retransmitted, 5 strays "
                 "dropped, 6 late answers dropped, 2 demotions, 0 demoted sends; endpoint connection down, 4 reconnects, 2 "
                 "connects failed",
                 "{\"via\":\"tcp 192.0.2.8:9600\",\"state\":\"ok\",\"demoted_ms_left\":0,\"misses_in_a_row\":1,"
                 "\"sent\":9,\"answered\":7,\"timed_out\":1,\"retransmitted\":4,\"strays_dropped\":5,\"late_dropped\":6,"
                 "\"demotions\":2,\"demoted_sends\":0,\"endpoint\":{\"state\":\"connection_down\",\"reconnects\":4,"
                 "\"connects_failed\":2}}"},
        // A state from a newer library is named by its number, never shown as ok.
        LinkCase{"UnknownStateWithoutAnEndpointRow", std::nullopt,
                 destinationRow("udp 127.0.0.1:9600", 1, 8, static_cast<ClkHealthState>(7)),
                 "udp 127.0.0.1:9600: unknown state 7, 0 misses in a row; 0 sent, 0 answered, 0 timed out, 0 "
                 "retransmitted, 0 strays dropped, 0 late answers dropped, 0 demotions, 0 demoted sends",
                 "{\"via\":\"udp 127.0.0.1:9600\",\"state\":\"unknown_7\",\"demoted_ms_left\":0,\"misses_in_a_row\":0,"
                 "\"sent\":0,\"answered\":0,\"timed_out\":0,\"retransmitted\":0,\"strays_dropped\":0,\"late_dropped\":0,"
                 "\"demotions\":0,\"demoted_sends\":0}"},
        // The endpoint's text is the library's: escaped for a terminal and for JSON.
        LinkCase{"EndpointTextFromOutsideIsEscaped", endpointRow("udp \x1b[2J\"x\""),
                 destinationRow("udp \x1b[2J\"x\"", 1, 8),
                 "udp \\x1b[2J\"x\": ok, 0 misses in a row; 0 sent, 0 answered, 0 timed out, 0 retransmitted, 0 strays "
                 "dropped, 0 late answers dropped, 0 demotions, 0 demoted sends; endpoint ok, 0 reconnects, 0 connects "
                 "failed",
                 "{\"via\":\"udp \\u001b[2J\\\"x\\\"\",\"state\":\"ok\",\"demoted_ms_left\":0,\"misses_in_a_row\":0,"
                 "\"sent\":0,\"answered\":0,\"timed_out\":0,\"retransmitted\":0,\"strays_dropped\":0,\"late_dropped\":0,"
                 "\"demotions\":0,\"demoted_sends\":0,\"endpoint\":{\"state\":\"ok\",\"reconnects\":0,"
                 "\"connects_failed\":0}}"}),
    [](const auto& p) { return std::string(p.param.name); });

// Each UnitID gets the row of its own address, with the endpoint listed before
// that row; the link's state never changes the host's own.
TEST(LinkHealth, EachUnitIdGetsTheRowOfItsAddressAndTheEndpointBeforeIt) {
  host::RunStatistics s;
  s.beginCycle();
  s.destination(1).address = "1.7.0";
  s.destination(2).address = "1.8.0";
  // UnitIDs 2 and 3 share an address, so both must get the same rows.
  s.destination(3).address = "1.8.0";  // a second UnitID for the same controller
  s.destination(4).address = "1.9.0";  // never reached the library: no row
  s.destination(5);                    // no address table entry
  s.record(2, host::Failure{}, 100);
  // Rows come in library order, each endpoint followed by its destinations. The row for network 2,
  // node 8 matches none of the addresses set above.
  std::vector<ClkEndpointDiagnostics> rows = {
      endpointRow("udp 127.0.0.1:9601"), destinationRow("udp 127.0.0.1:9601", 1, 7),
      endpointRow("tcp 127.0.0.1:9602", ClkHealthState::connectionDown, 2),
      destinationRow("tcp 127.0.0.1:9602", 1, 8, ClkHealthState::demoted),
      destinationRow("tcp 127.0.0.1:9602", 2, 8)};
  host::applyLinkHealth(s, rows);
  ASSERT_TRUE(s.destinations[1].link.has_value());
  // via is a char array, so it is compared as a C string.
  EXPECT_STREQ(s.destinations[1].link->destination.via, "udp 127.0.0.1:9601");
  ASSERT_TRUE(s.destinations[1].link->endpoint.has_value());
  EXPECT_EQ(s.destinations[1].link->endpoint->state, ClkHealthState::ok);
  // Both UnitIDs for 1.8.0 take the demoted row and the connectionDown endpoint listed just before
  // it, not the earlier endpoint.
  for (const std::uint8_t unit : {std::uint8_t{2}, std::uint8_t{3}}) {
    ASSERT_TRUE(s.destinations[unit].link.has_value()) << int{unit};
    EXPECT_EQ(s.destinations[unit].link->destination.state, ClkHealthState::demoted) << int{unit};
    ASSERT_TRUE(s.destinations[unit].link->endpoint.has_value()) << int{unit};
    EXPECT_EQ(s.destinations[unit].link->endpoint->state, ClkHealthState::connectionDown) << int{unit};
  }
  // A demoted link leaves the host's online state and good count as they were.
  EXPECT_EQ(s.destinations[2].state, host::DestinationState::online) << "the host's state is its own";
  EXPECT_EQ(s.destinations[2].good, 1u);
  // Unit 4 has an address but no matching row, and unit 5 has no address. Neither gets a link, and
  // unit 4's line ends without a link part.
  EXPECT_FALSE(s.destinations[4].link.has_value());
  EXPECT_FALSE(s.destinations[5].link.has_value());
  EXPECT_NE(host::formatDestinations(s).find("UnitID 4 (1.9.0): online, 0 request(s): 0 good, 0 erroneous, 0 timed "
                                             "out, 0 not sent, 0 skipped offline, 0 demoted\n"),
            std::string::npos)
      << host::formatDestinations(s);
}

// A library's text that fills its whole field without a NUL is cut at the field's end.
TEST(LinkHealth, EndpointTextWithoutItsNulEndsWithItsField) {
  host::RunStatistics s;
  s.destination(2).address = "1.8.0";
  // No beginCycle is needed: applyLinkHealth works on entries that destination(n) created. The
  // memset then overwrites every byte of via, the last one included, so no NUL remains.
  ClkEndpointDiagnostics row = destinationRow("", 1, 8);
  std::memset(row.via, 'v', sizeof row.via);
  host::applyLinkHealth(s, {row});
  // The text holds exactly sizeof row.via characters and reads no further than the field.
  EXPECT_NE(host::formatDestinations(s).find("; link via " + std::string(sizeof row.via, 'v') + ": ok, "),
            std::string::npos)
      << host::formatDestinations(s);
}

}  // namespace

// A run with scan classes: a line a class, and "classes" in JSON; a class of one cycle has no period yet.
TEST(RunStatistics, ShowEachScanClassWithItsCyclesOverrunsAndPeriod) {
  host::RunStatistics s;
  // Each ClassStatistics is built from its rate in ms, its cycles, its overruns and a histogram of
  // periods in µs.
  host::ClassStatistics fast{100, 300, 0, {}}, slow{5000, 6, 0, {}}, once{60000, 1, 0, {}};
  for (int k = 0; k < 296; ++k) fast.periodsUs.add(100000);
  // fast gets 299 periods. Rank 0.99 × 299 ≈ 296.01 passes the 296 samples at 100 ms, so p99 lands
  // on 112 ms. The p50 reads 100.350 ms because a quantile below the maximum comes from a bucket,
  // not the exact sample.
  for (int k = 0; k < 3; ++k) fast.periodsUs.add(112000);
  for (int k = 0; k < 5; ++k) slow.periodsUs.add(5000000);
  // slow has 5 periods, all 5000 ms. once has none, so its line and its JSON object leave out the
  // period.
  s.classes = {fast, slow, once};
  const std::string text = host::formatSummary(s, nullptr);
  EXPECT_NE(text.find("\nclass 100 ms: 300 cycle(s), 0 overrun(s); period p50 100.350 ms, p99 112.000 ms\n"
                      "class 5000 ms: 6 cycle(s), 0 overrun(s); period p50 5000.000 ms, p99 5000.000 ms\n"
                      "class 60000 ms: 1 cycle(s), 0 overrun(s)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(host::formatSummaryJson(s, nullptr)
                .find(",\"classes\":[{\"rate_ms\":100,\"cycles\":300,\"overruns\":0,\"period_ms\":{\"p50\":100.350,\"p99\":"
                      "112.000}},{\"rate_ms\":5000,\"cycles\":6,\"overruns\":0,\"period_ms\":{\"p50\":5000.000,\"p99\":"
                      "5000.000}},{\"rate_ms\":60000,\"cycles\":1,\"overruns\":0}]"),
            std::string::npos)
      << host::formatSummaryJson(s, nullptr);
  // A run without classes prints no class lines.
  EXPECT_EQ(host::formatSummary(host::RunStatistics{}, nullptr).find("class "), std::string::npos);
}
