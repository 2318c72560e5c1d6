/*
 * Tests the settings that may follow a line of an items file (unit=, desc=, scale=, deadband= and
 * rate=) and how scale acts on values in both directions. parseItemsFile fills each tag's engUnit,
 * description, scale, deadband and rateMs. On the way in, it divides a written value by the scale
 * before turning it into words. On the way out, decodeValueInto followed by scaleValue multiplies
 * a read value by the scale. A refused setting comes back as an error on its line, while the good
 * line before it still yields its tag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "tags/items_file.h"
#include "tests/support/param_print.h"

namespace {

// The line to parse and the settings it must produce. deadband defaults to 0, so most cases leave
// it out.
struct GoodSettings {
  const char* line;
  const char* engUnit;
  const char* description;
  double scale;
  double deadband = 0.0;
};

// Prints the line so that a failing case names its input.
void PrintTo(const GoodSettings& c, std::ostream* os) { *os << c.line; }

class ItemsLineSettings : public ::testing::TestWithParam<GoodSettings> {};

TEST_P(ItemsLineSettings, GiveTheTagItsUnitDescriptionAndScale) {
  const auto f = tags::parseItemsFile(GetParam().line);
  ASSERT_TRUE(f.errors.empty()) << f.errors[0].message;
  ASSERT_EQ(f.tags.size(), 1u);
  EXPECT_EQ(f.tags[0].name, "p");
  EXPECT_EQ(f.tags[0].engUnit, GetParam().engUnit);
  EXPECT_EQ(f.tags[0].description, GetParam().description);
  EXPECT_EQ(f.tags[0].scale, GetParam().scale);
  EXPECT_EQ(f.tags[0].deadband, GetParam().deadband);
}

// The cases cover settings placed before and after a format, an order or a value, and a negative
// scale. Non-ASCII unit text is passed through as its bytes. A # inside a quoted desc is text,
// while a # outside quotes hides the settings after it.
INSTANTIATE_TEST_SUITE_P(
    Forms, ItemsLineSettings,
    ::testing::Values(GoodSettings{"p 0 D100 unit=bar desc=\"inlet pressure\" scale=0.1", "bar", "inlet pressure", 0.1},
                      GoodSettings{"p 0 D100", "", "", 1.0},
                      GoodSettings{"p 0 dm 100 u32 hl unit=kW", "kW", "", 1.0},
                      GoodSettings{"p 0 D100 s16 scale=-2 unit=\xC2\xB0" "C", "\xC2\xB0" "C", "", -2.0},
                      GoodSettings{"p 0 D100 desc=\"say \\\"hi\\\" # here\" # a comment", "", "say \"hi\" # here", 1.0},
                      GoodSettings{"p 0 D100 # unit=bar", "", "", 1.0},
                      GoodSettings{"p 0 D100 f32 12.5 scale=1e-3 desc=x", "", "x", 1e-3},
                      GoodSettings{"p 0 D100 s32 deadband=2.5 scale=0.1", "", "", 0.1, 2.5},
                      GoodSettings{"p 0 D100 bcd deadband=0", "", "", 1.0, 0.0}));

// A value holding '=' is a value when quoted, a setting when not.
TEST(ItemsLineSettings, AQuotedValueIsNeverASetting) {
  // text2 "a=b" is taken as the value; the quotes keep it from being read as a setting named a.
  const auto f = tags::parseItemsFile("t 0 D100 text2 \"a=b\"\n");
  ASSERT_TRUE(f.errors.empty()) << f.errors[0].message;
  EXPECT_EQ(f.tags[0].writeText, "a=b");
  EXPECT_TRUE(f.tags[0].engUnit.empty());
}

// rate= gives the tag its own read period; without it the run's --interval holds (0).
TEST(ItemsLineSettings, RateGivesTheTagItsOwnPeriod) {
  // rate is kept in milliseconds as given: both the least value, 1, and the most, 86400000, are
  // accepted, and it works on a bit tag too.
  const auto f = tags::parseItemsFile("a 0 D100 rate=100\nb 0 D101\nc 0 D102 u32 rate=86400000 unit=s\nd 0 CIO10.03 rate=1\n");
  ASSERT_TRUE(f.errors.empty()) << f.errors[0].message;
  ASSERT_EQ(f.tags.size(), 4u);
  EXPECT_EQ(f.tags[0].rateMs, 100);
  EXPECT_EQ(f.tags[1].rateMs, 0);
  EXPECT_EQ(f.tags[2].rateMs, 86400000);
  EXPECT_EQ(f.tags[2].engUnit, "s");
  EXPECT_EQ(f.tags[3].rateMs, 1);
}

// A refused settings line and the exact message expected for it.
struct BadSettings {
  const char* line;
  const char* message;
};

void PrintTo(const BadSettings& c, std::ostream* os) { *os << c.line; }

class ItemsLineBadSettings : public ::testing::TestWithParam<BadSettings> {};

TEST_P(ItemsLineBadSettings, AreRefusedWithTheirLineNumber) {
  const auto f = tags::parseItemsFile(std::string("ok 0 D1\n") + GetParam().line + "\n");
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(f.errors[0].line, 2);
  EXPECT_EQ(f.errors[0].message, GetParam().message);
  EXPECT_EQ(f.tags.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, ItemsLineBadSettings,
    ::testing::Values(
        BadSettings{"p 0 D100 colour=red", "unknown setting 'colour'; the settings are unit=, desc=, scale=, deadband= and rate="},
        BadSettings{"p 0 D100 rate=0", "rate '0' is not milliseconds from 1 to 86400000"},
        BadSettings{"p 0 D100 rate=86400001", "rate '86400001' is not milliseconds from 1 to 86400000"},
        BadSettings{"p 0 D100 rate=1.5", "rate '1.5' is not milliseconds from 1 to 86400000"},
        BadSettings{"p 0 D100 rate=", "rate '' is not milliseconds from 1 to 86400000"},
        BadSettings{"p 0 D100 rate=100 rate=100", "setting 'rate' is given twice"},
        BadSettings{"p 0 D100 scale=abc", "scale 'abc' is not a number other than 0"},
        BadSettings{"p 0 D100 scale=0", "scale '0' is not a number other than 0"},
        BadSettings{"p 0 D100 scale=0.1x", "scale '0.1x' is not a number other than 0"},
        BadSettings{"p 0 D100 scale=1e999", "scale '1e999' is not a number other than 0"},
        BadSettings{"p 0 D100 scale=", "scale '' is not a number other than 0"},
        BadSettings{"p 0 D100 unit=a unit=b", "setting 'unit' is given twice"},
        BadSettings{"p 0 D100 desc=", "desc= wants printable text; found ''"},
        BadSettings{"p 0 D100 unit=\"a\tb\"", "unit= wants printable text; found 'a\\x09b'"},
        BadSettings{"p 0 D100 desc=\"open", "a value in double quotes is not closed"},
        BadSettings{"p 0 D100 hex scale=2", "a scale fits a number format (u16 s16 bcd u32 s32 f32 u64 s64 f64), not hex"},
        BadSettings{"p 0 D100 text4 scale=2", "a scale fits a number format (u16 s16 bcd u32 s32 f32 u64 s64 f64), not text4"},
        BadSettings{"p 0 CIO10.03 scale=2", "a scale fits a number format (u16 s16 bcd u32 s32 f32 u64 s64 f64), not bit 3"},
        BadSettings{"p 0 D100 deadband=-1", "deadband '-1' is not a number of 0 or more"},
        BadSettings{"p 0 D100 deadband=x", "deadband 'x' is not a number of 0 or more"},
        BadSettings{"p 0 D100 deadband=inf", "deadband 'inf' is not a number of 0 or more"},
        BadSettings{"p 0 D100 text4 deadband=1", "a deadband fits a number format (u16 s16 bcd u32 s32 f32 u64 s64 f64), not text4"},
        BadSettings{"p 0 CIO10.03 deadband=1", "a deadband fits a number format (u16 s16 bcd u32 s32 f32 u64 s64 f64), not bit 3"},
        BadSettings{"p 0 D100 1.2 scale=0.5", "value '1.2' divided by the scale is 2.4, not a whole number as u16 holds"},
        BadSettings{"p 0 D100 12.35 scale=0.1",
                    "value '12.35' divided by the scale is 123.49999999999999, not a whole number as u16 holds"},
        BadSettings{"p 0 D100 1,5 scale=0.5", "value '1,5' is not a number"},
        BadSettings{"p 0 D100 7000 scale=0.1", "value '7000' divided by the scale is 70000: value '70000' does not fit area dm: a word is 0 to 65535, "
                               "or -32768 to 32767"}));

// A line with a value and a scale, and the words that value must be sent as.
struct ScaledWrite {
  const char* line;
  std::vector<std::uint16_t> words;
};

void PrintTo(const ScaledWrite& c, std::ostream* os) { *os << c.line; }

class ScaledWrites : public ::testing::TestWithParam<ScaledWrite> {};

// The value given is in the engineering unit; the controller gets it divided by the scale.
TEST_P(ScaledWrites, SendTheValueDividedByTheScale) {
  const auto f = tags::parseItemsFile(GetParam().line);
  ASSERT_TRUE(f.errors.empty()) << f.errors[0].message;
  EXPECT_EQ(f.tags[0].writeWords, GetParam().words);
}

// Each case divides exactly. 12.3 / 0.1 = 123, and -4 / -2 = 2. 10 / -2 = -5, which is 0xFFFB as
// s16. 12.34 / 0.01 = 1234, which is 0x1234 in BCD. 4294967.295 / 0.001 = 4294967295, the top u32.
// 1 / 0.5 = 2.0, which is 0x40000000 low word first.
INSTANTIATE_TEST_SUITE_P(
    Exact, ScaledWrites,
    ::testing::Values(ScaledWrite{"p 0 D100 12.3 scale=0.1", {123}},
                      ScaledWrite{"p 0 D100 s16 -4 scale=-2", {2}},
                      ScaledWrite{"p 0 D100 s16 10 scale=-2", {0xFFFB}},
                      ScaledWrite{"p 0 D100 bcd 12.34 scale=0.01", {0x1234}},
                      ScaledWrite{"p 0 D100 u32 4294967.295 scale=0.001", {0xFFFF, 0xFFFF}},
                      ScaledWrite{"p 0 D100 f32 1 scale=0.5", {0x0000, 0x4000}}));

// A format and the raw words read, the scale, and the text, JSON and typed value the read must
// show.
struct ScaledRead {
  tags::TagFormat format;
  std::vector<std::uint16_t> words;
  double scale;
  const char* text;
  const char* json;
  tags::TypedValue typed;  // a scaled value: the double of its text
};

// NaN is the same as NaN here: a value that reads NaN stays NaN when scaled.
bool sameTyped(const tags::TypedValue& a, const tags::TypedValue& b) {
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  // Plain == would fail for two NaNs, since NaN never equals itself.
  if (x != nullptr && y != nullptr && std::isnan(*x) && std::isnan(*y)) return true;
  return a == b;
}

void PrintTo(const ScaledRead& c, std::ostream* os) { *os << c.text; }

class ScaledReads : public ::testing::TestWithParam<ScaledRead> {};

// Read twice from the same words: a value decoded once is scaled once.
TEST_P(ScaledReads, ShowTheRawValueTimesTheScale) {
  // A default Tag is enough, because decoding and scaling only use its format and scale.
  tags::Tag tag;
  tag.format = GetParam().format;
  tag.scale = GetParam().scale;
  tags::DecodedValue value;
  // The same DecodedValue is reused, so anything left over from the first cycle would show up in
  // the second.
  for (int cycle = 0; cycle < 2; ++cycle) {
    tags::decodeValueInto(tag.format, GetParam().words, value);
    tags::scaleValue(tag, value);
    EXPECT_EQ(value.text, GetParam().text) << "cycle " << cycle;
    EXPECT_EQ(value.json, GetParam().json);
    EXPECT_TRUE(sameTyped(value.typed, GetParam().typed)) << "cycle " << cycle;
  }
}

// A value-initialized TagFormat is used as u16 in the cases below.
constexpr tags::TagFormat u16{};
constexpr tags::TagFormat s16{tags::Format::s16};
constexpr tags::TagFormat bcd{tags::Format::bcd};
constexpr tags::TagFormat f32{tags::Format::f32};
constexpr tags::TagFormat hex{tags::Format::hex};
constexpr tags::TagFormat u64{tags::Format::u64};
// Only s64 is given high word first, so its words below read from the top down.
constexpr tags::TagFormat s64{tags::Format::s64, tags::WordOrder::highFirst};
constexpr tags::TagFormat f64{tags::Format::f64};
const double nan = std::nan("");

// u16 1234 * 0.1 = 123.4. s64 words 0xFFFF FFFF FFFF FFF6, high first, are -10, and -10 * 0.5 =
// -5. f32 0x41200000 is 10, and 10 * 0.5 = 5. With scale 1, hex and u16 keep an integer typed
// value, while any other scale gives a double. NaN stays NaN, and in JSON it is quoted.
INSTANTIATE_TEST_SUITE_P(
    Values, ScaledReads,
    ::testing::Values(ScaledRead{u16, {1234}, 0.1, "123.4", "123.4", 123.4},
                      ScaledRead{s16, {0xFFFB}, 2, "-10", "-10", -10.0},
                      ScaledRead{bcd, {0x1234}, 0.01, "12.34", "12.34", 12.34},
                      ScaledRead{f32, {0x0000, 0x4120}, 0.5, "5", "5", 5.0},
                      ScaledRead{f32, {0x0000, 0x7FC0}, 0.5, "NaN", "\"NaN\"", nan},
                      ScaledRead{hex, {0x05DC}, 1, "0x05DC", "1500", std::uint64_t{1500}},
                      ScaledRead{u16, {7}, 1, "7", "7", std::uint64_t{7}},
                      ScaledRead{u64, {1000, 0, 0, 0}, 0.5, "500", "500", 500.0},
                      ScaledRead{s64, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFF6}, 0.5, "-5", "-5", -5.0},
                      ScaledRead{f64, {0x2D18, 0x5444, 0x21FB, 0x4009}, 2, "6.28318530718", "6.28318530718",
                                 6.28318530718}));

}  // namespace
