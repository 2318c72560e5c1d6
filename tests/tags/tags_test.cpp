// The shared address language's pieces that finsim uses beside parseAddress
// (which tests/host holds to clkhost's items): splitting an address into its
// prefix and number, the row of a prefix, and the words of a computed number.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tags/areas.h"
#include "tags/value_format.h"

namespace {

// One address and the prefix and rest that splitAddress must return for it.
struct Split {
  const char* text;
  const char* prefix;
  const char* rest;
};

// The prefix comes back in upper case, and an EM bank keeps its underscore as part of the prefix.
// A lone prefix leaves rest empty, and a bare number leaves prefix empty.
TEST(AddressParts, PrefixInUpperCaseAndTheBankWithTheEmPrefix) {
  for (const Split& s : {Split{"d100", "D", "100"}, Split{"CIO10.03", "CIO", "10.03"}, Split{"e0_100", "E0_", "100"},
                         Split{"E100", "E", "100"}, Split{"EC_5", "EC_", "5"}, Split{"H", "H", ""}, Split{"7", "", "7"}}) {
    const tags::AddressParts parts = tags::splitAddress(s.text);
    EXPECT_EQ(parts.prefix, s.prefix) << s.text;
    EXPECT_EQ(parts.rest, s.rest) << s.text;
  }
}

// Longer spellings share a row with their short prefix: TIM with T, HR with H, EM with E. E0_ to
// E7_ take rows 18 to 25.
TEST(AddressParts, EachPrefixAndLongerSpellingHasItsRow) {
  struct Row {
    const char* prefix;
    int row;
  };
  for (const Row& r : {Row{"CIO", 0}, Row{"A", 5}, Row{"T", 7}, Row{"TIM", 7}, Row{"CNT", 9}, Row{"DM", 10}, Row{"H", 16},
                       Row{"HR", 16}, Row{"E0_", 18}, Row{"E7_", 25}, Row{"E", 26}, Row{"EM", 26}}) {
    EXPECT_EQ(tags::rowOfPrefix(r.prefix), r.row) << r.prefix;
  }
  // W, WR, Q, the empty prefix and a bank past E7_ have no row, so rowOfPrefix returns nothing for
  // them.
  for (const char* none : {"W", "WR", "E8_", "Q", ""}) EXPECT_FALSE(tags::rowOfPrefix(none)) << none;
}

// Builds a format from its word and then sets the word order. A word the parser refuses is
// recorded as a failure, but the default format is still returned.
tags::TagFormat formatOf(const char* word, tags::WordOrder order = tags::WordOrder::lowFirst) {
  tags::TagFormat f;
  EXPECT_TRUE(tags::parseFormatWord(word, f)) << word;
  f.order = order;
  return f;
}

// A named case: a format, an integer to store, and the words that integerWords must return for it.
struct Computed {
  const char* name;
  tags::TagFormat format;
  std::int64_t value;
  std::vector<std::uint16_t> words;
};

void PrintTo(const Computed& c, std::ostream* os) { *os << c.name; }

class ComputedNumbers : public ::testing::TestWithParam<Computed> {};

// A ramp or count wraps at the format's width, as the words would.
TEST_P(ComputedNumbers, TakeTheWordsOfTheirFormatWrappedToItsWidth) {
  EXPECT_EQ(tags::integerWords(GetParam().format, GetParam().value), GetParam().words);
}

// Values wrap to the format's width. 66000 - 65536 = 464. 12345 keeps its last four digits as BCD
// 0x2345. 0x100000002 keeps its low 32 bits, 2. An integer given to f32 or f64 is stored as that
// float: 1.0 is 0x3F800000 as a single and 0x3FF0000000000000 as a double.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComputedNumbers,
    ::testing::Values(Computed{"U16Wraps", formatOf("u16"), 66000, {464}},
                      Computed{"S16Negative", formatOf("s16"), -2, {0xFFFE}},
                      Computed{"BcdLastFourDigits", formatOf("bcd"), 12345, {0x2345}},
                      Computed{"U32LowWordFirst", formatOf("u32"), 0x12345678, {0x5678, 0x1234}},
                      Computed{"U32HighWordFirst", formatOf("u32", tags::WordOrder::highFirst), 0x12345678,
                               {0x1234, 0x5678}},
                      Computed{"U32Wraps", formatOf("u32"), 0x100000002ll, {2, 0}},
                      Computed{"S32Negative", formatOf("s32"), -1, {0xFFFF, 0xFFFF}},
                      Computed{"FloatOfAnInteger", formatOf("f32"), 1, {0x0000, 0x3F80}},
                      Computed{"S64Negative", formatOf("s64"), -2, {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF}},
                      Computed{"U64HighWordFirst", formatOf("u64", tags::WordOrder::highFirst), 0x0001000200030004ll,
                               {0x0001, 0x0002, 0x0003, 0x0004}},
                      Computed{"DoubleOfAnInteger", formatOf("f64"), 1, {0x0000, 0x0000, 0x0000, 0x3FF0}}),
    [](const auto& p) { return std::string(p.param.name); });

// 0.42 has no exact single, so the nearest single is expected. -2.0 is 0xC0000000, here high word
// first.
TEST(ComputedNumbers, FloatsTakeTheNearestSingle) {
  EXPECT_EQ(tags::floatWords(formatOf("f32"), 0.42), (std::vector<std::uint16_t>{0x0A3D, 0x3ED7}));
  EXPECT_EQ(tags::floatWords(formatOf("f32", tags::WordOrder::highFirst), -2.0), (std::vector<std::uint16_t>{0xC000, 0x0000}));
}

// 0.1 as a double is 0x3FB999999999999A, laid out low word first; -2.0 is 0xC000000000000000, here
// high word first.
TEST(ComputedNumbers, DoublesKeepEveryBit) {
  EXPECT_EQ(tags::floatWords(formatOf("f64"), 0.1), (std::vector<std::uint16_t>{0x999A, 0x9999, 0x9999, 0x3FB9}));
  EXPECT_EQ(tags::floatWords(formatOf("f64", tags::WordOrder::highFirst), -2.0),
            (std::vector<std::uint16_t>{0xC000, 0x0000, 0x0000, 0x0000}));
}

}  // namespace
