#pragma once
// finsim's memory files (--load, --save): one line per run of values,
//
//   NODE AREA ADDRESS VALUE...      e.g.  1.7 D 100 1500 1501 0x05DF
//
// NODE is network.node, AREA and ADDRESS as in sim/memory_target.h, values
// decimal or 0x hexadecimal. '#' starts a comment. Every line, the last one
// too, ends with a line end: a last line without one is refused, as the mark
// of a file cut short. A saved file lists every non-zero value of every
// controller, under memory names, 16 values a line at most; loading it into a
// fresh finsim gives the same memory.

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "sim/fins_server.h"

namespace sim {

// Writes the file's values into the server's controllers (making them as
// needed); false, with "FILE:LINE: reason" in error, at the first bad line.
bool loadMemoryFile(std::istream& in, std::string_view fileName, FinsServer& server, std::string& error);

void saveMemoryFile(const FinsServer& server, std::ostream& out);

// "network.node" as NODE is written.
std::string nodeText(NodeAddress node);

}  // namespace sim
