#pragma once
// One finding of clkhost --check: how serious it is, the file and line it is
// about, and a sentence, shown as "omron_clk_addr_tab:3: warning: ...".

#include <cstdint>
#include <string>

namespace host {

enum class Severity : std::uint8_t { ok, note, warning, error };

struct Finding {
  Severity severity = Severity::ok;
  std::string file;  // the file it is about, as the person names it; empty: none
  int line = 0;      // 0: the whole file
  std::string text;
};

// "file:line: severity: text" and a line end; the parts that are empty left out.
std::string formatFinding(const Finding& finding);

}  // namespace host
