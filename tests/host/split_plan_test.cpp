// Which tags are read on their own after a block with them was refused for
// what may be one tag's addresses.

#include "host/split_plan.h"

#include <gtest/gtest.h>

namespace {

using host::AloneOutcome;

host::WordSpan span(std::uint16_t offset, std::uint32_t count) {
  return host::WordSpan{host::WordRef{1, 10, offset}, count};
}

// D32766 beside D32767 u32: one block of three words serving two spans.
struct Fixture {
  std::vector<host::WordSpan> spans{span(32766, 1), span(32767, 2)};
  host::Block block{host::WordRef{1, 10, 32766}, 3, {0, 1}};
};

TEST(SplitPlan, TagThatFailedAloneBesideAGoodOneIsReadOnItsOwnFromThenOn) {
  Fixture f;
  host::SplitPlan plan;
  plan.useTags(f.spans);
  EXPECT_TRUE(plan.maySplit(f.block, f.spans));
  EXPECT_EQ(plan.aloneFlags(f.spans), (std::vector<bool>{false, false}));
  plan.noteSplit(f.block, f.spans, {AloneOutcome::good, AloneOutcome::ownFault});
  EXPECT_EQ(plan.aloneFlags(f.spans), (std::vector<bool>{false, true}));
  // The same list of tags keeps the plan; another list is read in blocks afresh.
  plan.useTags(f.spans);
  EXPECT_EQ(plan.aloneFlags(f.spans), (std::vector<bool>{false, true}));
  plan.useTags({span(32766, 1), span(32767, 2), span(100, 1)});
  EXPECT_EQ(plan.aloneFlags(f.spans), (std::vector<bool>{false, false}));
}

TEST(SplitPlan, BlockWhoseTagsAllFailAloneIsNotSplitAgain) {
  Fixture f;
  host::SplitPlan plan;
  plan.useTags(f.spans);
  plan.noteSplit(f.block, f.spans, {AloneOutcome::ownFault, AloneOutcome::ownFault});
  EXPECT_FALSE(plan.maySplit(f.block, f.spans)) << "one request tells as much as two";
  EXPECT_EQ(plan.aloneFlags(f.spans), (std::vector<bool>{false, false}));
  plan.useTags({span(32766, 1)});
  EXPECT_TRUE(plan.maySplit(f.block, f.spans)) << "forgotten with a new list of tags";
}

TEST(SplitPlan, SplitThatToldNothingIsTriedAgain) {
  Fixture f;
  host::SplitPlan plan;
  plan.useTags(f.spans);
  plan.noteSplit(f.block, f.spans, {AloneOutcome::ownFault, AloneOutcome::inconclusive});
  EXPECT_TRUE(plan.maySplit(f.block, f.spans));
  EXPECT_EQ(plan.aloneFlags(f.spans), (std::vector<bool>{false, false}));
}

TEST(SplitPlan, BlockOfOneSpanIsNeverSplit) {
  const std::vector<host::WordSpan> spans{span(5, 2)};
  host::SplitPlan plan;
  EXPECT_FALSE(plan.maySplit(host::Block{host::WordRef{1, 10, 5}, 2, {0}}, spans));
}

// D100 and D105 u32 read with the four words between them: a block refused
// although each tag reads well alone was refused for those words.
struct GapFixture {
  std::vector<host::WordSpan> spans{span(100, 1), span(105, 2), span(103, 1)};
  host::Block block{host::WordRef{1, 10, 100}, 7, {0, 2, 1}};
};

TEST(SplitPlan, GapsOfABlockWhoseTagsAllReadWellAloneAreNotReadAgain) {
  GapFixture f;
  host::SplitPlan plan;
  plan.useTags(f.spans);
  plan.noteSplit(f.block, f.spans, {AloneOutcome::good, AloneOutcome::good, AloneOutcome::good});
  std::vector<host::WordSpan> refused;
  plan.refusedGaps(refused);
  EXPECT_EQ(refused, (std::vector<host::WordSpan>{span(101, 2), span(104, 1)}));
  EXPECT_EQ(plan.aloneFlags(f.spans), (std::vector<bool>{false, false, false})) << "no tag is at fault";
  plan.useTags({span(100, 1)});
  plan.refusedGaps(refused);
  EXPECT_TRUE(refused.empty()) << "forgotten with a new list of tags";
}

TEST(SplitPlan, GapsStayReadableWhenATagsOwnWordsFailed) {
  GapFixture f;
  host::SplitPlan plan;
  plan.useTags(f.spans);
  for (const auto& outcomes : {std::vector{AloneOutcome::good, AloneOutcome::ownFault, AloneOutcome::good},
                               std::vector{AloneOutcome::good, AloneOutcome::inconclusive, AloneOutcome::good}}) {
    plan.noteSplit(f.block, f.spans, outcomes);
    std::vector<host::WordSpan> refused;
    plan.refusedGaps(refused);
    EXPECT_TRUE(refused.empty());
  }
  EXPECT_EQ(plan.aloneFlags(f.spans), (std::vector<bool>{false, false, true}));
}

}  // namespace
