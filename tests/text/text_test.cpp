// Text from outside as each output shows it: JSON by JSON's rules (valid
// UTF-8 as it is, any other byte as its Latin-1 character), the table with
// every byte that is not printable ASCII escaped, and a word quoted in a
// sentence escaped and cut short.

#include "text/text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct JsonCase {
  const char* name;
  std::string bytes;
  std::string literal;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class JsonStrings : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, FollowJsonsRulesAndStayValidUtf8) {
  EXPECT_EQ(text::jsonString(GetParam().bytes), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonStrings,
    ::testing::Values(
        JsonCase{"ShortEscapes", "\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
        JsonCase{"OtherControlBytes", std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
        JsonCase{"PrintableAsciiAsItIs", "C:/tmp, 'x' #1", R"("C:/tmp, 'x' #1")"},
        JsonCase{"Utf8OfTwoThreeAndFourBytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        JsonCase{"LoneBytesAboveAsciiAsLatin1", "\xe9\xff\x80", R"("\u00e9\u00ff\u0080")"},
        JsonCase{"CutSequence", "\xe2\x82", R"("\u00e2\u0082")"},
        JsonCase{"OverlongForm", "\xc0\xaf\xe0\x80\xaf", R"("\u00c0\u00af\u00e0\u0080\u00af")"},
        JsonCase{"Surrogate", "\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
        JsonCase{"BeyondTheLastCharacter", "\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
        JsonCase{"LastCharacter", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TableText, EscapesEveryByteThatIsNotPrintableAsciiAndTheBackslash) {
  EXPECT_EQ(text::escaped(std::string("C:\\tmp\x01\xc3\xa9\"", 10)), "C:\\x5ctmp\\x01\\xc3\\xa9\"");
  EXPECT_EQ(text::escaped(std::string(60, 'z')), std::string(60, 'z')) << "a value is never cut short";
}

struct WordCase {
  const char* name;
  std::string word;
  std::string shown;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class QuotedWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(QuotedWords, ShowEveryByteAndStayShort) { EXPECT_EQ(text::visible(GetParam().word), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedWords,
    ::testing::Values(WordCase{"NulKeepsWhatFollows", std::string("D100\0 x", 7), "D100\\x00 x"},
                      WordCase{"EscapeSequence", "a\x1b[31mb", "a\\x1b[31mb"},
                      WordCase{"CarriageReturnAndTab", "a\r\tb", "a\\x0d\\x09b"},
                      WordCase{"Delete", "a\x7f", "a\\x7f"},
                      WordCase{"BytesAboveAscii", "\x80\xff\xc3\xa9", "\\x80\\xff\\xc3\\xa9"},
                      WordCase{"Backslash", "a\\b", "a\\x5cb"},
                      WordCase{"FortyBytesWhole", std::string(40, 'z'), std::string(40, 'z')},
                      WordCase{"LongerCutWithItsLength", std::string(41, 'z'), std::string(40, 'z') + "... (41 bytes)"},
                      WordCase{"MegabyteCut", std::string(std::size_t{1} << 20, 'z'),
                               std::string(40, 'z') + "... (1048576 bytes)"},
                      WordCase{"CutCountsBytesNotEscapes", std::string(50, '\x01'),
                               [] {
                                 std::string shown;
                                 for (int k = 0; k < 40; ++k) shown += "\\x01";
                                 return shown + "... (50 bytes)";
                               }()}),
    [](const auto& p) { return std::string(p.param.name); });

// Flags and area codes as the sentences write them: upper-case, padded, never cut.
TEST(HexText, PadsToItsDigitsInUpperCase) {
  EXPECT_EQ(text::hexText(0x0100, 4), "0x0100");
  EXPECT_EQ(text::hexText(0xAB, 4), "0x00AB");
  EXPECT_EQ(text::hexText(0x82, 2), "0x82");
  EXPECT_EQ(text::hexText(0x1FFFF, 4), "0x1FFFF");
}

// The one byte-order mark skip every reader of a text file uses: the mark in
// front alone, never one further on or a part of one.
TEST(ByteOrderMark, IsSkippedOnlyWhereTheTextBegins) {
  EXPECT_EQ(text::withoutByteOrderMark("\xEF\xBB\xBFgateway 1"), "gateway 1");
  EXPECT_EQ(text::withoutByteOrderMark("gateway 1"), "gateway 1");
  EXPECT_EQ(text::withoutByteOrderMark("\xEF\xBB\xBF"), "");
  EXPECT_EQ(text::withoutByteOrderMark(" \xEF\xBB\xBFx"), " \xEF\xBB\xBFx");
  EXPECT_EQ(text::withoutByteOrderMark("\xEF\xBBx"), "\xEF\xBBx");
  EXPECT_EQ(text::withoutByteOrderMark("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
}

}  // namespace
