#include "host/block_plan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <type_traits>

#include "wire/bytes.h"

namespace host {
namespace {

// The first word address beyond a span.
std::uint32_t endOf(const WordSpan& span) { return std::uint32_t{span.first.offset} + span.count; }

bool sameTarget(const WordRef& a, const WordRef& b) { return a.unitId == b.unitId && a.areaIndex == b.areaIndex; }

// Grows block over span's words, asking the driver for each word it adds;
// false, the block unchanged, when that would pass maxValues, leave a gap (one
// request reads consecutive words) or the driver refuses a word.
bool extend(Block& block, const WordSpan& span, const JoinQuery& mayJoin, bool firstPass, std::uint32_t maxValues) {
  const std::uint32_t start = block.first.offset;
  const std::uint32_t end = std::max(start + block.count, endOf(span));
  if (block.alone || !sameTarget(block.first, span.first) || span.first.offset < start || span.first.offset > start + block.count ||
      end - start > maxValues) {
    return false;
  }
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
                        std::uint32_t maxValues, const std::vector<bool>& alone) {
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
    if (readAlone || plan.blocks.empty() || !extend(plan.blocks.back(), span, mayJoin, firstPass, maxValues)) {
      // Close the open block before a span that would not fit it whole.
      Block fresh{span.first, 1, {}};
      if (!extend(fresh, span, mayJoin, firstPass, maxValues)) continue;
      fresh.alone = readAlone;
      plan.blocks.push_back(std::move(fresh));
    }
    plan.blocks.back().spans.push_back(k);
    plan.blockOf[k] = plan.blocks.size() - 1;
  }
  return plan;
}

const ReadPlan& PlanCache::plan(const std::vector<WordSpan>& spans, const JoinQuery& mayJoin, bool firstPass,
                                std::uint32_t maxValues, const std::vector<bool>& alone) {
  if (valid_ && firstPass == firstPass_ && maxValues == maxValues_ && sameSpans(spans, spans_) && alone == alone_) {
    return plan_;
  }
  static std::atomic<std::uint64_t> lastVersion{0};
  plan_ = planReadBlocks(spans, mayJoin, firstPass, maxValues, alone);
  plan_.version = lastVersion.fetch_add(1, std::memory_order_relaxed) + 1;
  spans_ = spans;
  alone_ = alone;
  firstPass_ = firstPass;
  maxValues_ = maxValues;
  valid_ = true;
  return plan_;
}

}  // namespace host
