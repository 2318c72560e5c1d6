/*
 * Checks the key=value reader that the Logger uses for its settings file. A table of file texts
 * drives readConfigInt and readConfigBool with the defaults 2 and true, and each row gives the
 * level and enabled values the reads must produce. Separate tests then pin readConfigValue. It
 * starts over from the first line on every call and returns the text after the '=' of the first
 * line holding the key. They also pin parseIntegerText, whose rules the level setting rests on.
 */
#include "log/config_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;

// One table row: name becomes the test's suffix, file is the settings text fed in, and level and
// enabled are what the two reads must leave in their outputs.
struct LoggerSettingsCase {
  const char* name;
  const char* file;
  std::int32_t level;
  bool enabled;
};

// The two settings the Logger reads, as it reads them: level default 2, enabled default on.
class LoggerSettings : public ::testing::TestWithParam<LoggerSettingsCase> {};

// level starts at -99, a value no row expects, so a read that stored neither a parsed value nor
// the default shows up as a failure.
TEST_P(LoggerSettings, AreReadAsTheFileSays) {
  std::istringstream in(GetParam().file);
  std::int32_t level = -99;
  bool enabled = false;
  diag::readConfigInt(in, "level", level, 2);
  diag::readConfigBool(in, "enabled", enabled, true);
  EXPECT_EQ(level, GetParam().level);
  EXPECT_EQ(enabled, GetParam().enabled);
}

// Worked numbers: 4294967297 is 2^32+1 and wraps to level 1, while 2147483648 wraps to INT32_MIN,
// is negative and yields the default 2. -4294967295 would wrap to 1, but the sign is judged on the
// whole number, so it is refused. The key is found anywhere in a line, so 'loglevel=1' gives 1 and
// 'name=level' wins over the later 'level=1', its text value parsing to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerSettings,
    ::testing::Values(
        LoggerSettingsCase{"EmptyFileGivesDefaults", "", 2, true},
        LoggerSettingsCase{"CommentIsIgnored", ";level=0\n", 2, true},
        LoggerSettingsCase{"BlankBeforeSemicolonIsNoComment", " ;level=0\n", 0, true},
        LoggerSettingsCase{"KeyInsideLongerWord", "loglevel=1\n", 1, true},
        LoggerSettingsCase{"KeyAfterEqualsCountsFirst", "name=level\nlevel=1\n", 0, true},
        LoggerSettingsCase{"KeyCaseMatters", "LEVEL=1\n", 2, true},
        LoggerSettingsCase{"BlanksAroundEquals", "level = 1\n", 1, true},
        LoggerSettingsCase{"NoEqualsGivesDefault", "level 1\n", 2, true},
        LoggerSettingsCase{"FirstHoldingLineWinsEvenWithoutEquals", "level 1\nlevel=1\n", 2, true},
        LoggerSettingsCase{"NegativeGivesDefault", "level=-3\n", 2, true},
        // However long: the digits are not cut to 32 bits before the sign counts.
        LoggerSettingsCase{"NegativeWrappingTo1GivesDefault", "level=-4294967295\n", 2, true},
        LoggerSettingsCase{"NegativeWrappingTo0GivesDefault", "level=-4294967296\n", 2, true},
        LoggerSettingsCase{"NegativeBeyond32BitsGivesDefault", "level=-2147483649\n", 2, true},
        LoggerSettingsCase{"NegativeOf20DigitsGivesDefault", "level=-18446744073709551615\n", 2, true},
        LoggerSettingsCase{"MinusZeroIsZero", "level=-000\n", 0, true},
        LoggerSettingsCase{"PositiveWrappingPast2To31GivesDefault", "level=2147483648\n", 2, true},
        LoggerSettingsCase{"TextGivesZero", "level=abc\n", 0, true},
        LoggerSettingsCase{"NumberWithRemark", "level=1 remark\n", 1, true},
        LoggerSettingsCase{"EqualsFollowedByBlanksOnly", "level=   \n", 2, true},
        LoggerSettingsCase{"TabAfterEqualsStaysInValue", "level=\t1\n", 1, true},
        LoggerSettingsCase{"DigitsWrapModulo2To32", "level=4294967297\n", 1, true},
        LoggerSettingsCase{"EnabledTrue", "enabled=true\n", 2, true},
        LoggerSettingsCase{"EnabledON", "enabled=ON\n", 2, true},
        LoggerSettingsCase{"EnabledTitleCaseIsOff", "enabled=True\n", 2, false},
        LoggerSettingsCase{"EnabledYesIsOff", "enabled=yes\n", 2, false},
        LoggerSettingsCase{"EnabledTrueWithTrailingBlankIsOff", "enabled=true \n", 2, false},
        LoggerSettingsCase{"EnabledTwoGivesDefault", "enabled=2\n", 2, true},
        LoggerSettingsCase{"EnabledMinusOneGivesDefault", "enabled=-1\n", 2, true},
        LoggerSettingsCase{"EnabledPlusOne", "enabled=+1\n", 2, true},
        LoggerSettingsCase{"EnabledLeadingZeroOne", "enabled=01\n", 2, true},
        LoggerSettingsCase{"EnabledOneWithText", "enabled=1abc\n", 2, true},
        LoggerSettingsCase{"EnabledOff", "enabled=off\n", 2, false},
        LoggerSettingsCase{"EnabledFALSE", "enabled=FALSE\n", 2, false},
        LoggerSettingsCase{"OrderDoesNotMatter", "level=0\nenabled=off\n", 0, false},
        LoggerSettingsCase{"LastLineWithoutLineFeed", "enabled=off\nlevel=1", 1, false},
        LoggerSettingsCase{"CrLfReadsLikeLf", "level=1\r\nenabled=off\r\n", 1, false},
        LoggerSettingsCase{"CrLfWordValue", "enabled=ON\r\n", 2, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A stream already in a failed state yields an empty value, even though the buffer holds a
// matching line.
TEST(ReadConfigValue, FailedStreamGivesEmptyValue) {
  std::istringstream in("level=1\n");
  in.setstate(std::ios::failbit);
  EXPECT_EQ(diag::readConfigValue(in, "level"), "");
}

// A miss must not leave the stream at its end for the next lookup; each call reads from the first
// line again, whatever order the keys are asked in.
TEST(ReadConfigValue, EveryLookupReadsTheWholeFileAgain) {
  std::istringstream in("enabled=off\nlevel=1\n");
  EXPECT_EQ(diag::readConfigValue(in, "level"), "1");
  EXPECT_EQ(diag::readConfigValue(in, "enabled"), "off");
  EXPECT_EQ(diag::readConfigValue(in, "level"), "1");
  EXPECT_EQ(diag::readConfigValue(in, "missing"), "");
  EXPECT_EQ(diag::readConfigValue(in, "level"), "1");
}

// Blanks right after '=' are skipped, but those at the end of the line stay in the value.
TEST(ReadConfigValue, TrailingBlanksBelongToTheValue) {
  std::istringstream in("key=  a b  \n");
  EXPECT_EQ(diag::readConfigValue(in, "key"), "a b  ");
}

// Leading blanks, tabs and a plus sign are skipped, reading stops at the first non-digit, and text
// without digits gives 0. 2147483648 wraps to INT32_MIN, the same wrap the level rows depend on.
TEST(ParseIntegerText, FollowsTheIntegerTextRules) {
  EXPECT_EQ(diag::parseIntegerText(" \t+12x"), 12);
  EXPECT_EQ(diag::parseIntegerText("-7"), -7);
  EXPECT_EQ(diag::parseIntegerText("x1"), 0);
  EXPECT_EQ(diag::parseIntegerText("-"), 0);
  EXPECT_EQ(diag::parseIntegerText("2147483648"), INT32_MIN);
}

}  // namespace
