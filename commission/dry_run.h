#pragma once
// What a dry run shows: each request of the first cycle as the driver built
// it and would hand it to the media library, where it would go, what it asks
// for, and the tags it serves. Nothing is sent.

#include <cstdint>
#include <string>
#include <vector>

#include "host/addr_table_check.h"
#include "host/poller.h"
#include "tags/items_file.h"

namespace commission {

// The requests of a cycle run with HostSession::startDryRun (built[k] the
// frame of report.requests[k]), and a closing line that counts them; table
// gives each UnitID's address.
std::string formatDryRun(const std::vector<tags::Tag>& tags, const host::CycleReport& report,
                         const std::vector<host::BuiltRequest>& built, const host::AddrTableFile& table);

// What a cycle after the first costs: the reads by the plan and the writes
// made in every cycle.
struct DryRunPlan {
  host::PlanFigures reads;
  std::size_t tagsRead = 0;
  std::size_t writes = 0;  // write requests a cycle, with a bit's read of its word
  std::uint32_t maxGap = 0;
};
// The plan of a later cycle of settings, from the driver of session (started for a dry run).
DryRunPlan steadyReadPlan(host::HostSession& session, const std::vector<tags::Tag>& tags,
                          const host::PollSettings& settings, std::uint32_t maxGap);
// "plan: a cycle after the first takes N request(s): ..."
std::string formatDryRunPlan(const DryRunPlan& plan);

// What one scan class asks of the link: its plan a cycle, and the link
// time that takes a second, reckoned as requests a cycle times
// assumedRequestMs, the cycles a second times that.
struct ClassLinkTime {
  std::int64_t rateMs = 0;
  std::size_t requestsACycle = 0;
  double requestsASecond = 0;
  double linkMsASecond = 0;
};
// A request's cost on the link as a dry run reckons it: nothing is sent, so
// no round trip is known; a run's summary gives the real one.
inline constexpr double assumedRequestMs = 20.0;
ClassLinkTime classLinkTime(std::int64_t rateMs, const DryRunPlan& plan);
// "link: class 100 ms: 1 request(s) a cycle, 10 a second, 200 ms of link time a second" a class, then the sum
// against the 1000 ms a second has.
std::string formatLinkTime(const std::vector<ClassLinkTime>& classes);

// --dry-run: the first cycle's requests as the driver builds them, none sent:
// the media library is never loaded, so no session is opened and nothing can
// go out; then what a later cycle costs. With scan classes, the same for each
// class, then the link time they need a second. The exit code: 1 when the driver refused a request.
int runDryRun(const host::PollSettings& settings, std::uint32_t maxGap, const std::vector<tags::Tag>& tags,
              long intervalMs);

}  // namespace commission
