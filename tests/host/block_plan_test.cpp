#include "host/block_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "common/bytes.h"

namespace {

std::uint16_t offsetOf(const ItemAddress& ia) { return wire::loadLE16(&ia.c[records::offsetLowByte]); }

// The driver's two rules: only offsets and the count decide.
host::JoinQuery driverRule(bool firstPass) {
  return [firstPass](const ItemAddress& a, const ItemAddress& b, std::uint32_t count) {
    const std::uint32_t c = firstPass ? count + 1u : count;
    return c < 128u && std::uint32_t{offsetOf(a)} + c == offsetOf(b);
  };
}

TEST(BlockPlan, AnyListGivesContiguousBlocksCoveringEveryWordOnce) {
  std::mt19937 random(20261211);
  for (int round = 0; round < 200; ++round) {
    std::set<host::WordRef> distinct;
    const int count = 1 + static_cast<int>(random() % 300);
    for (int k = 0; k < count; ++k) {
      distinct.insert(host::WordRef{static_cast<std::uint8_t>(random() % 3), static_cast<std::uint8_t>(random() % 4),
                                    static_cast<std::uint16_t>(random() % 200 + (random() % 2 ? 65300 : 0))});
    }
    std::vector<host::WordRef> words(distinct.begin(), distinct.end());
    std::shuffle(words.begin(), words.end(), random);
    const bool firstPass = round % 2 == 0;
    const auto maxValues = static_cast<std::uint32_t>(round % 3 == 0 ? 128 : 1 + random() % 20);
    const auto blocks = host::planReadBlocks(words, driverRule(firstPass), firstPass, maxValues);

    std::map<std::size_t, int> seen;
    for (const auto& block : blocks) {
      ASSERT_FALSE(block.words.empty());
      ASSERT_LE(block.words.size(), maxValues);
      const host::WordRef& first = words[block.words.front()];
      for (std::size_t i = 0; i < block.words.size(); ++i) {
        const host::WordRef& w = words[block.words[i]];
        ++seen[block.words[i]];
        EXPECT_EQ(w.unitId, first.unitId);
        EXPECT_EQ(w.areaIndex, first.areaIndex);
        EXPECT_EQ(std::uint32_t{w.offset}, std::uint32_t{first.offset} + i) << "round " << round;
      }
    }
    for (std::size_t k = 0; k < words.size(); ++k) EXPECT_EQ(seen[k], 1) << "word " << k << " round " << round;
  }
}

TEST(BlockPlan, NeighboursOfOneAreaShareABlockUpToTheLimit) {
  std::vector<host::WordRef> words;
  for (std::uint16_t k = 0; k < 300; ++k) words.push_back(host::WordRef{1, 10, k});
  for (bool firstPass : {true, false}) {
    const auto blocks = host::planReadBlocks(words, driverRule(firstPass), firstPass, 128);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].words.size(), 128u);
    EXPECT_EQ(blocks[2].words.size(), 44u);
  }
}

}  // namespace
