#pragma once
// What a dry run shows: each request of the first cycle as the driver built
// it and would hand it to the media library, where it would go, what it asks
// for, and the tags it serves. Nothing is sent.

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

// --dry-run: the first cycle's requests as the driver builds them, none sent:
// the media library is never loaded, so no session is opened and nothing can
// go out; then what a later cycle costs. The exit code: 1 when the driver refused a request.
int runDryRun(const host::PollSettings& settings, std::uint32_t maxGap, const std::vector<tags::Tag>& tags);

}  // namespace commission
