#include "host/block_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "tags/areas.h"
#include "wire/bytes.h"

namespace {

std::uint16_t offsetOf(const ItemAddress& ia) { return wire::loadLE16(&ia.c[records::offsetLowByte]); }

// The driver's two rules: only offsets and the count decide.
host::JoinQuery driverRule(bool firstPass) {
  return [firstPass](const ItemAddress& a, const ItemAddress& b, std::uint32_t count) {
    const std::uint32_t c = firstPass ? count + 1u : count;
    return c < 128u && std::uint32_t{offsetOf(a)} + c == offsetOf(b);
  };
}

host::WordSpan span(std::uint16_t offset, std::uint32_t count, std::uint8_t unit = 1, std::uint8_t area = 10) {
  return host::WordSpan{host::WordRef{unit, area, offset}, count};
}

// Every block a run of consecutive words of one UnitID and area, at most
// maxValues long; every span that fits one request whole inside its block.
void expectSoundPlan(const std::vector<host::WordSpan>& spans, const host::ReadPlan& plan, std::uint32_t maxValues,
                     int round) {
  ASSERT_EQ(plan.blockOf.size(), spans.size());
  std::map<std::size_t, int> listed;
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    const host::Block& block = plan.blocks[b];
    ASSERT_GE(block.count, 1u);
    ASSERT_LE(block.count, maxValues);
    ASSERT_LE(std::uint32_t{block.first.offset} + block.count, 0x10000u);
    for (std::size_t k : block.spans) {
      ++listed[k];
      EXPECT_EQ(plan.blockOf[k], b);
      const host::WordSpan& s = spans[k];
      EXPECT_EQ(s.first.unitId, block.first.unitId);
      EXPECT_EQ(s.first.areaIndex, block.first.areaIndex);
      EXPECT_GE(s.first.offset, block.first.offset) << "round " << round;
      EXPECT_LE(std::uint32_t{s.first.offset} + s.count, std::uint32_t{block.first.offset} + block.count)
          << "a tag's words all travel in one request, round " << round;
    }
  }
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const bool fits = spans[k].count <= maxValues;
    EXPECT_EQ(plan.blockOf[k] != host::noBlock, fits) << "span " << k << " round " << round;
    EXPECT_EQ(listed[k], fits ? 1 : 0) << "span " << k << " round " << round;
  }
}

TEST(BlockPlan, AnyListOfTagsGivesBlocksThatHoldEachTagWhole) {
  std::mt19937 random(20261211);
  for (int round = 0; round < 300; ++round) {
    std::vector<host::WordSpan> spans;
    const int count = 1 + static_cast<int>(random() % 300);
    for (int k = 0; k < count; ++k) {
      // Mostly one word, some of two (u32, f32), a few texts; overlaps and repeats included.
      const auto words = static_cast<std::uint32_t>(random() % 4 == 0 ? 2 : random() % 10 == 0 ? 1 + random() % 140 : 1);
      const auto offset = static_cast<std::uint16_t>(random() % 200 + (random() % 2 ? 65300 - words : 0));
      spans.push_back(span(offset, words, static_cast<std::uint8_t>(random() % 3), static_cast<std::uint8_t>(random() % 4)));
    }
    const bool firstPass = round % 2 == 0;
    const auto maxValues = static_cast<std::uint32_t>(round % 3 == 0 ? 128 : 1 + random() % 20);
    expectSoundPlan(spans, host::planReadBlocks(spans, driverRule(firstPass), firstPass, maxValues), maxValues, round);
  }
}

struct CutCase {
  const char* name;
  std::vector<host::WordSpan> spans;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> blocks;  // first offset and count of each
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

std::vector<host::WordSpan> words(std::uint16_t from, std::uint16_t count) {
  std::vector<host::WordSpan> spans;
  for (std::uint16_t k = 0; k < count; ++k) spans.push_back(span(static_cast<std::uint16_t>(from + k), 1));
  return spans;
}

std::vector<host::WordSpan> operator+(std::vector<host::WordSpan> a, const std::vector<host::WordSpan>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BlockCuts : public ::testing::TestWithParam<CutCase> {};

// A tag whose words would straddle the 128-value cut takes them from two
// requests, and may show a value the controller never held: the block closes before it.
TEST_P(BlockCuts, CloseABlockBeforeATagThatWouldNotFit) {
  for (const bool firstPass : {true, false}) {
    const host::ReadPlan plan = host::planReadBlocks(GetParam().spans, driverRule(firstPass), firstPass, 128);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> blocks;
    for (const host::Block& b : plan.blocks) blocks.emplace_back(b.first.offset, b.count);
    EXPECT_EQ(blocks, GetParam().blocks) << (firstPass ? "first pass" : "second pass");
    expectSoundPlan(GetParam().spans, plan, 128, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockCuts,
    ::testing::Values(
        CutCase{"NeighboursShareABlockUpToTheLimit", words(0, 300), {{0, 128}, {128, 128}, {256, 44}}},
        CutCase{"TwoWordTagAcrossTheCut", words(0, 127) + std::vector{span(127, 2)} + words(129, 3),
                {{0, 127}, {127, 5}}},
        CutCase{"TwoWordTagEndingAtTheCut", words(0, 126) + std::vector{span(126, 2)} + words(128, 1),
                {{0, 128}, {128, 1}}},
        CutCase{"TextAcrossTheCut", words(0, 100) + std::vector{span(100, 40)}, {{0, 100}, {100, 40}}},
        CutCase{"TextOfTheWholeLimit", std::vector{span(5, 128)} + words(133, 1), {{5, 128}, {133, 1}}},
        // Overlapping tags at the cut: the shared word is read in both requests.
        CutCase{"OverlappingTagsAcrossTheCut", words(0, 126) + std::vector{span(126, 2), span(127, 2)},
                {{0, 128}, {127, 2}}},
        CutCase{"GapClosesTheBlock", std::vector{span(0, 2), span(3, 2)}, {{0, 2}, {3, 2}}},
        CutCase{"OtherAreaClosesTheBlock", std::vector{span(0, 2), span(2, 2, 1, 11)}, {{0, 2}, {2, 2}}},
        CutCase{"TagBeyondTheLimitHasNoBlock", words(0, 2) + std::vector{span(2, 129)} + words(131, 1),
                {{0, 2}, {131, 1}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BlockPlan, TheDriverStillDecidesWhichWordsJoin) {
  // A driver that gathers at most 3 values: the two-word tag does not fit behind two words, nor does a tag of 4.
  const host::JoinQuery small = [](const ItemAddress& a, const ItemAddress& b, std::uint32_t count) {
    return count < 2u && std::uint32_t{offsetOf(a)} + count + 1u == offsetOf(b);
  };
  const std::vector<host::WordSpan> spans{span(0, 1), span(1, 1), span(2, 2), span(10, 4)};
  const host::ReadPlan plan = host::planReadBlocks(spans, small, true, 128);
  ASSERT_EQ(plan.blocks.size(), 2u);
  EXPECT_EQ(plan.blocks[0].count, 2u);
  EXPECT_EQ(plan.blocks[1].first.offset, 2u);
  EXPECT_EQ(plan.blocks[1].count, 2u);
  EXPECT_EQ(plan.blockOf[3], host::noBlock) << "its words cannot travel in one request";
}

// A tag that failed alone while its neighbours read well is read on its own;
// its neighbours still share requests.
TEST(BlockPlan, SpanMarkedAloneGetsABlockNoOtherJoins) {
  const std::vector<host::WordSpan> spans{span(5, 1), span(6, 2), span(8, 1), span(9, 1)};
  const host::ReadPlan plan = host::planReadBlocks(spans, driverRule(false), false, 128, {false, true, false, false});
  ASSERT_EQ(plan.blocks.size(), 3u);
  EXPECT_EQ(plan.blocks[0].first.offset, 5u);
  EXPECT_EQ(plan.blocks[0].count, 1u);
  EXPECT_FALSE(plan.blocks[0].alone);
  EXPECT_EQ(plan.blocks[1].first.offset, 6u);
  EXPECT_EQ(plan.blocks[1].count, 2u);
  EXPECT_TRUE(plan.blocks[1].alone);
  EXPECT_EQ(plan.blocks[1].spans, std::vector<std::size_t>{1});
  EXPECT_EQ(plan.blocks[2].first.offset, 8u);
  EXPECT_EQ(plan.blocks[2].count, 2u) << "the words behind it join again";
  EXPECT_FALSE(plan.blocks[2].alone);
}

// The plan is made once and again only when what it rests on changes: a
// steady cycle asks the driver nothing, a change asks it afresh.
struct PlanInputs {
  std::vector<host::WordSpan> spans{span(100, 1), span(101, 2), span(103, 1)};
  bool firstPass = false;
  std::uint32_t maxValues = 128;
  std::vector<bool> alone{false, false, false};
  host::GapRule gaps{host::defaultMaxGap, {}};
};

struct PlanChange {
  const char* name;
  void (*change)(PlanInputs&);
  bool replans;
};

void PrintTo(const PlanChange& c, std::ostream* os) { *os << c.name; }

class BlockPlanCache : public ::testing::TestWithParam<PlanChange> {};

TEST_P(BlockPlanCache, AsksTheDriverAgainOnlyWhenItsInputsChange) {
  PlanInputs in;
  int asked = 0;
  const host::JoinQuery counting = [&asked](const ItemAddress& a, const ItemAddress& b, std::uint32_t count) {
    ++asked;
    return driverRule(false)(a, b, count);
  };
  host::PlanCache cache;
  const auto plan = [&] { return cache.plan(in.spans, counting, in.firstPass, in.maxValues, in.alone, in.gaps); };
  const std::uint64_t first = plan().version;
  ASSERT_GT(asked, 0);
  asked = 0;
  GetParam().change(in);
  const host::ReadPlan cached = plan();
  EXPECT_EQ(asked > 0, GetParam().replans);
  // A copy of the plan is refreshed by its version: it moves whenever the plan is made again.
  EXPECT_NE(first, 0u);
  EXPECT_EQ(cached.version != first, GetParam().replans);
  EXPECT_EQ(cache.version(), cached.version);
  // Whether made again or kept, it is the plan these inputs give.
  const host::ReadPlan fresh = host::planReadBlocks(in.spans, counting, in.firstPass, in.maxValues, in.alone, in.gaps);
  ASSERT_EQ(cached.blocks.size(), fresh.blocks.size());
  for (std::size_t b = 0; b < fresh.blocks.size(); ++b) {
    EXPECT_EQ(cached.blocks[b].first, fresh.blocks[b].first);
    EXPECT_EQ(cached.blocks[b].count, fresh.blocks[b].count);
    EXPECT_EQ(cached.blocks[b].spans, fresh.blocks[b].spans);
    EXPECT_EQ(cached.blocks[b].alone, fresh.blocks[b].alone);
  }
  EXPECT_EQ(cached.blockOf, fresh.blockOf);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BlockPlanCache,
    ::testing::Values(PlanChange{"nothing", [](PlanInputs&) {}, false},
                      PlanChange{"a_tag_moved", [](PlanInputs& in) { in.spans[1].first.offset = 200; }, true},
                      PlanChange{"a_tag_grew", [](PlanInputs& in) { in.spans[2].count = 2; }, true},
                      PlanChange{"a_tag_added", [](PlanInputs& in) { in.spans.push_back(span(104, 1)); in.alone.push_back(false); }, true},
                      PlanChange{"the_driver_rule", [](PlanInputs& in) { in.firstPass = true; }, true},
                      PlanChange{"the_block_size", [](PlanInputs& in) { in.maxValues = 2; }, true},
                      PlanChange{"a_tag_read_alone", [](PlanInputs& in) { in.alone[1] = true; }, true},
                      PlanChange{"the_max_gap", [](PlanInputs& in) { in.gaps.maxGap = 0; }, true},
                      PlanChange{"a_gap_refused", [](PlanInputs& in) { in.gaps.refused.push_back(span(50, 2)); }, true}),
    [](const ::testing::TestParamInfo<PlanChange>& change) { return std::string(change.param.name); });

TEST(BlockPlanCache, ADriverOpenedAfreshIsAskedAgain) {
  const std::vector<host::WordSpan> spans{span(100, 1), span(101, 1)};
  int asked = 0;
  const host::JoinQuery counting = [&asked](const ItemAddress& a, const ItemAddress& b, std::uint32_t count) {
    ++asked;
    return driverRule(false)(a, b, count);
  };
  host::PlanCache cache;
  cache.plan(spans, counting, false, 128, {false, false});
  asked = 0;
  cache.forget();
  cache.plan(spans, counting, false, 128, {false, false});
  EXPECT_GT(asked, 0);
}

// Reading through gaps: which spans join, and where a block still closes.
using Blocks = std::vector<std::pair<std::uint16_t, std::uint32_t>>;  // first offset and count of each

Blocks blocksOf(const host::ReadPlan& plan) {
  Blocks blocks;
  for (const host::Block& b : plan.blocks) blocks.emplace_back(b.first.offset, b.count);
  return blocks;
}

struct GapCase {
  const char* name;
  std::vector<host::WordSpan> spans;
  host::GapRule gaps;
  Blocks blocks;
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class BlockGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(BlockGaps, JoinSpansThroughTheWordsBetweenThemAsTheRuleAllows) {
  for (const bool firstPass : {true, false}) {
    const host::ReadPlan plan =
        host::planReadBlocks(GetParam().spans, driverRule(firstPass), firstPass, 128, {}, GetParam().gaps);
    EXPECT_EQ(blocksOf(plan), GetParam().blocks) << (firstPass ? "first pass" : "second pass");
    expectSoundPlan(GetParam().spans, plan, 128, 0);
  }
}

host::GapRule maxGap(std::uint32_t words) { return host::GapRule{words, {}}; }

// Area 16 (H) reaches 100 words before the driver's next row of area code 0x80
// (AR) begins; a tag typed by its index may lie beyond them.
constexpr std::uint8_t hr = 16;

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockGaps,
    ::testing::Values(
        GapCase{"JoinThroughAGap", {span(0, 1), span(5, 2), span(9, 1)}, maxGap(4), {{0, 10}}},
        GapCase{"GapOfExactlyMaxGap", {span(0, 1), span(5, 1)}, maxGap(4), {{0, 6}}},
        GapCase{"NotPastMaxGap", {span(0, 1), span(6, 1), span(8, 2)}, maxGap(4), {{0, 1}, {6, 4}}},
        GapCase{"NotPastTheBlockLimit", {span(0, 1), span(127, 1), span(200, 2)}, maxGap(126), {{0, 128}, {200, 2}}},
        GapCase{"NorATagAcrossTheLimit", {span(0, 1), span(127, 2)}, maxGap(126), {{0, 1}, {127, 2}}},
        GapCase{"NotIntoAnotherArea", {span(0, 1), span(3, 1, 1, 11)}, maxGap(126), {{0, 1}, {3, 1}}},
        GapCase{"NotToAnotherUnitId", {span(0, 1), span(3, 1, 2)}, maxGap(126), {{0, 1}, {3, 1}}},
        GapCase{"WithinTheAreasWords", {span(90, 1, 1, hr), span(99, 1, 1, hr)}, maxGap(126), {{90, 10}}},
        GapCase{"NotPastTheAreasEnd", {span(90, 1, 1, hr), span(101, 1, 1, hr)}, maxGap(126), {{90, 1}, {101, 1}}},
        // Tags beyond the area's end are read as typed, without a word between them.
        GapCase{"AdjacentTagsBeyondTheAreasEndAsToday", {span(100, 1, 1, hr), span(101, 1, 1, hr)}, maxGap(126),
                {{100, 2}}},
        GapCase{"NotThroughRefusedWords", {span(0, 1), span(5, 1), span(20, 1), span(25, 1)},
                host::GapRule{126, {span(2, 1)}}, {{0, 1}, {5, 21}}},
        // Refused words 5 to 19 reach into the gap 1-9 at its end and into 11-24 at its start: neither is read.
        GapCase{"NotThroughRefusedWordsThatOverlapTheGapPartly", {span(0, 1), span(10, 1), span(25, 1)},
                host::GapRule{126, {span(5, 15)}}, {{0, 1}, {10, 1}, {25, 1}}},
        GapCase{"RefusedWordsOfAnotherUnitIdDoNotMatter", {span(0, 1), span(5, 1)},
                host::GapRule{126, {span(2, 1, 2)}}, {{0, 6}}},
        GapCase{"BitsOfOneWordShareItsRead", {span(10, 1), span(10, 1), span(10, 1), span(12, 1), span(12, 1)},
                maxGap(126), {{10, 3}}},
        GapCase{"NoGapWithMaxGapZero", {span(0, 1), span(2, 1), span(3, 2)}, maxGap(0), {{0, 1}, {2, 3}}}),
    [](const auto& p) { return std::string(p.param.name); });

// A span read on its own keeps its block through gaps too.
TEST(BlockGaps, NoSpanJoinsASpanReadAlone) {
  const std::vector<host::WordSpan> spans{span(0, 1), span(3, 1), span(6, 1)};
  const host::ReadPlan plan = host::planReadBlocks(spans, driverRule(false), false, 128, {false, true, false}, maxGap(126));
  EXPECT_EQ(blocksOf(plan), (Blocks{{0, 1}, {3, 1}, {6, 1}}));
  EXPECT_TRUE(plan.blocks[1].alone);
}

// The driver is asked for every word a block takes, those of a gap too, and
// still decides: a driver that gathers at most 4 values closes the block.
TEST(BlockGaps, TheDriverIsAskedForEveryGapWord) {
  std::set<std::uint16_t> asked;
  const host::JoinQuery small = [&asked](const ItemAddress& a, const ItemAddress& b, std::uint32_t count) {
    asked.insert(offsetOf(b));
    return count < 4u && std::uint32_t{offsetOf(a)} + count == offsetOf(b);
  };
  const std::vector<host::WordSpan> spans{span(0, 1), span(3, 1), span(7, 1)};
  const host::ReadPlan plan = host::planReadBlocks(spans, small, false, 128, {}, maxGap(126));
  EXPECT_EQ(blocksOf(plan), (Blocks{{0, 4}, {7, 1}}));
  EXPECT_EQ(asked, (std::set<std::uint16_t>{1, 2, 3, 4}));
}

// With --max-gap=0 the plan is the one of before reading through gaps: the
// blocks below are what it gave for these lists. With the default, the same
// lists take fewer requests.
struct ListCase {
  const char* name;
  std::vector<host::WordSpan> spans;
  std::vector<bool> alone;
  Blocks withoutGaps;
  Blocks withDefaultGap;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class BlockPlanOfTagLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(BlockPlanOfTagLists, MaxGapZeroGivesThePlanOfBefore) {
  for (const bool firstPass : {true, false}) {
    const auto plan = [&](std::uint32_t words) {
      return blocksOf(host::planReadBlocks(GetParam().spans, driverRule(firstPass), firstPass, 128, GetParam().alone,
                                           maxGap(words)));
    };
    EXPECT_EQ(plan(0), GetParam().withoutGaps) << (firstPass ? "first pass" : "second pass");
    EXPECT_EQ(blocksOf(host::planReadBlocks(GetParam().spans, driverRule(firstPass), firstPass, 128, GetParam().alone)),
              GetParam().withoutGaps)
        << "no gap rule given";
    EXPECT_EQ(plan(host::defaultMaxGap), GetParam().withDefaultGap) << (firstPass ? "first pass" : "second pass");
  }
}

std::vector<host::WordSpan> everyNth(std::uint16_t from, std::uint16_t count, std::uint16_t step) {
  std::vector<host::WordSpan> spans;
  for (std::uint16_t k = 0; k < count; ++k) spans.push_back(span(static_cast<std::uint16_t>(from + k * step), 1));
  return spans;
}

Blocks oneWordEach(std::uint16_t from, std::uint16_t count, std::uint16_t step) {
  Blocks blocks;
  for (std::uint16_t k = 0; k < count; ++k) blocks.emplace_back(static_cast<std::uint16_t>(from + k * step), 1);
  return blocks;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BlockPlanOfTagLists,
    ::testing::Values(
        ListCase{"EverydayDmTags", words(100, 6) + std::vector{span(110, 1)}, {}, {{100, 6}, {110, 1}}, {{100, 11}}},
        ListCase{"Scattered",
                 {span(0, 1), span(6, 1), span(7, 2), span(13, 1), span(20, 2), span(22, 1)},
                 {},
                 {{0, 1}, {6, 3}, {13, 1}, {20, 3}},
                 {{0, 23}}},
        ListCase{"EverySixthWord", everyNth(0, 50, 6), {}, oneWordEach(0, 50, 6), {{0, 127}, {132, 127}, {264, 31}}},
        ListCase{"BitsAndTheirWords", {span(10, 1), span(10, 1), span(11, 1), span(10, 1), span(14, 1)}, {},
                 {{10, 2}, {14, 1}}, {{10, 5}}},
        ListCase{"SeveralUnitsAndAreas",
                 {span(0, 1), span(1, 1, 2), span(0, 1, 1, hr), span(1, 1), span(9, 1, 2)},
                 {},
                 {{0, 2}, {0, 1}, {1, 1}, {9, 1}},
                 {{0, 2}, {0, 1}, {1, 9}}},
        ListCase{"Overlapping", {span(5, 2), span(6, 2), span(9, 1)}, {}, {{5, 3}, {9, 1}}, {{5, 5}}},
        ListCase{"OneReadAlone", words(0, 3), {false, true, false}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}, {2, 1}}},
        ListCase{"LongerThanARequest", words(0, 130), {}, {{0, 128}, {128, 2}}, {{0, 128}, {128, 2}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Any list, any rule: blocks hold each tag whole, never read a gap longer than
// maxGap or a word past the area's end, and with maxGap 0 read no word no tag asks for.
TEST(BlockGaps, AnyListGivesBlocksThatReadOnlyTheGapsAllowed) {
  std::mt19937 random(20261212);
  for (int round = 0; round < 300; ++round) {
    std::vector<host::WordSpan> spans;
    const int count = 1 + static_cast<int>(random() % 200);
    for (int k = 0; k < count; ++k) {
      const auto words = static_cast<std::uint32_t>(random() % 4 == 0 ? 2 : 1);
      const auto area = static_cast<std::uint8_t>(random() % 2 == 0 ? 10 : hr);
      const auto offset = static_cast<std::uint16_t>(random() % (area == hr ? 120 : 3000));
      spans.push_back(span(offset, words, static_cast<std::uint8_t>(random() % 2), area));
    }
    const host::GapRule gaps = maxGap(round % 3 == 0 ? 0 : static_cast<std::uint32_t>(random() % 130));
    const bool firstPass = round % 2 == 0;
    const host::ReadPlan plan = host::planReadBlocks(spans, driverRule(firstPass), firstPass, 128, {}, gaps);
    expectSoundPlan(spans, plan, 128, round);
    for (const host::Block& block : plan.blocks) {
      std::vector<bool> used(block.count, false);
      for (std::size_t k : block.spans) {
        for (std::uint32_t w = 0; w < spans[k].count; ++w) used[spans[k].first.offset - block.first.offset + w] = true;
      }
      std::uint32_t gap = 0;
      for (std::uint32_t w = 0; w < block.count; ++w) {
        gap = used[w] ? 0 : gap + 1;
        ASSERT_LE(gap, gaps.maxGap) << "round " << round;
        if (!used[w]) {
          EXPECT_LT(block.first.offset + w, tags::rowWordCount(block.first.areaIndex)) << "round " << round;
        }
      }
      EXPECT_EQ(host::wordsUsed(block, spans), static_cast<std::uint32_t>(std::count(used.begin(), used.end(), true)));
    }
  }
}

TEST(BlockGaps, FiguresCountRequestsWordsReadAndWordsUsed) {
  const std::vector<host::WordSpan> spans{span(0, 2), span(1, 2), span(10, 1), span(10, 1), span(300, 1)};
  const host::ReadPlan plan = host::planReadBlocks(spans, driverRule(false), false, 128, {}, maxGap(126));
  const host::PlanFigures figures = host::planFigures(plan, spans);
  EXPECT_EQ(figures.requests, 2u);
  EXPECT_EQ(figures.wordsRead, 12u);
  EXPECT_EQ(figures.wordsUsed, 5u) << "a word two tags share is used once";
}

}  // namespace
