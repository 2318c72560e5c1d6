/*
 * Tests tags::parseItemsFile, which turns the text of an items file into tags and a list of
 * errors. Each tag carries a name, unit, area row, offset, format and an optional value to write.
 * Each test passes a whole file as one string and checks the tags or errors that come back. The
 * parameterized suites put one bad line second, behind a good one, so that its line number and
 * exact message can be checked. setWriteValue, applyWordOrder and formatName are then tried on
 * tags the parser produced, and itemsErrorReport on the errors it kept.
 */
#include "tags/items_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>

#include "tests/support/hostile_text.h"
#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;

TEST(ItemsFile, ReadsTagsWithAreaNamesNumbersAndValues) {
  // The text mixes a comment line, a blank line, leading blanks, a trailing remark and a CRLF
  // ending. Numbers may be hex, so unit 0x02 is 2 and offset 0x10 is 16, and a bare 27 names the
  // area row by its number.
  const auto f = tags::parseItemsFile("# comment\n\n a 1 dm 100\nb 0x02 27 0x10 255 # trailing remark\nc 3 em8 8191\r\n");
  ASSERT_TRUE(f.errors.empty());
  ASSERT_EQ(f.tags.size(), 3u);
  EXPECT_EQ(f.tags[0].name, "a");
  EXPECT_EQ(f.tags[0].areaIndex, 10);
  EXPECT_EQ(f.tags[0].offset, 100);
  // With no fifth word the tag has no value, so it writes nothing.
  EXPECT_FALSE(f.tags[0].writes());
  EXPECT_EQ(f.tags[1].unitId, 2);
  EXPECT_EQ(f.tags[1].areaIndex, 27);
  EXPECT_EQ(f.tags[1].offset, 16);
  EXPECT_EQ(f.tags[1].writeWords, std::vector<std::uint16_t>{255});
  // em8 lands on row 26, the same row that the E and EM prefixes name in rowOfPrefix.
  EXPECT_EQ(f.tags[2].areaIndex, 26);
}

// Windows editors put a UTF-8 byte-order mark in front of the text: it is no part of the first line.
TEST(ItemsFile, SkipsALeadingByteOrderMark) {
  const auto marked = tags::parseItemsFile("\xEF\xBB\xBFsetpoint 0 dm 100 1500\r\nlevel 0 D101\r\n");
  // The streamed errors[0] is only evaluated when the assertion fails, that is, when the list is
  // not empty.
  ASSERT_TRUE(marked.errors.empty()) << marked.errors[0].message;
  ASSERT_EQ(marked.tags.size(), 2u);
  EXPECT_EQ(marked.tags[0].name, "setpoint");

  // Lines keep their numbers.
  const auto bad = tags::parseItemsFile("\xEF\xBB\xBF# tags\nb 0 nowhere 2\n");
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_EQ(bad.errors[0].line, 2);
}

// One refused line. name becomes the test-name suffix, line is placed second in the file, and
// message is the exact text that must come back.
struct BadLine {
  const char* name;
  const char* line;
  const char* message;
};

// Lets gtest print the offending line when a case fails, instead of the struct's raw bytes.
void PrintTo(const BadLine& c, std::ostream* os) { *os << c.line; }

class ItemsFileBadLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(ItemsFileBadLines, AreReportedWithTheirLineNumber) {
  const auto f = tags::parseItemsFile(std::string("ok 0 dm 1\n") + GetParam().line + "\n");
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(f.errors[0].line, 2);
  EXPECT_EQ(f.errors[0].message, GetParam().message);
}

// Messages are compared whole, so any change of wording in the parser must be made here as well.
// Offset limits depend on how many words the format spans. D65535 u32 would need words 65535 and
// 65536, so its last start is 65534. An f64 spans four words, so its last start is 65533 - 1 =
// 65532. T2047 u32 is refused because its second word would be T2048.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemsFileBadLines,
    ::testing::Values(BadLine{"TooFewWords", "x 0 dm", "expected: name unit area offset [format] [value]; found 'x 0 dm'"},
                      BadLine{"NoAddress", "x 0", "expected: name unit address [format] [value]; found 'x 0'"},
                      BadLine{"TooManyWords", "x 0 dm 1 2 3",
                              "expected: name unit address [format] [value]; found 'x 0 dm 1 2 3'"},
                      BadLine{"UnitTooLarge", "x 256 dm 1", "unit '256' is not 0 to 255"},
                      BadLine{"AreaIndex28", "x 0 28 1", "area '28' is neither 0 to 27, a known area name nor an address"},
                      BadLine{"UnknownAreaName", "x 0 DM 1", "area 'DM' is neither 0 to 27, a known area name nor an address"},
                      BadLine{"WorkArea", "x 0 W3",
                              "the driver cannot reach the work area W: its area table holds CV-mode area codes, and CV "
                              "mode has no W area; on a CS/CJ-mode controller W is a memory of its own, apart from "
                              "CIO, that no row of the table reaches"},
                      BadLine{"FormatOfABit", "x 0 CIO1.02 u16", "a bit of a word is 0 or 1; it takes no format"},
                      BadLine{"WideFormatOnAByteArea", "x 0 tim-flag 1 f32",
                              "area tim-flag holds one byte a value: only u16 and hex fit it"},
                      BadLine{"WordsPastTheLastAddress", "x 0 D65535 u32",
                              "offset 65535 lies beyond the driver's 16-bit word addresses in area dm: at most 65534 "
                              "for this tag"},
                      BadLine{"OffsetPastTheLastAddressOfEm", "x 0 em8 8192",
                              "offset 8192 lies beyond the driver's 16-bit word addresses in area em8: at most 8191 "
                              "for this tag"},
                      // A tag's words travel in one request, which reads at most 128.
                      BadLine{"TextOfMoreWordsThanOneRequestReads", "x 0 D1 text129",
                              "text129 spans 129 words, more than the 128 one request reads; a tag's words travel in "
                              "one request"},
                      // A format word misspelt is told as such, with the formats there are.
                      BadLine{"UnknownFormat", "x 0 D102 REAL",
                              "unknown format 'REAL'; the formats are u16 s16 hex bcd u32 s32 f32 u64 s64 f64 textN (N words of "
                              "two characters)"},
                      BadLine{"UnknownFormatBeforeAValue", "x 0 D102 float 1.5",
                              "unknown format 'float'; the formats are u16 s16 hex bcd u32 s32 f32 u64 s64 f64 textN (N words of "
                              "two characters)"},
                      BadLine{"UnknownWordOrder", "x 0 D102 f32 HL 1.5",
                              "unknown word order 'HL'; it is lh (low word first, the default) or hl"},
                      BadLine{"UnknownWordOrderOf64Bits", "x 0 D102 u64 HL 1",
                              "unknown word order 'HL'; it is lh (low word first, the default) or hl"},
                      BadLine{"S64OutOfRange", "x 0 D102 s64 hl 9223372036854775808",
                              "value '9223372036854775808' does not fit s64: -9223372036854775808 to "
                              "9223372036854775807"},
                      BadLine{"WordsOf64BitsPastTheLastAddress", "x 0 D65533 f64",
                              "offset 65533 lies beyond the driver's 16-bit word addresses in area dm: at most 65532 "
                              "for this tag"},
                      BadLine{"TextAfterItsOrderTooLong", "x 0 D1 text1 lh abc",
                              "value 'abc' does not fit text1: at most 2 characters"},
                      BadLine{"WordAfterABit", "x 0 CIO1.02 on", "a bit of a word is 0 or 1; it takes no format"},
                      // The driver's timer and counter rows share area code 0x81: T2048 would read C0.
                      BadLine{"TimerPastTheTimers", "x 0 T2048",
                              "T2048 is past the end of its area (T0 to T2047): the driver would reach C0 there, as "
                              "both rows are area code 0x81"},
                      BadLine{"TimerByOurNamePastTheTimers", "x 0 tim 2048 bcd",
                              "tim 2048 is past the end of its area (T0 to T2047): the driver would reach C0 there, "
                              "as both rows are area code 0x81"},
                      BadLine{"TwoWordsAcrossTheEndOfTheTimers", "x 0 T2047 u32",
                              "T2047 u32 (2 words) runs past the end of its area (T0 to T2047): the driver would "
                              "reach C0 there, as both rows are area code 0x81"},
                      BadLine{"CioIntoTheLinkRelays", "x 0 CIO1000.00",
                              "CIO1000.00 is past the end of its area (CIO0 to CIO999): the driver would reach LR0 "
                              "there, as both rows are area code 0x80"},
                      BadLine{"HoldingRelaysIntoAuxiliaryRelays", "x 0 H100 5",
                              "H100 is past the end of its area (H0 to H99): the driver would reach AR0 there, as "
                              "both rows are area code 0x80"},
                      BadLine{"TimerFlagsIntoCounterFlags", "x 0 tim-flag 2048",
                              "tim-flag 2048 is past the end of its area (TF0 to TF2047): the driver would reach CF0 "
                              "there, as both rows are area code 0x01"},
                      BadLine{"TimerFlagAddressIntoCounterFlags", "x 0 TF2048",
                              "TF2048 is past the end of its area (TF0 to TF2047): the driver would reach CF0 there, "
                              "as both rows are area code 0x01"},
                      BadLine{"WideFormatOnAFlagAddress", "x 0 TF3 f32",
                              "area tim-flag holds one byte a value: only u16 and hex fit it"},
                      BadLine{"BitOfAFlag", "x 0 TF3.01", "TF3.01: a bit number needs a word area"},
                      BadLine{"FlagAddressValueTwo", "x 0 CF3 2",
                              "value '2' does not fit area cnt-flag: a completion flag is 0 or 1"},
                      BadLine{"OpenQuote", "x 0 D1 text2 \"ab", "a value in double quotes is not closed"},
                      BadLine{"TextTooLong", "x 0 D1 text1 abc", "value 'abc' does not fit text1: at most 2 characters"},
                      BadLine{"BitValueTwo", "x 0 CIO1.02 2", "value '2' does not fit a bit: 0 or 1"},
                      BadLine{"OffsetTooLarge", "x 0 dm 65536", "offset '65536' is not 0 to 65535"},
                      BadLine{"ValueAboveAWord", "x 0 dm 1 65536",
                              "value '65536' does not fit area dm: a word is 0 to 65535, or -32768 to 32767"},
                      BadLine{"ValueBelowASignedWord", "x 0 dm 1 -32769",
                              "value '-32769' does not fit area dm: a word is 0 to 65535, or -32768 to 32767"},
                      BadLine{"ValueNotANumber", "x 0 dm 1 12abc",
                              "value '12abc' does not fit area dm: a word is 0 to 65535, or -32768 to 32767"},
                      BadLine{"CompletionFlagAboveOne", "x 0 tim-flag 3 300",
                              "value '300' does not fit area tim-flag: a completion flag is 0 or 1"},
                      BadLine{"CounterFlagTwo", "x 0 cnt-flag 3 2",
                              "value '2' does not fit area cnt-flag: a completion flag is 0 or 1"},
                      BadLine{"ByteAreaAbove255", "x 0 27 1 256",
                              "value '256' does not fit area 27: it holds one byte a value, 0 to 255"},
                      BadLine{"ByteAreaNegative", "x 0 11 1 -1",
                              "value '-1' does not fit area 11: it holds one byte a value, 0 to 255"},
                      BadLine{"NameWithControlCharacter", "x\x01y 0 dm 1",
                              "name 'x\\x01y' must be printable text without '='"},
                      BadLine{"NameWithBrokenUtf8", "x\xc3 0 dm 1", "name 'x\\xc3' must be printable text without '='"},
                      BadLine{"NameWithEquals", "a=b 0 dm 1", "name 'a=b' must be printable text without '='"},
                      BadLine{"DuplicateName", "ok 0 dm 2", "tag 'ok' is defined twice"}),
    [](const auto& p) { return std::string(p.param.name); });

// One line of each form: an address with a format, an order and a value; a counter in BCD; a bit
// address with a value; an EM bank address with quoted text; and a row name with a u32 format.
TEST(ItemsFile, ReadsAddressesFormatsWordOrdersAndQuotedValues) {
  const auto f = tags::parseItemsFile(
      "speed 1 D200 f32 hl 12.5\n"
      "count 1 C3 bcd\n"
      "motor 0 CIO10.03 1\n"
      "label 0 E0_100 text4 \"A #1 \\\"x\\\"\"  # a comment\n"
      "total 0 dm 7 u32\n");
  // errorCount is checked rather than errors.size(), because it counts every bad line, kept or
  // not.
  ASSERT_EQ(f.errorCount, 0u) << f.errors[0].message;
  ASSERT_EQ(f.tags.size(), 5u);
  EXPECT_EQ(f.tags[0].areaIndex, 10);
  EXPECT_EQ(f.tags[0].offset, 200);
  EXPECT_EQ(f.tags[0].format.format, tags::Format::f32);
  EXPECT_EQ(f.tags[0].format.order, tags::WordOrder::highFirst);
  EXPECT_TRUE(f.tags[0].orderGiven);
  // 12.5 as an IEEE single is 0x41480000; hl puts its high word, 0x4148, first.
  EXPECT_EQ(f.tags[0].writeWords, (std::vector<std::uint16_t>{0x4148, 0x0000}));
  EXPECT_EQ(f.tags[1].areaIndex, 9);
  EXPECT_EQ(f.tags[1].format.format, tags::Format::bcd);
  // The dotted address CIO10.03 yields a bit format: bit 3 of word 10.
  EXPECT_EQ(f.tags[2].format.format, tags::Format::bit);
  EXPECT_EQ(f.tags[2].format.bit, 3);
  EXPECT_EQ(f.tags[2].writeWords, std::vector<std::uint16_t>{1});
  EXPECT_EQ(f.tags[3].areaIndex, 18);
  // The backslash escapes inside the quotes give literal double quotes. The # inside the quotes is
  // text, and only the # after them starts a comment.
  EXPECT_EQ(*f.tags[3].writeText, "A #1 \"x\"");
  EXPECT_EQ(f.tags[4].format.format, tags::Format::u32);
  // A u32 with no order word leaves orderGiven false, so applyWordOrder may still change its order
  // later.
  EXPECT_FALSE(f.tags[4].orderGiven);
}

// The completion flags are bits, spelled TF3 and CF3 as in finsim's files or
// by our row names; a format word given for one is taken as given.
TEST(ItemsFile, CompletionFlagsAreBitsByAddressAndByRowName) {
  // TF and CF addresses and the tim-flag row name all give a bit format. TF4 hex keeps the format
  // word it was given.
  const auto f = tags::parseItemsFile("a 0 TF3\nb 0 cf2047 1\nc 0 tim-flag 3\nd 0 TF4 hex\ne 0 CIO1.02\n");
  ASSERT_EQ(f.errorCount, 0u) << f.errors[0].message;
  ASSERT_EQ(f.tags.size(), 5u);
  EXPECT_EQ(f.tags[0].areaIndex, 6);
  EXPECT_EQ(f.tags[0].offset, 3);
  EXPECT_EQ(f.tags[1].areaIndex, 8);
  EXPECT_EQ(f.tags[1].offset, 2047);
  EXPECT_EQ(f.tags[1].writeWords, std::vector<std::uint16_t>{1});
  EXPECT_EQ(f.tags[2].areaIndex, 6);
  for (std::size_t k : {0u, 1u, 2u}) {
    EXPECT_EQ(f.tags[k].format.format, tags::Format::bit) << f.tags[k].name;
    // isBitOfWord is false for a flag, which is written directly. CIO1.02 below is a bit inside a
    // word, so it is true there.
    EXPECT_FALSE(f.tags[k].isBitOfWord()) << f.tags[k].name << ": a flag is written as it is, not through its word";
  }
  EXPECT_EQ(f.tags[3].format.format, tags::Format::hex);
  EXPECT_TRUE(f.tags[4].isBitOfWord());
}

// Each row reaches up to its last word, and a row named by its number is taken as it is.
TEST(ItemsFile, TakesTheLastWordOfEachAreaAndRowsByNumberAsTheyAre) {
  // Each line sits on the last valid address of its area, and text8 at tim 2040 fills T2040 to
  // T2047 exactly. raw names row 7 by its number with offset 2048, which is accepted, although
  // T2048 is refused.
  const auto f = tags::parseItemsFile("t 0 T2047\nc 0 C2047\nh 0 H99 s16\nlr 0 LR63\nraw 0 7 2048\ntext 0 tim 2040 text8\n");
  ASSERT_EQ(f.errorCount, 0u) << f.errors[0].message;
  EXPECT_EQ(f.tags[4].areaIndex, 7);
  EXPECT_EQ(f.tags[4].offset, 2048);
}

TEST(ItemsFile, KeepsTheLocationAsTyped) {
  const auto f = tags::parseItemsFile("a 0 D1004 f32 hl\nb 0 dm 100\nc 0 cio10.03\n");
  ASSERT_EQ(f.errorCount, 0u) << f.errors[0].message;
  EXPECT_EQ(f.tags[0].location, "D1004");
  // The row-name form keeps both of its words, joined by one space.
  EXPECT_EQ(f.tags[1].location, "dm 100");
  EXPECT_EQ(f.tags[2].location, "cio10.03");
}

TEST(ItemsFile, TakesATextOfAsManyWordsAsOneRequestReads) {
  // 256 characters at two per word make exactly 128 words, the most one request reads; text129 is
  // refused in the bad-line cases.
  const auto f = tags::parseItemsFile("long 0 D0 text128 \"" + std::string(256, 'a') + "\"\n");
  ASSERT_EQ(f.errorCount, 0u) << f.errors[0].message;
  EXPECT_EQ(f.tags[0].format.words(), 128u);
  EXPECT_EQ(f.tags[0].writeWords.size(), 128u);
}

TEST(ItemsFile, TheCommandLinesWordOrderAppliesToTagsWithoutTheirOwn) {
  auto f = tags::parseItemsFile("own 0 D1 u32 lh 1\nother 0 D3 u32 1\nbig 0 D10 u64 1\nbigOwn 0 D20 s64 lh -2\n"
                                "label 0 D30 text2 AB\n");
  ASSERT_EQ(f.errorCount, 0u);
  // Only tags whose order was not written on their own line change. own keeps lh, while other and
  // big turn high word first.
  tags::applyWordOrder(f.tags, tags::WordOrder::highFirst);
  EXPECT_EQ(f.tags[0].writeWords, (std::vector<std::uint16_t>{1, 0}));
  EXPECT_EQ(f.tags[1].writeWords, (std::vector<std::uint16_t>{0, 1}));
  EXPECT_EQ(f.tags[2].writeWords, (std::vector<std::uint16_t>{0, 0, 0, 1}));
  // -2 as s64 is 0xFFFFFFFFFFFFFFFE. bigOwn was given lh, so it keeps the low word 0xFFFE first.
  EXPECT_EQ(f.tags[3].writeWords, (std::vector<std::uint16_t>{0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF}));
  // Text keeps its own byte order, high byte first: the word order of numbers is not the order of characters.
  EXPECT_EQ(f.tags[4].writeWords, (std::vector<std::uint16_t>{0x4142, 0x0000}));
  EXPECT_EQ(tags::formatName(f.tags[4].format), "text2");
}

// 64-bit values take four words, an ORDER as 32-bit values do, and are written whole.
TEST(ItemsFile, ReadsValuesOfFourWordsWithTheirOrder) {
  const auto f = tags::parseItemsFile(
      "pi 0 D100 f64 3.141592653589793\n"
      "big 0 D104 u64 hl 18446744073709551615\n"
      "low 0 D108 s64 lh -9223372036854775808\n"
      "energy 0 D112 u64 scale=0.5 unit=kWh 3\n");
  ASSERT_EQ(f.errorCount, 0u) << f.errors[0].message;
  ASSERT_EQ(f.tags.size(), 4u);
  EXPECT_EQ(f.tags[0].format.format, tags::Format::f64);
  EXPECT_EQ(f.tags[0].format.words(), 4u);
  EXPECT_FALSE(f.tags[0].orderGiven);
  // With no order given, the double 0x400921FB54442D18 is laid out low word first.
  EXPECT_EQ(f.tags[0].writeWords, (std::vector<std::uint16_t>{0x2D18, 0x5444, 0x21FB, 0x4009}));
  EXPECT_EQ(f.tags[1].format.order, tags::WordOrder::highFirst);
  EXPECT_TRUE(f.tags[1].orderGiven);
  EXPECT_EQ(f.tags[1].writeWords, (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  // The least s64 is 0x8000000000000000, so only its top word is set, and lh puts that word last.
  EXPECT_EQ(f.tags[2].writeWords, (std::vector<std::uint16_t>{0, 0, 0, 0x8000}));
  // The value is in the engineering unit: 3 divided by the scale 0.5 is 6, the raw value written.
  EXPECT_EQ(f.tags[3].writeWords, (std::vector<std::uint16_t>{6, 0, 0, 0}));
}

// After textN a bare lh or hl is its byte order; any other word, or lh and hl
// in double quotes, is the text to write.
TEST(ItemsFile, TakesTheByteOrderOfTextAfterItsFormat) {
  const auto f = tags::parseItemsFile(
      "low 0 D1 text2 lh AB\n"
      "high 0 D3 text2 hl AB\n"
      "plain 0 D5 text2 AB\n"
      "quoted 0 D7 text1 \"hl\"\n"
      "readOnly 0 D9 text2 lh\n"
      "word 0 D11 text2 hi\n");
  ASSERT_EQ(f.errorCount, 0u) << f.errors[0].message;
  ASSERT_EQ(f.tags.size(), 6u);
  EXPECT_EQ(f.tags[0].format.byteOrder, tags::WordOrder::lowFirst);
  EXPECT_TRUE(f.tags[0].orderGiven);
  // lh puts the second character in the high byte: 'A' is 0x41 and 'B' is 0x42, giving 0x4241.
  EXPECT_EQ(f.tags[0].writeWords, (std::vector<std::uint16_t>{0x4241, 0x0000}));
  EXPECT_EQ(f.tags[1].writeWords, (std::vector<std::uint16_t>{0x4142, 0x0000}));
  EXPECT_EQ(f.tags[2].writeWords, (std::vector<std::uint16_t>{0x4142, 0x0000}));
  // A quoted hl is text, not an order, so the byte order stays the default, high byte first.
  EXPECT_EQ(*f.tags[3].writeText, "hl");
  EXPECT_EQ(f.tags[3].format.byteOrder, tags::WordOrder::highFirst);
  // A bare lh with nothing after it is taken as the order, so the tag writes nothing, and
  // formatName shows that order.
  EXPECT_FALSE(f.tags[4].writes());
  EXPECT_EQ(tags::formatName(f.tags[4].format), "text2 lh");
  // hi is neither lh nor hl, so it is taken as the value.
  EXPECT_EQ(*f.tags[5].writeText, "hi");
}

// An area spelling, a value text and the one word that the value must become.
struct GoodValue {
  const char* area;
  const char* text;
  std::uint16_t sent;
};

void PrintTo(const GoodValue& c, std::ostream* os) { *os << c.area << " " << c.text; }

class WriteValuesThatFit : public ::testing::TestWithParam<GoodValue> {};

TEST_P(WriteValuesThatFit, AreSentAsTheAreaHoldsThem) {
  // The line carries the value 1 so that it parses. setWriteValue then replaces that value and
  // reports any refusal in why.
  const auto f = tags::parseItemsFile(std::string("t 0 ") + GetParam().area + " 1\n");
  ASSERT_EQ(f.tags.size(), 1u);
  tags::Tag tag = f.tags[0];
  std::string why;
  EXPECT_TRUE(tags::setWriteValue(tag, GetParam().text, why)) << why;
  EXPECT_EQ(tag.writeWords, std::vector<std::uint16_t>{GetParam().sent});
}

// dm takes signed words as two's complement, so -1 becomes 0xFFFF and -32768 becomes 0x8000. Area
// 27 holds bytes, so 255, written either as decimal or as 0xff, is its top value.
INSTANTIATE_TEST_SUITE_P(Cases, WriteValuesThatFit,
                         ::testing::Values(GoodValue{"tim-flag", "1", 1}, GoodValue{"cnt-flag", "0", 0},
                                           GoodValue{"27", "255", 255}, GoodValue{"27", "0xff", 255},
                                           GoodValue{"dm", "65535", 65535}, GoodValue{"dm", "-1", 0xFFFF},
                                           GoodValue{"dm", "-32768", 0x8000}, GoodValue{"hr", "0x1234", 0x1234}));

TEST(ItemsFile, KeepsTheFirstTwentyErrorsAndCountsTheRest) {
  std::string garbage;
  // Each line is three control bytes followed by one word, which is too few words, so all 25 lines
  // fail.
  for (int k = 0; k < 25; ++k) garbage += std::string("\x7f\x01\x02 garbage\n");
  const auto f = tags::parseItemsFile(garbage);
  EXPECT_EQ(f.errors.size(), tags::maxKeptErrors);
  EXPECT_EQ(f.errorCount, 25u);
  const std::string report = tags::itemsErrorReport("bin", f);
  // The report holds one line per kept error plus a summary line. Twenty kept errors give 21
  // lines, and 25 - 20 = 5 further lines are counted in the summary.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 21);
  // The control bytes appear as \x escapes, and the line is prefixed with the file name given and
  // the line number.
  EXPECT_NE(report.find("bin:1: expected: name unit address [format] [value]; found '\\x7f\\x01\\x02 garbage'"),
            std::string::npos) << report;
  EXPECT_NE(report.find("bin: 5 further bad line(s) not shown\n"), std::string::npos) << report;
}

// Returns the report of a file that fails on exactly one line, without its trailing newline. Any
// other error count returns a sentence stating that count instead of a report.
std::string firstErrorLine(const std::string& text) {
  const auto f = tags::parseItemsFile(text);
  if (f.errors.size() != 1) return "expected one error, found " + std::to_string(f.errors.size());
  std::string report = tags::itemsErrorReport("items.txt", f);
  if (!report.empty() && report.back() == '\n') report.pop_back();
  return report;
}

using testsupport::QuotingLine;

class ItemsFileQuoting : public ::testing::TestWithParam<testsupport::QuotingCase> {};

// Each case joins one line form with one entry of hostileBytes. The report must still read as a
// sentence that ends with the form's tail.
TEST_P(ItemsFileQuoting, ShowsAWordOfTheFileEscapedAndCutInAWholeSentence) {
  testsupport::expectHarmlessSentence(firstErrorLine(testsupport::lineOf(GetParam()) + "\n"), std::get<0>(GetParam()).tail);
}

// Words in double quotes, so that a carriage return stays in the word.
INSTANTIATE_TEST_SUITE_P(
    Lines, ItemsFileQuoting,
    ::testing::Combine(
        ::testing::Values(QuotingLine{"Address", "a 1 \"D1", "Zz\"", ": its word number is not 0 to 65535"},
                          QuotingLine{"Unit", "a \"1", "Zz\" D100", "' is not 0 to 255"},
                          QuotingLine{"Offset", "a 1 dm \"1", "Zz\"", "' is not 0 to 65535"},
                          QuotingLine{"Area", "a 1 \"Q", "1\"", "' is neither 0 to 27, a known area name nor an address"},
                          QuotingLine{"Format", "a 1 D100 \"u", "Zz\"", "'; the formats are"},
                          QuotingLine{"WordOrder", "a 1 D100 u32 \"l", "Zz\"", "'; it is lh (low word first"},
                          QuotingLine{"Value", "a 1 D100 \"1", "Zz\"", "' does not fit area"}),
        ::testing::ValuesIn(testsupport::hostileBytes())),
    testsupport::quotingCaseName);

using LongWordLine = testsupport::SentenceCase;

class ItemsFileLongWords : public ::testing::TestWithParam<LongWordLine> {};

TEST_P(ItemsFileLongWords, AreCutInTheSentence) {
  // Each text holds a word of testsupport::megabyte characters. The report of its one error must
  // still end with the tail.
  testsupport::expectHarmlessSentence(firstErrorLine(GetParam().text), GetParam().tail);
}

// The duplicate case repeats the same long name on two good lines, so that the duplicate check is
// the only thing that fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemsFileLongWords,
    ::testing::Values(LongWordLine{"AreaPrefixOfAMegabyte", "a 1 " + std::string(testsupport::megabyte, 'Q') + "1\n",
                                   "' is no area prefix the driver has a row for"},
                      // Leading zeros read as the number, so the address is good but long.
                      LongWordLine{"LocationOfAMegabyte", "a 1 T" + std::string(testsupport::megabyte, '0') + "2047 u32\n",
                                   " words) runs past the end of its area"},
                      LongWordLine{"NameOfAMegabyteDefinedTwice",
                                   std::string(testsupport::megabyte, 'n') + " 1 D1\n" + std::string(testsupport::megabyte, 'n') +
                                       " 1 D2\n",
                                   "' is defined twice"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
