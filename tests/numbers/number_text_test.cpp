#include "numbers/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;

struct NumberCase {
  const char* name;
  const char* text;
  std::int64_t low, high;
  std::optional<std::int64_t> value;  // nothing: refused
};

// Decimal unless 0x, the whole text, within the range the caller gives.
class NumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, IsDecimalUnless0xAndTheWholeTextInRange) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(numbers::parseSigned(c.text, c.low, c.high), c.value);
  if (c.low >= 0) {
    const auto unsignedValue = numbers::parseUnsigned(c.text, static_cast<std::uint64_t>(c.low),
                                                      static_cast<std::uint64_t>(c.high));
    EXPECT_EQ(unsignedValue.has_value(), c.value.has_value());
    if (unsignedValue && c.value) {
      EXPECT_EQ(*unsignedValue, static_cast<std::uint64_t>(*c.value));
    }
  }
}

constexpr std::int64_t i64max = INT64_MAX, i64min = INT64_MIN;

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberText,
    ::testing::Values(
        NumberCase{"Decimal", "1234", 0, 65535, 1234},
        NumberCase{"LeadingZeroIsStillDecimal", "010", 0, 255, 10},
        NumberCase{"LeadingZerosEightAndNine", "0089", 0, 255, 89},
        NumberCase{"Zero", "0", 0, 255, 0},
        NumberCase{"HexLower", "0x82", 0, 255, 0x82},
        NumberCase{"HexUpperPrefixAndDigits", "0XfF", 0, 255, 255},
        NumberCase{"HexWithLeadingZeros", "0x0010", 0, 255, 16},
        NumberCase{"HexDigitsWithoutPrefix", "1f", 0, 255, std::nullopt},
        NumberCase{"PrefixWithoutDigits", "0x", 0, 255, std::nullopt},
        NumberCase{"HexLetterBeyondF", "0x1g", 0, 255, std::nullopt},
        NumberCase{"Empty", "", 0, 255, std::nullopt},
        NumberCase{"LeadingBlank", " 1", 0, 255, std::nullopt},
        NumberCase{"TrailingBlank", "1 ", 0, 255, std::nullopt},
        NumberCase{"TrailingText", "12ms", 0, 255, std::nullopt},
        NumberCase{"Plus", "+1", 0, 255, std::nullopt},
        NumberCase{"MinusWhereOnlyUnsignedFits", "-1", 0, 255, std::nullopt},
        NumberCase{"MinusZeroWhereOnlyUnsignedFits", "-0", 0, 255, std::nullopt},
        NumberCase{"HighestInRange", "255", 0, 255, 255},
        NumberCase{"AboveRange", "256", 0, 255, std::nullopt},
        NumberCase{"BelowLow", "0", 1, 65535, std::nullopt},
        NumberCase{"Negative", "-32768", -32768, 32767, -32768},
        NumberCase{"NegativeBelowRange", "-32769", -32768, 32767, std::nullopt},
        NumberCase{"NegativeHex", "-0x10", -32768, 32767, -16},
        NumberCase{"MinusAlone", "-", -10, 10, std::nullopt},
        NumberCase{"TwoMinuses", "--1", -10, 10, std::nullopt},
        NumberCase{"MinusAfterPrefix", "0x-1", -10, 10, std::nullopt},
        NumberCase{"NegativeZero", "-0", -10, 10, 0},
        NumberCase{"NegativeRangeOnly", "-2", -5, -3, std::nullopt},
        NumberCase{"LargestSigned", "9223372036854775807", 0, i64max, i64max},
        NumberCase{"SmallestSigned", "-9223372036854775808", i64min, i64max, i64min},
        NumberCase{"BeyondSigned", "9223372036854775808", i64min, i64max, std::nullopt},
        NumberCase{"Beyond64BitsIsRefusedNotWrapped", "18446744073709551617", i64min, i64max, std::nullopt},
        NumberCase{"HexBeyond64Bits", "0x10000000000000001", i64min, i64max, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(NumberText, UnsignedReachesTheFull64Bits) {
  EXPECT_EQ(numbers::parseUnsigned("18446744073709551615", 0, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(numbers::parseUnsigned("0xFFFFFFFFFFFFFFFF", 0, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(numbers::parseUnsigned("18446744073709551616", 0, UINT64_MAX), std::nullopt);
}

}  // namespace
