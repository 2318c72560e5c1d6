#pragma once
// clkhost --check: a host folder judged before anything is sent. The items
// file, omron_clk_addr_tab and clk_lib.conf are read with the readers the
// host, the media library and our stand-in link library use themselves;
// "_logger" with the libraries' own readers; then each UnitID the tags use
// gets a harmless one-word read of every area its tags use (the word of the
// area's first tag), as a run reads them: an area the controller refuses is an
// error naming the tags a run would fail, and what the refusal tells.
// One line a finding, with file and line; exit 0 all well, 1 warnings, 2 errors.

#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <vector>

#include "clk/clk_config.h"
#include "host/addr_table_check.h"
#include "host/finding.h"
#include "tags/items_file.h"

namespace commission {

inline constexpr int checkAllWell = 0;
inline constexpr int checkWarnings = 1;
inline constexpr int checkErrors = 2;

// The exit code the findings give: 2 with an error, 1 with a warning, else 0.
int checkExitCode(const std::vector<host::Finding>& findings);

// The tags: the items file's bad lines, the UnitIDs without an address, and
// each tag that writes (a note: a run writes it before its first read).
std::vector<host::Finding> checkItems(const std::string& fileName, const tags::ItemsFile& items, const host::AddrTableFile& table);

// clk_lib.conf as the stand-in reads it: its error or warning, which back end
// answers, injected faults, and for the bridge each used UnitID without a route.
std::vector<host::Finding> checkClkConfig(const clk::ConfigResult& config, const host::AddrTableFile& table,
                                    const std::set<std::uint8_t>& usedUnits);

// What "_logger" makes both libraries do; config is null when there is none.
// folder is where it was looked for and where the logs go.
std::vector<host::Finding> checkLogger(std::istream* config, const std::string& folder);

// Runs every check for the items file, writes the findings and a closing
// count to standard output, and gives the exit code.
int runCheck(const std::string& itemsFile);

}  // namespace commission
