#pragma once
// finsim's memory files (--load, --save): one line per run of values,
//
//   NODE ADDRESS [FORMAT [ORDER]] VALUE...    e.g.  1.7 D100 1500 1501 0x05DF
//                                                   1.7 D20 f32 0.42
//                                                   1.7 CIO10.03 1
//
// NODE is network.node; ADDRESS as finsim/memory_target.h reads it; FORMAT and
// ORDER as clkhost's items file writes them (u16, the default, s16 hex bcd
// u32 s32 f32 textN; lh or hl), each value taking the format's words one after
// the other (a word also takes -32768 to -1; text: one word without blanks); a
// bit address takes one value, 0 or 1. '#' starts a comment. Every line, the
// last one too, ends with a line end: a last line without one is refused, as
// the mark of a file cut short. A saved file lists every non-zero value of
// every controller in the address language, 16 words a line at most; loading
// it into a fresh finsim gives the same memory.

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "finsim/fins_server.h"

namespace finsim {

// Writes the file's values into the server's controllers (making them as
// needed); false, with "FILE:LINE: reason" in error, at the first bad line.
bool loadMemoryFile(std::istream& in, std::string_view fileName, FinsServer& server, std::string& error);

void saveMemoryFile(const FinsServer& server, std::ostream& out);

// "network.node" as NODE is written.
std::string nodeText(NodeAddress node);

}  // namespace finsim
