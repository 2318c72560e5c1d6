#include "host/block_plan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <type_traits>

#include "driver/area_table.h"
#include "tags/areas.h"
#include "wire/bytes.h"

namespace host {
namespace {

// The first word address beyond a span.
std::uint32_t endOf(const WordSpan& span) { return std::uint32_t{span.first.offset} + span.count; }

bool sameTarget(const WordRef& a, const WordRef& b) { return a.unitId == b.unitId && a.areaIndex == b.areaIndex; }

// Whether the words [from, to) of target may be read between two tags: few
// enough, all words the area has, none a controller refused read so.
bool mayReadGap(const WordRef& target, std::uint32_t from, std::uint32_t to, const GapRule& gaps) {
  if (to - from > gaps.maxGap || target.areaIndex >= tarvik::areaTable.size() ||
      to > tags::rowWordCount(target.areaIndex)) {
    return false;
  }
  return std::none_of(gaps.refused.begin(), gaps.refused.end(), [&](const WordSpan& r) {
    return sameTarget(r.first, target) && r.first.offset < to && endOf(r) > from;
  });
}

// Grows block over span's words, asking the driver for each word it adds
// (those of a gap before the span too); false, the block unchanged, when that
// would pass maxValues, read a gap gaps does not allow, or the driver refuses a word.
bool extend(Block& block, const WordSpan& span, const JoinQuery& mayJoin, bool firstPass, std::uint32_t maxValues,
            const GapRule& gaps) {
  const std::uint32_t start = block.first.offset;
  const std::uint32_t blockEnd = start + block.count;
  const std::uint32_t end = std::max(blockEnd, endOf(span));
  if (block.alone || !sameTarget(block.first, span.first) || span.first.offset < start || end - start > maxValues) {
    return false;
  }
  if (span.first.offset > blockEnd && !mayReadGap(block.first, blockEnd, span.first.offset, gaps)) return false;
  const ItemAddress ia0 = itemAddressOf(block.first);
  for (std::uint32_t gathered = block.count; gathered < end - start; ++gathered) {
    const WordRef next{block.first.unitId, block.first.areaIndex, static_cast<std::uint16_t>(start + gathered)};
    if (!mayJoin(ia0, itemAddressOf(next), firstPass ? gathered - 1 : gathered)) return false;
  }
  block.count = end - start;
  return true;
}

// Spans are plain bytes without padding: equal spans have equal bytes, and one compare of them all is quick.
static_assert(std::has_unique_object_representations_v<WordSpan>);
bool sameSpans(const std::vector<WordSpan>& a, const std::vector<WordSpan>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(WordSpan)) == 0);
}

}  // namespace

ItemAddress itemAddressOf(const WordRef& word, std::uint8_t countByte) {
  ItemAddress ia{};
  ia.c[records::unitIdByte] = word.unitId;
  ia.c[records::areaIndexByte] = word.areaIndex;
  wire::storeLE16(&ia.c[records::offsetLowByte], word.offset);
  ia.c[records::debugByte] = 0;
  ia.c[records::countByte] = countByte;
  return ia;
}

ReadPlan planReadBlocks(const std::vector<WordSpan>& spans, const JoinQuery& mayJoin, bool firstPass,
                        std::uint32_t maxValues, const std::vector<bool>& alone, const GapRule& gaps) {
  std::vector<std::size_t> order(spans.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return spans[a].first != spans[b].first ? spans[a].first < spans[b].first : spans[a].count < spans[b].count;
  });
  ReadPlan plan;
  plan.blockOf.assign(spans.size(), noBlock);
  for (std::size_t k : order) {
    const WordSpan& span = spans[k];
    if (span.count == 0 || span.count > maxValues || endOf(span) > 0x10000u) continue;
    const bool readAlone = k < alone.size() && alone[k];
    if (readAlone || plan.blocks.empty() || !extend(plan.blocks.back(), span, mayJoin, firstPass, maxValues, gaps)) {
      // Close the open block before a span that would not fit it whole.
      Block fresh{span.first, 1, {}};
      if (!extend(fresh, span, mayJoin, firstPass, maxValues, gaps)) continue;
      fresh.alone = readAlone;
      plan.blocks.push_back(std::move(fresh));
    }
    plan.blocks.back().spans.push_back(k);
    plan.blockOf[k] = plan.blocks.size() - 1;
  }
  return plan;
}

std::uint32_t wordsUsed(const Block& block, const std::vector<WordSpan>& spans) {
  // The spans of a block are in the order of their first words: count each word once.
  std::uint32_t used = 0, reached = block.first.offset;
  for (std::size_t k : block.spans) {
    const std::uint32_t from = std::max<std::uint32_t>(spans[k].first.offset, reached);
    const std::uint32_t to = endOf(spans[k]);
    if (to > from) used += to - from;
    reached = std::max(reached, to);
  }
  return used;
}

PlanFigures planFigures(const ReadPlan& plan, const std::vector<WordSpan>& spans) {
  PlanFigures figures;
  figures.requests = plan.blocks.size();
  for (const Block& block : plan.blocks) {
    figures.wordsRead += block.count;
    figures.wordsUsed += wordsUsed(block, spans);
  }
  return figures;
}

const ReadPlan& PlanCache::plan(const std::vector<WordSpan>& spans, const JoinQuery& mayJoin, bool firstPass,
                                std::uint32_t maxValues, const std::vector<bool>& alone, const GapRule& gaps) {
  if (valid_ && firstPass == firstPass_ && maxValues == maxValues_ && sameSpans(spans, spans_) && alone == alone_ &&
      gaps == gaps_) {
    return plan_;
  }
  static std::atomic<std::uint64_t> lastVersion{0};
  plan_ = planReadBlocks(spans, mayJoin, firstPass, maxValues, alone, gaps);
  plan_.version = lastVersion.fetch_add(1, std::memory_order_relaxed) + 1;
  spans_ = spans;
  alone_ = alone;
  gaps_ = gaps;
  firstPass_ = firstPass;
  maxValues_ = maxValues;
  valid_ = true;
  return plan_;
}

}  // namespace host
