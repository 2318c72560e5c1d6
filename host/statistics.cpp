#include "host/statistics.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <iterator>

#include "fins/fins_end_codes.h"
#include "host/address_book.h"
#include "text/text.h"

namespace host {
namespace {

std::string milliseconds(std::int64_t us) { return text::millisecondsText(static_cast<double>(us)); }

// Requests a cycle, the figure a cycle's time rests on: "24", or "24.1" when
// some cycles took more (the first one's writes).
std::string requestsACycle(const RunStatistics& s) {
  if (s.cycles == 0 || s.requests % s.cycles == 0) return std::to_string(s.cycles == 0 ? 0 : s.requests / s.cycles);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(s.requests) / static_cast<double>(s.cycles));
  return text;
}

struct CounterValue {
  std::uint32_t value;
  std::string_view words;
  std::string_view key;
};

// The back end's traffic and connection counters: "12 sent, 11 answered, ..."
// for a person, or "\"sent\":12,\"answered\":11,..." for JSON; empty when all are zero.
std::string backEndCounters(const ClkDiagnostics* d, bool json) {
  if (d == nullptr) return "";
#define CLK_COUNTER_VALUE(field, words, key) CounterValue{d->field, words, key},
  const CounterValue counters[] = {CLK_TRAFFIC_COUNTERS(CLK_COUNTER_VALUE) CLK_CONNECTION_COUNTERS(CLK_COUNTER_VALUE)};
#undef CLK_COUNTER_VALUE
  std::string text;
  std::uint32_t any = 0;
  for (const CounterValue& c : counters) {
    const std::string number = std::to_string(c.value);
    if (!text.empty()) text += json ? "," : ", ";
    text += json ? text::jsonString(c.key) + ":" + number : number + " " + std::string(c.words);
    any |= c.value;
  }
  return any != 0 ? text : "";
}

void countOutcome(const Failure& failure, std::uint64_t& good, std::uint64_t& erroneous, std::uint64_t& timedOut,
                  std::uint64_t& notSent) {
  switch (outcomeOf(failure.kind)) {
    case Outcome::good: ++good; break;
    case Outcome::erroneous: ++erroneous; break;
    case Outcome::timedOut: ++timedOut; break;
    case Outcome::notSent: ++notSent; break;
  }
}

// How the link library names a state of its health list: for a person, and for JSON.
struct HealthStateName {
  ClkHealthState state;
  std::string_view text;
  std::string_view key;
};
constexpr HealthStateName healthStateNames[] = {
    {ClkHealthState::ok, "ok", "ok"},
    {ClkHealthState::demoted, "demoted", "demoted"},
    {ClkHealthState::probing, "probing", "probing"},
    {ClkHealthState::connectionDown, "connection down", "connection_down"},
};

// The state's text for a person, or its key for JSON; a state this host does
// not know of (from a newer library) by its number.
std::string healthStateText(ClkHealthState state, bool key) {
  for (const HealthStateName& n : healthStateNames) {
    if (n.state == state) return std::string(key ? n.key : n.text);
  }
  return (key ? "unknown_" : "unknown state ") + std::to_string(static_cast<std::uint32_t>(state));
}

// The endpoint's text up to its NUL, never past the field.
std::string_view viaOf(const ClkEndpointDiagnostics& row) noexcept {
  const char* end = std::find(std::begin(row.via), std::end(row.via), '\0');
  return std::string_view(row.via, static_cast<std::size_t>(end - row.via));
}

std::uint32_t msLeft(const ClkEndpointDiagnostics& row) {
  return row.demotedMsLeft > 0 ? static_cast<std::uint32_t>(row.demotedMsLeft) : 0;
}

// "; link via udp 192.0.2.8:9600: demoted (9.5 s left), 2 misses in a row; 3 sent, ...; endpoint ok, 0 reconnects,
// 0 connects failed"
std::string linkText(const LinkHealth& link) {
  const ClkEndpointDiagnostics& d = link.destination;
  std::string out = "; link via " + text::escaped(viaOf(d)) + ": " + healthStateText(d.state, false);
  if (d.state == ClkHealthState::demoted) {
    char left[32];
    std::snprintf(left, sizeof left, " (%.1f s left)", static_cast<double>(msLeft(d)) / 1000.0);
    out += left;
  }
  return out + ", " + std::to_string(d.missesInARow) + " misses in a row; " + std::to_string(d.sent) + " sent, " +
         std::to_string(d.answered) + " answered, " + std::to_string(d.timedOut) + " timed out, " +
         std::to_string(d.retransmitted) + " retransmitted, " + std::to_string(d.straysDropped) +
         " strays dropped, " + std::to_string(d.lateDropped) + " late answers dropped, " +
         std::to_string(d.demotions) + " demotions, " + std::to_string(d.demotedSends) + " demoted sends" +
         (link.endpoint ? "; endpoint " + healthStateText(link.endpoint->state, false) + ", " +
                              std::to_string(link.endpoint->reconnects) + " reconnects, " +
                              std::to_string(link.endpoint->connectsFailed) + " connects failed"
                        : std::string());
}

// ,"link":{"via":...,"state":"demoted","demoted_ms_left":9500,...,"endpoint":{"state":"ok","reconnects":0,
// "connects_failed":0}}
std::string linkJson(const LinkHealth& link) {
  const ClkEndpointDiagnostics& d = link.destination;
  return ",\"link\":{\"via\":" + text::jsonString(viaOf(d)) + ",\"state\":" + text::jsonString(healthStateText(d.state, true)) +
         ",\"demoted_ms_left\":" + std::to_string(msLeft(d)) + ",\"misses_in_a_row\":" +
         std::to_string(d.missesInARow) + ",\"sent\":" + std::to_string(d.sent) + ",\"answered\":" +
         std::to_string(d.answered) + ",\"timed_out\":" + std::to_string(d.timedOut) + ",\"retransmitted\":" +
         std::to_string(d.retransmitted) + ",\"strays_dropped\":" + std::to_string(d.straysDropped) +
         ",\"late_dropped\":" + std::to_string(d.lateDropped) + ",\"demotions\":" + std::to_string(d.demotions) +
         ",\"demoted_sends\":" + std::to_string(d.demotedSends) +
         (link.endpoint ? ",\"endpoint\":{\"state\":" + text::jsonString(healthStateText(link.endpoint->state, true)) +
                              ",\"reconnects\":" + std::to_string(link.endpoint->reconnects) +
                              ",\"connects_failed\":" + std::to_string(link.endpoint->connectsFailed) + "}"
                        : std::string()) +
         "}";
}

std::string destinationLine(std::uint8_t unitId, const DestinationStatistics& d) {
  std::string out = "UnitID " + std::to_string(unitId) + " (" +
                    (d.address.empty() ? std::string("no address table entry") : d.address) + "): " +
                    std::string(stateName(d.state)) + ", " + std::to_string(d.requests) + " request(s): " +
                    std::to_string(d.good) + " good, " + std::to_string(d.erroneous) + " erroneous, " +
                    std::to_string(d.timedOut) + " timed out, " + std::to_string(d.notSent) + " not sent, " +
                    std::to_string(d.skippedOffline) + " skipped offline, " + std::to_string(d.refusedSends) +
                    " demoted";
  if (d.roundTrips.count() > 0) {
    out += "; round trip p50 " + milliseconds(d.roundTrips.quantile(0.5)) + " ms, p99 " +
           milliseconds(d.roundTrips.quantile(0.99)) + " ms";
  }
  std::string codes;
  for (const auto& [code, count] : d.endCodes) {
    codes += (codes.empty() ? "" : ", ") + std::to_string(count) + " of " + fins::describeEndCode(code);
  }
  if (!codes.empty()) out += "; end codes: " + codes;
  if (d.link) out += linkText(*d.link);
  return out + "\n";
}

std::string destinationJson(std::uint8_t unitId, const DestinationStatistics& d) {
  std::string out = "{\"unit\":" + std::to_string(unitId) + ",\"address\":" +
                    (d.address.empty() ? std::string("null") : text::jsonString(d.address)) + ",\"state\":" +
                    text::jsonString(stateName(d.state)) + ",\"requests\":" + std::to_string(d.requests) +
                    ",\"good\":" + std::to_string(d.good) + ",\"erroneous\":" + std::to_string(d.erroneous) +
                    ",\"timed_out\":" + std::to_string(d.timedOut) + ",\"not_sent\":" + std::to_string(d.notSent) +
                    ",\"skipped_offline\":" + std::to_string(d.skippedOffline) + ",\"refused_sends\":" +
                    std::to_string(d.refusedSends) + ",\"end_codes\":[";
  bool first = true;
  for (const auto& [code, count] : d.endCodes) {
    out += std::string(first ? "" : ",") + "{\"code\":" + text::jsonString(fins::codeDigits(code)) + ",\"name\":" +
           text::jsonString(fins::flaggedEndCodeName(code)) + ",\"count\":" +
           std::to_string(count) + "}";
    first = false;
  }
  out += "]";
  if (d.roundTrips.count() > 0) {
    out += ",\"round_trip_ms\":{\"p50\":" + milliseconds(d.roundTrips.quantile(0.5)) + ",\"p99\":" +
           milliseconds(d.roundTrips.quantile(0.99)) + "}";
  }
  if (d.link) out += linkJson(*d.link);
  return out + "}";
}

}  // namespace

std::string_view stateName(DestinationState state) noexcept {
  switch (state) {
    case DestinationState::offline: return "offline";
    case DestinationState::demoted: return "demoted";
    default: return "online";
  }
}

void RoundTripHistogram::add(std::int64_t us) noexcept {
  if (us < 0) us = 0;
  const auto v = static_cast<std::uint64_t>(us) + 1;
  // Octave from the highest bit, step from the next five bits below it.
  const int octave = static_cast<int>(std::bit_width(v)) - 1;
  const int shift = octave > 5 ? octave - 5 : 0;
  const auto step = static_cast<int>((v >> shift) & (stepsPerOctave - 1));
  const int index = std::min(octave, octaves - 1) * stepsPerOctave + step;
  ++buckets_[static_cast<std::size_t>(index)];
  min_ = count_ == 0 ? us : std::min(min_, us);
  max_ = count_ == 0 ? us : std::max(max_, us);
  sum_ += us;
  ++count_;
}

std::int64_t RoundTripHistogram::quantile(double fraction) const noexcept {
  if (count_ == 0) return 0;
  const auto wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(count_) + 0.999999);
  std::uint64_t seen = 0;
  for (std::size_t index = 0; index < buckets_.size(); ++index) {
    seen += buckets_[index];
    if (seen < wanted || buckets_[index] == 0) continue;
    const int octave = static_cast<int>(index) / stepsPerOctave;
    if (octave == octaves - 1) return max_;  // the last octave also holds everything larger
    const auto step = static_cast<std::uint64_t>(index % stepsPerOctave);
    const int shift = octave > 5 ? octave - 5 : 0;
    // The bucket's largest value (v = us + 1 was stored).
    const std::uint64_t top = octave < 5 ? (std::uint64_t{1} << octave) | step
                                         : (((std::uint64_t{1} << 5) | step) << shift) + ((std::uint64_t{1} << shift) - 1);
    return std::min(static_cast<std::int64_t>(top) - 1, max_);
  }
  return max_;
}

void ValueCounts::record(bool ok, bool withFlag) noexcept {
  if (!ok) ++erroneous;
  else if (withFlag) ++flagged;
  else ++good;
}

void RunStatistics::record(const Failure& failure, std::optional<std::int64_t> roundTripUs, bool nonFatalCpuError) {
  ++requests;
  countOutcome(failure, good, erroneous, timedOut, notSent);
  if (!failure.failed() && nonFatalCpuError) ++goodNonFatalCpuError;
  if (roundTripUs) roundTrips.add(*roundTripUs);
}

void RunStatistics::record(std::uint8_t unitId, const Failure& failure, std::optional<std::int64_t> roundTripUs,
                           bool nonFatalCpuError) {
  record(failure, roundTripUs, nonFatalCpuError);
  DestinationStatistics& d = destination(unitId);
  ++d.requests;
  countOutcome(failure, d.good, d.erroneous, d.timedOut, d.notSent);
  if (roundTripUs) d.roundTrips.add(*roundTripUs);
  if (failure.endCode) ++d.endCodes[*failure.endCode];
  if (isDemotion(failure)) {
    ++d.refusedSends;
    d.state = DestinationState::demoted;
  } else if (meansNoAnswer(failure)) {
    d.state = DestinationState::offline;
  }
}

void RunStatistics::recordSkippedOffline(std::uint8_t unitId) { ++destination(unitId).skippedOffline; }

void RunStatistics::beginCycle() {
  ++cycles;
  for (auto& [unit, d] : destinations) d.state = DestinationState::online;
}

void applyLinkHealth(RunStatistics& stats, const std::vector<ClkEndpointDiagnostics>& rows) {
  const ClkEndpointDiagnostics* endpoint = nullptr;
  for (const ClkEndpointDiagnostics& row : rows) {
    if (row.scope == ClkHealthScope::endpoint) endpoint = &row;
    if (row.scope != ClkHealthScope::destination) continue;
    const std::string address = addressText(row.network, row.node, row.unit);
    for (auto& [unit, d] : stats.destinations) {
      if (d.address != address) continue;
      d.link = LinkHealth{row, std::nullopt};
      if (endpoint != nullptr) d.link->endpoint = *endpoint;
    }
  }
}

std::string formatSummary(const RunStatistics& s, const ClkDiagnostics* channel) {
  std::string out = "summary: " + std::to_string(s.cycles) + " cycle(s), " + std::to_string(s.requests) +
                    " request(s): " + std::to_string(s.good) + " good" +
                    (s.goodNonFatalCpuError > 0 ? " (" + std::to_string(s.goodNonFatalCpuError) + " with a " +
                                                      std::string(nonFatalCpuErrorText) + ")"
                                                : std::string()) +
                    ", " + std::to_string(s.erroneous) +
                    " erroneous, " + std::to_string(s.timedOut) + " timed out, " + std::to_string(s.notSent) +
                    " not sent; " + requestsACycle(s) + " request(s) a cycle\n";
  if (s.values.total() > 0) {
    out += "values: " + std::to_string(s.values.good) + " good, " + std::to_string(s.values.flagged) + " flagged (" +
           std::string(nonFatalCpuErrorText) + "), " + std::to_string(s.values.erroneous) + " erroneous\n";
  }
  const RoundTripHistogram& rt = s.roundTrips;
  if (rt.count() > 0) {
    out += "round trip: min " + milliseconds(rt.min()) + " ms, mean " + text::millisecondsText(rt.mean()) + " ms, p99 " +
           milliseconds(rt.quantile(0.99)) + " ms, max " + milliseconds(rt.max()) + " ms\n";
  }
  if (const std::string counters = backEndCounters(channel, false); !counters.empty()) {
    out += "back end: " + counters + "\n";
  }
  for (const ClassStatistics& c : s.classes) out += formatClass(c) + "\n";
  return out + formatDestinations(s);
}

std::string formatClass(const ClassStatistics& c) {
  std::string out = "class " + std::to_string(c.rateMs) + " ms: " + std::to_string(c.cycles) + " cycle(s), " +
                    std::to_string(c.overruns) + " overrun(s)";
  if (c.periodsUs.count() > 0) {
    out += "; period p50 " + milliseconds(c.periodsUs.quantile(0.5)) + " ms, p99 " +
           milliseconds(c.periodsUs.quantile(0.99)) + " ms";
  }
  return out;
}

std::string classJson(const ClassStatistics& c) {
  std::string out = "{\"rate_ms\":" + std::to_string(c.rateMs) + ",\"cycles\":" + std::to_string(c.cycles) +
                    ",\"overruns\":" + std::to_string(c.overruns);
  if (c.periodsUs.count() > 0) {
    out += ",\"period_ms\":{\"p50\":" + milliseconds(c.periodsUs.quantile(0.5)) + ",\"p99\":" +
           milliseconds(c.periodsUs.quantile(0.99)) + "}";
  }
  return out + "}";
}

std::string formatClassesJson(const std::vector<ClassStatistics>& classes) {
  std::string out = "[";
  for (std::size_t k = 0; k < classes.size(); ++k) out += (k == 0 ? "" : ",") + classJson(classes[k]);
  return out + "]";
}

std::string formatDestinations(const RunStatistics& s) {
  std::string out;
  for (const auto& [unit, d] : s.destinations) out += destinationLine(unit, d);
  return out;
}

std::string formatSummaryJson(const RunStatistics& s, const ClkDiagnostics* channel) {
  const RoundTripHistogram& rt = s.roundTrips;
  std::string out = "{\"summary\":{\"cycles\":" + std::to_string(s.cycles) + ",\"requests\":" +
                    std::to_string(s.requests) + ",\"requests_a_cycle\":" + requestsACycle(s) + ",\"good\":" +
                    std::to_string(s.good) + ",\"erroneous\":" + std::to_string(s.erroneous) + ",\"timed_out\":" +
                    std::to_string(s.timedOut) + ",\"not_sent\":" + std::to_string(s.notSent) + ",\"good_non_fatal_cpu_error\":" +
                    std::to_string(s.goodNonFatalCpuError);
  if (s.values.total() > 0) {
    out += ",\"values\":{\"good\":" + std::to_string(s.values.good) + ",\"flagged\":" + std::to_string(s.values.flagged) +
           ",\"erroneous\":" + std::to_string(s.values.erroneous) + "}";
  }
  if (rt.count() > 0) {
    out += ",\"round_trip_ms\":{\"min\":" + milliseconds(rt.min()) + ",\"mean\":" + text::millisecondsText(rt.mean()) +
           ",\"p99\":" + milliseconds(rt.quantile(0.99)) + ",\"max\":" + milliseconds(rt.max()) + "}";
  }
  if (const std::string counters = backEndCounters(channel, true); !counters.empty()) {
    out += ",\"back_end\":{" + counters + "}";
  }
  if (!s.classes.empty()) out += ",\"classes\":" + formatClassesJson(s.classes);
  if (!s.destinations.empty()) {
    out += ",\"destinations\":[";
    for (const auto& [unit, d] : s.destinations) {
      out += (unit == s.destinations.begin()->first ? "" : ",") + destinationJson(unit, d);
    }
    out += "]";
  }
  return out + "}}\n";
}

}  // namespace host
