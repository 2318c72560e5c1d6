#pragma once
// omron_clk_addr_tab as the media library will read it, line by line, so that
// a person learns before a run which lines it skips and why. The decision
// whether a line is an entry is the media library's own (parseAddrTableLine);
// only the explanation of a skipped line is made here.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/finding.h"
#include "media/addr_table.h"

namespace host {

struct AddrTableFile {
  bool opened = false;
  std::map<std::uint8_t, quellon::ClkAddress> entries;  // as the media library will hold them
  std::map<std::uint8_t, int> lineOf;                   // the line each entry comes from
  std::vector<Finding> findings;                        // skipped lines, and no entry for UnitID 0
};

// The table a text gives, read as the media library reads the file: a line
// ends at a line feed, one carriage return before it is dropped, ";" starts a
// comment, the first entry of a UnitID wins, a last line without a line feed is not used.
AddrTableFile readAddrTableText(const std::string& text, const std::string& fileName);
// The same for the file at path; an error finding when it cannot be read.
AddrTableFile readAddrTableFile(const std::string& path, const std::string& fileName);

// Why the media library skips a line (no comment, no line end): empty exactly
// when the line is an entry.
std::string whyNoEntry(std::string_view line);

// 1.7.0
std::string addressText(const quellon::ClkAddress& address);

// Why StartMedia failed in the host folder: a missing address table, no entry
// for UnitID 0 (and the line that was skipped), clk_lib.conf (whose fault the
// link library tells itself), or else ClkOpen.
std::string mediaStartCause(const std::string& folder);

}  // namespace host
