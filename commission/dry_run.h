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

// --dry-run: the first cycle's requests as the driver builds them, none sent:
// the media library is never loaded, so no session is opened and nothing can
// go out. The exit code: 1 when the driver refused a request.
int runDryRun(const host::PollSettings& settings, const std::vector<tags::Tag>& tags);

}  // namespace commission
