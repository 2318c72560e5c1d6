#include "host/split_plan.h"

#include <algorithm>

namespace host {
namespace {

// The words of block between its spans, which no span asks for.
std::vector<WordSpan> gapsOf(const Block& block, const std::vector<WordSpan>& spans) {
  std::vector<WordSpan> gaps;
  std::uint32_t reached = block.first.offset;
  for (std::size_t k : block.spans) {  // in the order of their first words
    const std::uint32_t from = spans[k].first.offset;
    if (from > reached) {
      const WordRef first{block.first.unitId, block.first.areaIndex, static_cast<std::uint16_t>(reached)};
      gaps.push_back(WordSpan{first, from - reached});
    }
    reached = std::max(reached, from + spans[k].count);
  }
  return gaps;
}

}  // namespace

SplitPlan::SpanKey SplitPlan::keyOf(const WordSpan& span) {
  return {span.first.unitId, span.first.areaIndex, span.first.offset, span.count};
}

// The block's words and the spans it serves, in a stable order.
std::vector<SplitPlan::SpanKey> SplitPlan::blockKey(const Block& block, const std::vector<WordSpan>& spans) const {
  std::vector<SpanKey> key{keyOf(WordSpan{block.first, block.count})};
  std::vector<SpanKey> served;
  for (std::size_t k : block.spans) served.push_back(keyOf(spans[k]));
  std::sort(served.begin(), served.end());
  key.insert(key.end(), served.begin(), served.end());
  return key;
}

void SplitPlan::useTags(const std::vector<WordSpan>& tagSpans) {
  std::vector<SpanKey> tags;
  for (const WordSpan& span : tagSpans) tags.push_back(keyOf(span));
  if (tags == tags_) return;
  tags_ = std::move(tags);
  alone_.clear();
  fruitless_.clear();
  refusedGaps_.clear();
}

std::vector<bool> SplitPlan::aloneFlags(const std::vector<WordSpan>& spans) const {
  std::vector<bool> alone;
  aloneFlags(spans, alone);
  return alone;
}

void SplitPlan::aloneFlags(const std::vector<WordSpan>& spans, std::vector<bool>& alone) const {
  alone.assign(spans.size(), false);
  if (alone_.empty()) return;
  for (std::size_t k = 0; k < spans.size(); ++k) alone[k] = alone_.count(keyOf(spans[k])) != 0;
}

bool SplitPlan::maySplit(const Block& block, const std::vector<WordSpan>& spans) const {
  return block.spans.size() > 1 && fruitless_.count(blockKey(block, spans)) == 0;
}

void SplitPlan::noteSplit(const Block& block, const std::vector<WordSpan>& spans,
                          const std::vector<AloneOutcome>& outcomes) {
  const auto is = [&outcomes](AloneOutcome o) { return std::find(outcomes.begin(), outcomes.end(), o) != outcomes.end(); };
  if (!outcomes.empty() && !is(AloneOutcome::ownFault) && !is(AloneOutcome::inconclusive)) {
    // Every tag read well alone: no tag's own words were at fault, the words between them were.
    for (const WordSpan& gap : gapsOf(block, spans)) refusedGaps_.push_back(gap);
  } else if (is(AloneOutcome::good)) {
    for (std::size_t i = 0; i < outcomes.size() && i < block.spans.size(); ++i) {
      if (outcomes[i] == AloneOutcome::ownFault) alone_.insert(keyOf(spans[block.spans[i]]));
    }
  } else if (!is(AloneOutcome::inconclusive)) {
    // Every tag failed alone as the block did: reading them together costs one request.
    fruitless_.insert(blockKey(block, spans));
  }
}

}  // namespace host
