#pragma once
// Gathering the words to read into blocks, one request each. The driver says
// whether an item may join (zCompare_yyy); keeping a block within one UnitID and
// one area, and within q_data values, is the host's part. So is keeping each
// tag's words in one block: words of one value taken from two requests could
// show a value the controller never held.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "interface/host_records.h"

namespace host {

// One word (or byte value) of a controller's area.
struct WordRef {
  std::uint8_t unitId = 0;
  std::uint8_t areaIndex = 0;
  std::uint16_t offset = 0;
  auto operator<=>(const WordRef&) const = default;
};

// The consecutive words of one value (a tag): all of them travel in one request.
struct WordSpan {
  WordRef first;
  std::uint32_t count = 1;
  bool operator==(const WordSpan&) const = default;
};

// One request: count consecutive words from first, and the spans it serves.
struct Block {
  WordRef first;
  std::uint32_t count = 0;
  std::vector<std::size_t> spans;  // indexes into the span list
  bool alone = false;              // one span read on its own: no other joins it
};

// A span that no block holds: more words than one request reads, or words the
// driver would not gather into one request.
inline constexpr std::size_t noBlock = std::numeric_limits<std::size_t>::max();

struct ReadPlan {
  std::vector<Block> blocks;
  std::vector<std::size_t> blockOf;  // blockOf[k]: the block of spans[k], or noBlock
  // Set by PlanCache, unique in the process: two plans of one version are the
  // same plan, so a copy of it is made again only when the version moves. 0: none.
  std::uint64_t version = 0;
};

// Which words a block may read that no tag asks for, to save requests: a
// request costs the same whatever it carries up to a frame, a word in it next
// to nothing. Such words lie between two tags of one UnitID and area, at most
// maxGap of them, within the words the areas table gives the area; a word a
// controller refused when read that way is never read so again. 0: none.
struct GapRule {
  std::uint32_t maxGap = 0;
  std::vector<WordSpan> refused;  // words read between tags that a controller refused
  bool operator==(const GapRule&) const = default;
};

// Reads through any gap one request holds beside the two tags around it: a
// gap word costs microseconds on the wire, a request milliseconds (README, "Performance").
inline constexpr std::uint32_t defaultMaxGap = 126;

// Asks the driver: may ia1 join the block that begins with ia0, given count?
using JoinQuery = std::function<bool(const ItemAddress& ia0, const ItemAddress& ia1, std::uint32_t count)>;

// ItemAddress of a word as the driver reads it; count is the number of values minus one.
ItemAddress itemAddressOf(const WordRef& word, std::uint8_t countByte = 0);

// Blocks of at most maxValues consecutive words that hold every span whole,
// sorted by UnitID, area and offset. A block is closed before a span that
// would not fit it; a word that two spans share across such a cut is read in
// both blocks. firstPass tells which rule the driver applies now: the count
// passed is the number of words gathered behind the first one in the first
// pass and the number gathered in the second, so that either rule asks for
// the next offset. A span whose alone flag is set gets a block of its own.
// Spans join through the words between them as gaps allows; the driver is
// asked for those words too.
ReadPlan planReadBlocks(const std::vector<WordSpan>& spans, const JoinQuery& mayJoin, bool firstPass,
                        std::uint32_t maxValues, const std::vector<bool>& alone = {}, const GapRule& gaps = {});

// What a plan costs a cycle: its requests, the words they read, and how many
// of those the spans use (the rest read through gaps and dropped).
struct PlanFigures {
  std::size_t requests = 0;
  std::uint64_t wordsRead = 0;
  std::uint64_t wordsUsed = 0;
};
PlanFigures planFigures(const ReadPlan& plan, const std::vector<WordSpan>& spans);
// The words of block that its spans use.
std::uint32_t wordsUsed(const Block& block, const std::vector<WordSpan>& spans);

// The plan of the latest spans, made again only when what it rests on
// changes: the spans, the driver's rule, the block size, the spans read
// alone, the gaps it may read. Planning asks the driver once a word; a steady
// cycle asks nothing.
class PlanCache {
 public:
  const ReadPlan& plan(const std::vector<WordSpan>& spans, const JoinQuery& mayJoin, bool firstPass,
                       std::uint32_t maxValues, const std::vector<bool>& alone, const GapRule& gaps = {});
  // The driver was opened afresh: its answers may differ.
  void forget() noexcept { valid_ = false; }
  // The version of the plan made last; 0 before the first.
  std::uint64_t version() const noexcept { return valid_ ? plan_.version : 0; }

 private:
  bool valid_ = false;
  std::vector<WordSpan> spans_;
  std::vector<bool> alone_;
  bool firstPass_ = false;
  std::uint32_t maxValues_ = 0;
  GapRule gaps_;
  ReadPlan plan_;
};

}  // namespace host
