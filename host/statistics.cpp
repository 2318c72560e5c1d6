#include "host/statistics.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace host {
namespace {

std::string milliseconds(std::int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(us) / 1000.0);
  return text;
}

std::string millisecondsOf(double us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", us / 1000.0);
  return text;
}

bool hasCounters(const ClkDiagnostics* d) {
  return d != nullptr && (d->sent | d->answered | d->timedOut | d->retransmitted | d->straysDropped |
                          d->lateDropped | d->reconnects) != 0;
}

}  // namespace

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
  switch (outcomeOf(failure.kind)) {
    case Outcome::good:
      ++good;
      if (nonFatalCpuError) ++goodNonFatalCpuError;
      break;
    case Outcome::erroneous: ++erroneous; break;
    case Outcome::timedOut: ++timedOut; break;
    case Outcome::notSent: ++notSent; break;
  }
  if (roundTripUs) roundTrips.add(*roundTripUs);
}

std::string formatSummary(const RunStatistics& s, const ClkDiagnostics* channel) {
  std::string out = "summary: " + std::to_string(s.cycles) + " cycle(s), " + std::to_string(s.requests) +
                    " request(s): " + std::to_string(s.good) + " good" +
                    (s.goodNonFatalCpuError > 0 ? " (" + std::to_string(s.goodNonFatalCpuError) + " with a " +
                                                      std::string(nonFatalCpuErrorText) + ")"
                                                : std::string()) +
                    ", " + std::to_string(s.erroneous) +
                    " erroneous, " + std::to_string(s.timedOut) + " timed out, " + std::to_string(s.notSent) +
                    " not sent\n";
  if (s.values.total() > 0) {
    out += "values: " + std::to_string(s.values.good) + " good, " + std::to_string(s.values.flagged) + " flagged (" +
           std::string(nonFatalCpuErrorText) + "), " + std::to_string(s.values.erroneous) + " erroneous\n";
  }
  const RoundTripHistogram& rt = s.roundTrips;
  if (rt.count() > 0) {
    out += "round trip: min " + milliseconds(rt.min()) + " ms, mean " + millisecondsOf(rt.mean()) + " ms, p99 " +
           milliseconds(rt.quantile(0.99)) + " ms, max " + milliseconds(rt.max()) + " ms\n";
  }
  if (hasCounters(channel)) {
    const ClkDiagnostics& d = *channel;
    out += "back end: " + std::to_string(d.sent) + " sent, " + std::to_string(d.answered) + " answered, " +
           std::to_string(d.timedOut) + " timed out, " + std::to_string(d.retransmitted) + " retransmitted, " +
           std::to_string(d.straysDropped) + " strays dropped, " + std::to_string(d.lateDropped) +
           " late answers dropped, " + std::to_string(d.reconnects) + " reconnects\n";
  }
  return out;
}

std::string formatSummaryJson(const RunStatistics& s, const ClkDiagnostics* channel) {
  const RoundTripHistogram& rt = s.roundTrips;
  std::string out = "{\"summary\":{\"cycles\":" + std::to_string(s.cycles) + ",\"requests\":" +
                    std::to_string(s.requests) + ",\"good\":" + std::to_string(s.good) + ",\"erroneous\":" +
                    std::to_string(s.erroneous) + ",\"timed_out\":" + std::to_string(s.timedOut) + ",\"not_sent\":" +
                    std::to_string(s.notSent) + ",\"good_non_fatal_cpu_error\":" +
                    std::to_string(s.goodNonFatalCpuError);
  if (s.values.total() > 0) {
    out += ",\"values\":{\"good\":" + std::to_string(s.values.good) + ",\"flagged\":" + std::to_string(s.values.flagged) +
           ",\"erroneous\":" + std::to_string(s.values.erroneous) + "}";
  }
  if (rt.count() > 0) {
    out += ",\"round_trip_ms\":{\"min\":" + milliseconds(rt.min()) + ",\"mean\":" + millisecondsOf(rt.mean()) +
           ",\"p99\":" + milliseconds(rt.quantile(0.99)) + ",\"max\":" + milliseconds(rt.max()) + "}";
  }
  if (hasCounters(channel)) {
    const ClkDiagnostics& d = *channel;
    out += ",\"back_end\":{\"sent\":" + std::to_string(d.sent) + ",\"answered\":" + std::to_string(d.answered) +
           ",\"timed_out\":" + std::to_string(d.timedOut) + ",\"retransmitted\":" + std::to_string(d.retransmitted) +
           ",\"strays_dropped\":" + std::to_string(d.straysDropped) + ",\"late_dropped\":" +
           std::to_string(d.lateDropped) + ",\"reconnects\":" + std::to_string(d.reconnects) + "}";
  }
  return out + "}}\n";
}

}  // namespace host
