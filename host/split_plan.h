#pragma once
// Which tags are read on their own. When a read of several tags fails for a
// reason that may be one tag's (an address past the area's end), the block is
// read tag by tag in the same cycle; the tags that failed alone while others
// read well are then read on their own in later cycles, and the rest together
// again. A block in which no tag read well alone is not split again. A block
// that read words between its tags, whose tags all read well alone, was
// refused for words no tag asks for: those words are not read again. All of
// it holds for one list of tags: a new list starts afresh.

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "host/block_plan.h"

namespace host {

// How one tag of a split block fared on its own.
enum class AloneOutcome : std::uint8_t {
  good,
  ownFault,      // failed for a reason that may be its own (its addresses)
  inconclusive,  // failed for another reason (no answer, a stop): tells nothing
};

class SplitPlan {
 public:
  // The spans of every tag; a list that differs from the last forgets all.
  void useTags(const std::vector<WordSpan>& tagSpans);
  // alone[k]: spans[k] is read on its own.
  std::vector<bool> aloneFlags(const std::vector<WordSpan>& spans) const;
  // The same into alone, whose memory is kept from cycle to cycle.
  void aloneFlags(const std::vector<WordSpan>& spans, std::vector<bool>& alone) const;
  // The words read between tags that a controller refused, into refused, whose memory is kept.
  void refusedGaps(std::vector<WordSpan>& refused) const { refused.assign(refusedGaps_.begin(), refusedGaps_.end()); }
  // Whether a block that failed may be read tag by tag.
  bool maySplit(const Block& block, const std::vector<WordSpan>& spans) const;
  // What reading the block's spans one by one gave, outcomes[i] for block.spans[i].
  void noteSplit(const Block& block, const std::vector<WordSpan>& spans, const std::vector<AloneOutcome>& outcomes);

 private:
  using SpanKey = std::tuple<std::uint8_t, std::uint8_t, std::uint16_t, std::uint32_t>;
  static SpanKey keyOf(const WordSpan& span);
  std::vector<SpanKey> blockKey(const Block& block, const std::vector<WordSpan>& spans) const;

  std::vector<SpanKey> tags_;
  std::set<SpanKey> alone_;
  std::set<std::vector<SpanKey>> fruitless_;  // blocks split once without a good tag
  std::vector<WordSpan> refusedGaps_;
};

}  // namespace host
