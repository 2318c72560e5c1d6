#pragma once
// Counts of a run's requests by outcome and their round-trip times, in a
// fixed amount of memory however long the run lasts.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clk/api/clk_diagnostics.h"
#include "host/failure.h"

namespace host {

// Round trips in buckets of about 3 % width: 32 steps per power of two of
// microseconds, so that the 99th percentile is known without keeping samples.
class RoundTripHistogram {
 public:
  void add(std::int64_t us) noexcept;
  std::uint64_t count() const noexcept { return count_; }
  std::int64_t min() const noexcept { return min_; }
  std::int64_t max() const noexcept { return max_; }
  double mean() const noexcept { return count_ == 0 ? 0.0 : static_cast<double>(sum_) / static_cast<double>(count_); }
  // The upper edge of the bucket that holds the given fraction of samples, at most max().
  std::int64_t quantile(double fraction) const noexcept;

 private:
  static constexpr int stepsPerOctave = 32;
  static constexpr int octaves = 40;
  std::array<std::uint64_t, stepsPerOctave * octaves> buckets_{};
  std::uint64_t count_ = 0;
  std::int64_t sum_ = 0;
  std::int64_t min_ = 0;
  std::int64_t max_ = 0;
};

// How a UnitID fared in the latest cycle that addressed it.
enum class DestinationState : std::uint8_t {
  online,   // nothing told otherwise
  offline,  // it did not answer: the rest of its requests in the cycle were skipped
  demoted,  // the link library skipped it for not answering its last requests
};
std::string_view stateName(DestinationState state) noexcept;

// The link library's own view of a UnitID: the row of its destination in the
// library's health list, and the row of the endpoint that serves it. Shown
// beside the host's state, never used to judge a request or a value.
struct LinkHealth {
  ClkEndpointDiagnostics destination{};
  std::optional<ClkEndpointDiagnostics> endpoint;  // none when the list named no endpoint before the destination
};

// The health of one UnitID over the run.
struct DestinationStatistics {
  std::string address;  // "1.7.0" from the address table; empty when it has no entry
  std::uint64_t requests = 0;
  std::uint64_t good = 0;
  std::uint64_t erroneous = 0;
  std::uint64_t timedOut = 0;
  std::uint64_t notSent = 0;
  std::uint64_t skippedOffline = 0;  // not sent: the UnitID had not answered earlier in the cycle
  std::uint64_t refusedSends = 0;    // sends the link library refused as demoted (not its demotions)
  std::map<std::uint16_t, std::uint64_t> endCodes;  // error end codes as received, flag bits included
  RoundTripHistogram roundTrips;
  DestinationState state = DestinationState::online;
  std::optional<LinkHealth> link;  // when the link library's health list has a row for its address
};

// The values a run showed, each tag once a cycle: good, good but flagged
// (a reply's non-fatal CPU unit error), or erroneous (shown as an error).
struct ValueCounts {
  std::uint64_t good = 0;
  std::uint64_t flagged = 0;
  std::uint64_t erroneous = 0;

  void record(bool ok, bool flagged) noexcept;
  ValueCounts& operator+=(const ValueCounts& more) noexcept {
    good += more.good, flagged += more.flagged, erroneous += more.erroneous;
    return *this;
  }
  std::uint64_t total() const noexcept { return good + flagged + erroneous; }
};

// How one scan class (the tags of one rate) kept its period over the run.
struct ClassStatistics {
  std::int64_t rateMs = 0;
  std::uint64_t cycles = 0;
  std::uint64_t overruns = 0;     // cycles not done by the time the next one was due
  RoundTripHistogram periodsUs;   // from the start of one cycle to the start of the next
};

struct RunStatistics {
  std::uint64_t cycles = 0;
  std::uint64_t requests = 0;
  std::uint64_t good = 0;
  std::uint64_t erroneous = 0;
  std::uint64_t timedOut = 0;
  std::uint64_t notSent = 0;
  // Good requests whose reply flagged a non-fatal CPU unit error (end code 00 40).
  std::uint64_t goodNonFatalCpuError = 0;
  RoundTripHistogram roundTrips;  // requests that got a reply
  std::map<std::uint8_t, DestinationStatistics> destinations;  // by UnitID
  ValueCounts values;             // as the host counted them, when it did
  std::vector<ClassStatistics> classes;  // by rate, fastest first; none when every tag is read every --interval

  void record(const Failure& failure, std::optional<std::int64_t> roundTripUs, bool nonFatalCpuError = false);
  // The same, counted for the UnitID too.
  void record(std::uint8_t unitId, const Failure& failure, std::optional<std::int64_t> roundTripUs,
              bool nonFatalCpuError = false);
  // A request skipped because its UnitID did not answer earlier in the cycle.
  void recordSkippedOffline(std::uint8_t unitId);
  // A new cycle: every UnitID is online until it fails to answer.
  void beginCycle();
  DestinationStatistics& destination(std::uint8_t unitId) { return destinations[unitId]; }
};

// Gives each UnitID the row of the link library's health list whose
// destination is the UnitID's address, with the endpoint row before it. The
// rows as the library lists them: each endpoint, then its destinations.
void applyLinkHealth(RunStatistics& stats, const std::vector<ClkEndpointDiagnostics>& rows);

// The summary lines a person reads at the end of a run; the back end's
// counters (sent, answered, timed out, ...) when the link library's channel has any.
std::string formatSummary(const RunStatistics& stats, const ClkDiagnostics* channel);
// One line a UnitID: its state, its requests by outcome, its end codes, its
// round trips, and the link library's view of it when there is one.
std::string formatDestinations(const RunStatistics& stats);
// A scan class's line: "class 100 ms: 300 cycle(s), 2 overrun(s); period p50 100.350 ms, p99 112.000 ms".
std::string formatClass(const ClassStatistics& c);
// One JSON object a scan class, [{"rate_ms":100,"cycles":300,"overruns":2,"period_ms":{"p50":100,"p99":112}}];
// period_ms only once a class ran two cycles.
std::string classJson(const ClassStatistics& c);
std::string formatClassesJson(const std::vector<ClassStatistics>& classes);
// The same as one JSON object, {"summary":{...}}.
std::string formatSummaryJson(const RunStatistics& stats, const ClkDiagnostics* channel);

}  // namespace host
