#pragma once
// What a dry run shows: each request of the first cycle as the driver built
// it and would hand it to the media library, where it would go, what it asks
// for, and the tags it serves. Nothing is sent.

#include <string>
#include <vector>

#include "host/addr_table_check.h"
#include "host/items_file.h"
#include "host/poller.h"

namespace host {

// The requests of a cycle run with HostSession::startDryRun (built[k] the
// frame of report.requests[k]), and a closing line that counts them; table
// gives each UnitID's address.
std::string formatDryRun(const std::vector<Tag>& tags, const CycleReport& report,
                         const std::vector<BuiltRequest>& built, const AddrTableFile& table);

}  // namespace host
