// The formats of a tag: what its words mean when read, and the words a value
// to write becomes; the two agree on every format.

#include "tags/value_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

tags::TagFormat formatOf(const char* word, tags::WordOrder order = tags::WordOrder::lowFirst) {
  tags::TagFormat f;
  EXPECT_TRUE(tags::parseFormatWord(word, f)) << word;
  f.order = order;
  return f;
}

// A text format with the byte order given.
tags::TagFormat textOf(const char* word, tags::WordOrder byteOrder) {
  tags::TagFormat f = formatOf(word);
  f.byteOrder = byteOrder;
  return f;
}

struct Decoding {
  const char* name;
  tags::TagFormat format;
  std::vector<std::uint16_t> words;
  std::string text;   // exactly
  const char* json;
  std::string shown;  // in the table; the text when empty
};

void PrintTo(const Decoding& c, std::ostream* os) { *os << c.name; }

class Decodings : public ::testing::TestWithParam<Decoding> {};

TEST_P(Decodings, ShowTheWordsAsTheFormatMeansThem) {
  const auto v = tags::decodeValue(GetParam().format, GetParam().words);
  ASSERT_TRUE(v.valid) << v.why;
  EXPECT_EQ(v.text, GetParam().text);
  EXPECT_EQ(v.json, GetParam().json);
  EXPECT_EQ(v.shown, GetParam().shown.empty() ? GetParam().text : GetParam().shown);
}

const auto lh = tags::WordOrder::lowFirst;
const auto hl = tags::WordOrder::highFirst;
// The words of a 64-bit value, low word first.
std::vector<std::uint16_t> words64(std::uint64_t v) {
  return {static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v >> 32),
          static_cast<std::uint16_t>(v >> 48)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Decodings,
    ::testing::Values(
        Decoding{"Unsigned", formatOf("u16"), {0xFFFF}, "65535", "65535", ""},
        Decoding{"Signed", formatOf("s16"), {0xFFFE}, "-2", "-2", ""},
        Decoding{"Hex", formatOf("hex"), {0x05DC}, "0x05DC", "1500", ""},
        Decoding{"Bcd", formatOf("bcd"), {0x1234}, "1234", "1234", ""},
        Decoding{"U32LowWordFirst", formatOf("u32"), {0x5678, 0x1234}, "305419896", "305419896", ""},
        Decoding{"U32HighWordFirst", formatOf("u32", hl), {0x1234, 0x5678}, "305419896", "305419896", ""},
        Decoding{"S32", formatOf("s32"), {0xFFFF, 0xFFFF}, "-1", "-1", ""},
        Decoding{"FloatLowWordFirst", formatOf("f32", lh), {0x0000, 0x4148}, "12.5", "12.5", ""},
        Decoding{"FloatHighWordFirst", formatOf("f32", hl), {0x4148, 0x0000}, "12.5", "12.5", ""},
        // The shortest text that reads back to the same float, not nine digits of its binary value.
        Decoding{"FloatShortestText", formatOf("f32"), {0x0A3D, 0x3ED7}, "0.42", "0.42", ""},
        Decoding{"FloatLargest", formatOf("f32"), {0xFFFF, 0x7F7F}, "3.4028235e+38", "3.4028235e+38", ""},
        Decoding{"FloatSmallestSubnormal", formatOf("f32"), {0x0001, 0x0000}, "1e-45", "1e-45", ""},
        Decoding{"FloatNaNIsAJsonString", formatOf("f32"), {0x0000, 0x7FC0}, "NaN", "\"NaN\"", ""},
        Decoding{"U64Largest", formatOf("u64"), {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, "18446744073709551615",
                 "18446744073709551615", ""},
        Decoding{"U64LowWordFirst", formatOf("u64", lh), {0x0004, 0x0003, 0x0002, 0x0001}, "281483566841860",
                 "281483566841860", ""},
        Decoding{"U64HighWordFirst", formatOf("u64", hl), {0x0001, 0x0002, 0x0003, 0x0004}, "281483566841860",
                 "281483566841860", ""},
        Decoding{"U64Zero", formatOf("u64"), {0, 0, 0, 0}, "0", "0", ""},
        Decoding{"S64Smallest", formatOf("s64"), {0x0000, 0x0000, 0x0000, 0x8000}, "-9223372036854775808",
                 "-9223372036854775808", ""},
        Decoding{"S64SmallestHighWordFirst", formatOf("s64", hl), {0x8000, 0x0000, 0x0000, 0x0000},
                 "-9223372036854775808", "-9223372036854775808", ""},
        Decoding{"S64Largest", formatOf("s64"), {0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF}, "9223372036854775807",
                 "9223372036854775807", ""},
        Decoding{"S64MinusOne", formatOf("s64"), {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, "-1", "-1", ""},
        Decoding{"DoublePiLowWordFirst", formatOf("f64", lh), {0x2D18, 0x5444, 0x21FB, 0x4009}, "3.141592653589793",
                 "3.141592653589793", ""},
        Decoding{"DoublePiHighWordFirst", formatOf("f64", hl), {0x4009, 0x21FB, 0x5444, 0x2D18}, "3.141592653589793",
                 "3.141592653589793", ""},
        Decoding{"DoubleShortestText", formatOf("f64"), words64(0x3FB999999999999Aull), "0.1", "0.1", ""},
        Decoding{"DoubleNegativeZero", formatOf("f64"), {0, 0, 0, 0x8000}, "-0", "-0", ""},
        Decoding{"DoubleLargest", formatOf("f64"), words64(0x7FEFFFFFFFFFFFFFull), "1.7976931348623157e+308",
                 "1.7976931348623157e+308", ""},
        Decoding{"DoubleSmallestSubnormal", formatOf("f64"), {1, 0, 0, 0}, "5e-324", "5e-324", ""},
        Decoding{"DoubleNaNIsAJsonString", formatOf("f64"), {0, 0, 0, 0x7FF8}, "NaN", "\"NaN\"", ""},
        Decoding{"DoubleInfinity", formatOf("f64"), {0, 0, 0, 0x7FF0}, "Infinity", "\"Infinity\"", ""},
        Decoding{"DoubleMinusInfinity", formatOf("f64"), {0, 0, 0, 0xFFF0}, "-Infinity", "\"-Infinity\"", ""},
        Decoding{"TextHighByteFirstUpToNul", formatOf("text3"), {0x4142, 0x4300, 0x4444}, "ABC", "\"ABC\"",
                 "\"ABC\""},
        Decoding{"TextLowByteFirstUpToNul", textOf("text3", lh), {0x4241, 0x0043, 0x4444}, "ABC", "\"ABC\"",
                 "\"ABC\""},
        Decoding{"TextLowByteFirstNulInTheHighByte", textOf("text2", lh), {0x4241, 0x0043}, "ABC", "\"ABC\"",
                 "\"ABC\""},
        // The value itself is exact; only the table escapes, JSON has its own rules.
        Decoding{"TextIsExactOutsideTheTable", formatOf("text3"), {0x4101, 0x22FF, 0x5C00}, "A\x01\"\xff\\",
                 "\"A\\u0001\\\"\\u00ff\\\\\"", "\"A\\x01\"\\xff\\x5c\""},
        Decoding{"Bit", tags::TagFormat{tags::Format::bit, lh, 0, 3}, {0x0008}, "1", "1", ""},
        Decoding{"BitClear", tags::TagFormat{tags::Format::bit, lh, 0, 3}, {0xFFF7}, "0", "0", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Each float shown reads back to the very bits the controller holds.
TEST(Decodings, FloatTextReadsBackToTheSameBits) {
  for (const std::uint32_t bits : {0x3ED70A3Du, 0x3DCCCCCDu, 0x4B800001u, 0xC2F6E979u, 0x00800000u, 0x3F7FFFFFu}) {
    const std::vector<std::uint16_t> words{static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(bits >> 16)};
    const auto v = tags::decodeValue(formatOf("f32"), words);
    std::vector<std::uint16_t> back;
    std::string why;
    ASSERT_TRUE(tags::encodeValue(formatOf("f32"), v.text, 0xFFFF, "dm", back, why)) << v.text << ": " << why;
    EXPECT_EQ(back, words) << v.text;
    EXPECT_LE(v.text.size(), 15u) << v.text;
  }
}

// So does each double: shortest text, every bit.
TEST(Decodings, DoubleTextReadsBackToTheSameBits) {
  for (const std::uint64_t bits : {0x400921FB54442D18ull, 0x3FB999999999999Aull, 0x0000000000000001ull,
                                   0x7FEFFFFFFFFFFFFFull, 0xC3E0000000000001ull, 0x3FEFFFFFFFFFFFFFull}) {
    for (const auto order : {lh, hl}) {
      std::vector<std::uint16_t> words = words64(bits);
      if (order == hl) words = {words[3], words[2], words[1], words[0]};
      const auto v = tags::decodeValue(formatOf("f64", order), words);
      std::vector<std::uint16_t> back;
      std::string why;
      ASSERT_TRUE(tags::encodeValue(formatOf("f64", order), v.text, 0xFFFF, "dm", back, why)) << v.text << ": " << why;
      EXPECT_EQ(back, words) << v.text;
      EXPECT_LE(v.text.size(), 24u) << v.text;
    }
  }
}

struct Typed {
  const char* name;
  tags::TagFormat format;
  std::vector<std::uint16_t> words;
  tags::TypedValue typed;
};

void PrintTo(const Typed& c, std::ostream* os) { *os << c.name; }

class TypedValues : public ::testing::TestWithParam<Typed> {};

// The value travels as what it is, from the words, not from its text.
TEST_P(TypedValues, AreTheValueAsWhatItIs) {
  const auto v = tags::decodeValue(GetParam().format, GetParam().words);
  ASSERT_TRUE(v.valid) << v.why;
  EXPECT_EQ(v.typed, GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedValues,
    ::testing::Values(
        Typed{"U16", formatOf("u16"), {0xFFFF}, std::uint64_t{65535}},
        Typed{"S16", formatOf("s16"), {0x8000}, std::int64_t{-32768}},
        Typed{"HexAsItsNumber", formatOf("hex"), {0x05DC}, std::uint64_t{1500}},
        Typed{"Bcd", formatOf("bcd"), {0x1234}, std::uint64_t{1234}},
        Typed{"U32", formatOf("u32"), {0xFFFF, 0xFFFF}, std::uint64_t{4294967295u}},
        Typed{"S32", formatOf("s32", hl), {0x8000, 0x0000}, std::int64_t{-2147483648ll}},
        // As the text shows it: the double nearest 0.42, not the float's own binary value.
        Typed{"F32AsShown", formatOf("f32"), {0x0A3D, 0x3ED7}, 0.42},
        Typed{"U64AboveTwoTo53", formatOf("u64"), words64(9007199254740993ull), std::uint64_t{9007199254740993ull}},
        Typed{"U64Largest", formatOf("u64"), words64(~0ull), std::numeric_limits<std::uint64_t>::max()},
        Typed{"S64Smallest", formatOf("s64"), words64(0x8000000000000000ull), std::numeric_limits<std::int64_t>::min()},
        Typed{"F64Pi", formatOf("f64"), words64(0x400921FB54442D18ull), 3.141592653589793},
        Typed{"Text", formatOf("text2"), {0x4142, 0x4300}, std::string("ABC")},
        Typed{"TextLowByteFirst", textOf("text2", lh), {0x4241, 0x0043}, std::string("ABC")},
        Typed{"Bit", tags::TagFormat{tags::Format::bit, lh, 0, 3}, {0x0008}, true},
        Typed{"BitClear", tags::TagFormat{tags::Format::bit, lh, 0, 3}, {0xFFF7}, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TypedValues, NaNAndNegativeZeroKeepTheirBits) {
  const auto nan = tags::decodeValue(formatOf("f64"), std::vector<std::uint16_t>{0, 0, 0, 0x7FF8});
  ASSERT_TRUE(std::holds_alternative<double>(nan.typed));
  EXPECT_TRUE(std::isnan(std::get<double>(nan.typed)));
  const auto zero = tags::decodeValue(formatOf("f64"), std::vector<std::uint16_t>{0, 0, 0, 0x8000});
  ASSERT_TRUE(std::holds_alternative<double>(zero.typed));
  EXPECT_TRUE(std::signbit(std::get<double>(zero.typed)));
}

TEST(Decodings, WordsThatAreNoBcdAreNoValue) {
  const auto v = tags::decodeValue(formatOf("bcd"), std::vector<std::uint16_t>{0x12A4});
  EXPECT_FALSE(v.valid);
  EXPECT_EQ(v.why, "the word 0x12A4 is not BCD");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(v.typed));
}

// A value kept from cycle to cycle keeps its texts only while its words and
// format stay: after any change it shows what a fresh decoding shows, never the
// texts of the words before (a stale value shown as good).
TEST(Decodings, AKeptValueShowsWhatAFreshDecodingShowsAfterEveryChange) {
  struct Step {
    tags::TagFormat format;
    std::vector<std::uint16_t> words;
  };
  const std::vector<Step> steps{
      {formatOf("u16"), {0x0001}},          {formatOf("u16"), {0x0001}},
      {formatOf("u16"), {0x0002}},          {formatOf("u16"), {0xFFFF}},
      {formatOf("s16"), {0xFFFF}},          {formatOf("hex"), {0xFFFF}},
      {formatOf("bcd"), {0x0012}},          {formatOf("bcd"), {0x00A2}},
      {formatOf("bcd"), {0x0012}},          {formatOf("bcd"), {0x00A2}},
      {formatOf("u16"), {0x00A2}},          {formatOf("u32", lh), {0x0001, 0x0002}},
      {formatOf("u32", hl), {0x0001, 0x0002}}, {formatOf("s32", hl), {0x0001, 0x0002}},
      {formatOf("f32", hl), {0x0001, 0x0002}}, {formatOf("f32", hl), {0x0001, 0x0003}},
      {formatOf("text2"), {0x4142, 0x4344}}, {formatOf("text2"), {0x4142, 0x4345}},
      {formatOf("text3"), {0x4142, 0x4345, 0x4600}},
      {textOf("text3", lh), {0x4142, 0x4345, 0x4600}},
      {formatOf("u64", lh), {0x0001, 0x0002, 0x0003, 0x0004}}, {formatOf("u64", hl), {0x0001, 0x0002, 0x0003, 0x0004}},
      {formatOf("s64", hl), {0x0001, 0x0002, 0x0003, 0x0004}}, {formatOf("f64", hl), {0x0001, 0x0002, 0x0003, 0x0004}},
      {formatOf("u64", lh), {0x0001, 0x0002, 0x0003, 0x0004}}, {formatOf("u64", lh), {0x0001, 0x0002, 0x0003, 0x0005}},
      {tags::TagFormat{tags::Format::bit, lh, 0, 3}, {0x0008}},
      {tags::TagFormat{tags::Format::bit, lh, 0, 4}, {0x0008}},
      {tags::TagFormat{tags::Format::bit, lh, 0, 4}, {0x0018}},
  };
  tags::DecodedValue kept;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    // Read twice, the second time after a new cycle marked the value not (yet) valid.
    for (const bool cleared : {false, true}) {
      if (cleared) kept.valid = false;
      tags::decodeValueInto(steps[k].format, steps[k].words, kept);
      const tags::DecodedValue fresh = tags::decodeValue(steps[k].format, steps[k].words);
      SCOPED_TRACE("step " + std::to_string(k) + (cleared ? ", again" : ""));
      EXPECT_EQ(kept.valid, fresh.valid);
      EXPECT_EQ(kept.text, fresh.text);
      EXPECT_EQ(kept.shown, fresh.shown);
      EXPECT_EQ(kept.json, fresh.json);
      EXPECT_EQ(kept.why, fresh.why);
      EXPECT_EQ(kept.typed, fresh.typed);
    }
  }
}

struct Encoding {
  const char* name;
  tags::TagFormat format;
  const char* text;
  std::vector<std::uint16_t> words;
};

void PrintTo(const Encoding& c, std::ostream* os) { *os << c.name; }

class Encodings : public ::testing::TestWithParam<Encoding> {};

TEST_P(Encodings, GiveTheWordsThatReadBackAsTheValue) {
  std::vector<std::uint16_t> words;
  std::string why;
  ASSERT_TRUE(tags::encodeValue(GetParam().format, GetParam().text, 0xFFFF, "dm", words, why)) << why;
  EXPECT_EQ(words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Encodings,
    ::testing::Values(Encoding{"HexWritten", formatOf("u16"), "0x10", {0x0010}},
                      Encoding{"NegativeWordAsTwosComplement", formatOf("u16"), "-1", {0xFFFF}},
                      Encoding{"Signed", formatOf("s16"), "-32768", {0x8000}},
                      Encoding{"Bcd", formatOf("bcd"), "1234", {0x1234}},
                      Encoding{"U32", formatOf("u32"), "305419896", {0x5678, 0x1234}},
                      Encoding{"U32HighWordFirst", formatOf("u32", hl), "0x12345678", {0x1234, 0x5678}},
                      Encoding{"S32", formatOf("s32"), "-2", {0xFFFE, 0xFFFF}},
                      Encoding{"Float", formatOf("f32"), "12.5", {0x0000, 0x4148}},
                      Encoding{"TextPaddedWithNul", formatOf("text3"), "ABC", {0x4142, 0x4300, 0x0000}},
                      Encoding{"TextLowByteFirst", textOf("text3", lh), "ABC", {0x4241, 0x0043, 0x0000}},
                      Encoding{"U64Largest", formatOf("u64"), "18446744073709551615", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
                      Encoding{"U64HighWordFirst", formatOf("u64", hl), "0x0001000200030004", {1, 2, 3, 4}},
                      Encoding{"U64LowWordFirst", formatOf("u64", lh), "0x0001000200030004", {4, 3, 2, 1}},
                      Encoding{"S64Smallest", formatOf("s64"), "-9223372036854775808", {0, 0, 0, 0x8000}},
                      Encoding{"S64SmallestHighWordFirst", formatOf("s64", hl), "-9223372036854775808", {0x8000, 0, 0, 0}},
                      Encoding{"S64MinusTwo", formatOf("s64"), "-2", {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF}},
                      Encoding{"DoublePi", formatOf("f64"), "3.141592653589793", {0x2D18, 0x5444, 0x21FB, 0x4009}},
                      Encoding{"DoublePiHighWordFirst", formatOf("f64", hl), "3.141592653589793",
                               {0x4009, 0x21FB, 0x5444, 0x2D18}},
                      Encoding{"DoubleNegativeZero", formatOf("f64"), "-0", {0, 0, 0, 0x8000}},
                      Encoding{"DoubleLargest", formatOf("f64"), "1.7976931348623157e308", words64(0x7FEFFFFFFFFFFFFFull)}),
    [](const auto& p) { return std::string(p.param.name); });

struct Refusal {
  const char* name;
  tags::TagFormat format;
  std::uint16_t maxWord;
  const char* text;
  const char* why;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameTheRangeOfTheFormatOrArea) {
  std::vector<std::uint16_t> words;
  std::string why;
  EXPECT_FALSE(tags::encodeValue(GetParam().format, GetParam().text, GetParam().maxWord, "tim-flag", words, why));
  EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"Flag", formatOf("u16"), 1, "300", "value '300' does not fit area tim-flag: a completion flag is 0 or 1"},
        Refusal{"Byte", formatOf("hex"), 255, "0x100",
                "value '0x100' does not fit area tim-flag: it holds one byte a value, 0 to 255"},
        Refusal{"Word", formatOf("u16"), 0xFFFF, "65536",
                "value '65536' does not fit area tim-flag: a word is 0 to 65535, or -32768 to 32767"},
        Refusal{"Signed", formatOf("s16"), 0xFFFF, "40000", "value '40000' does not fit s16: -32768 to 32767"},
        Refusal{"BcdInHex", formatOf("bcd"), 0xFFFF, "0x12", "value '0x12' does not fit bcd: 0 to 9999, in decimal"},
        Refusal{"BcdTooLarge", formatOf("bcd"), 0xFFFF, "10000", "value '10000' does not fit bcd: 0 to 9999, in decimal"},
        Refusal{"U32Negative", formatOf("u32"), 0xFFFF, "-1", "value '-1' does not fit u32: 0 to 4294967295"},
        Refusal{"S32TooLarge", formatOf("s32"), 0xFFFF, "2147483648",
                "value '2147483648' does not fit s32: -2147483648 to 2147483647"},
        Refusal{"FloatInfinite", formatOf("f32"), 0xFFFF, "1e39",
                "value '1e39' does not fit f32: a finite single-precision number"},
        Refusal{"FloatGarbage", formatOf("f32"), 0xFFFF, "1.5x",
                "value '1.5x' does not fit f32: a finite single-precision number"},
        Refusal{"TextTooLong", formatOf("text1"), 0xFFFF, "ABC", "value 'ABC' does not fit text1: at most 2 characters"},
        Refusal{"U64Negative", formatOf("u64"), 0xFFFF, "-1", "value '-1' does not fit u64: 0 to 18446744073709551615"},
        Refusal{"U64TooLarge", formatOf("u64"), 0xFFFF, "18446744073709551616",
                "value '18446744073709551616' does not fit u64: 0 to 18446744073709551615"},
        Refusal{"S64TooSmall", formatOf("s64"), 0xFFFF, "-9223372036854775809",
                "value '-9223372036854775809' does not fit s64: -9223372036854775808 to 9223372036854775807"},
        Refusal{"S64TooLarge", formatOf("s64"), 0xFFFF, "9223372036854775808",
                "value '9223372036854775808' does not fit s64: -9223372036854775808 to 9223372036854775807"},
        Refusal{"S64Fraction", formatOf("s64"), 0xFFFF, "1.5",
                "value '1.5' does not fit s64: -9223372036854775808 to 9223372036854775807"},
        Refusal{"DoubleInfinite", formatOf("f64"), 0xFFFF, "1e309",
                "value '1e309' does not fit f64: a finite double-precision number"},
        Refusal{"DoubleNaN", formatOf("f64"), 0xFFFF, "nan", "value 'nan' does not fit f64: a finite double-precision number"},
        Refusal{"Bit", tags::TagFormat{tags::Format::bit, lh, 0, 3}, 0xFFFF, "2", "value '2' does not fit a bit: 0 or 1"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FormatWords, AreTheOnesTheItemsFileUses) {
  tags::TagFormat f;
  EXPECT_TRUE(tags::parseFormatWord("text64", f));
  EXPECT_EQ(f.words(), 64u);
  // Whether a text of that many words can be read in one request is the items file's to say.
  EXPECT_TRUE(tags::parseFormatWord("text300", f));
  EXPECT_EQ(f.words(), 300u);
  EXPECT_FALSE(tags::parseFormatWord("text0", f));
  EXPECT_FALSE(tags::parseFormatWord("text65536", f));
  EXPECT_FALSE(tags::parseFormatWord("texts", f));
  EXPECT_FALSE(tags::parseFormatWord("float", f));
  EXPECT_EQ(formatOf("f32").words(), 2u);
  EXPECT_EQ(formatOf("bcd").words(), 1u);
  for (const char* word : {"u64", "s64", "f64"}) {
    EXPECT_EQ(formatOf(word).words(), 4u) << word;
    EXPECT_TRUE(tags::isMultiWord(formatOf(word).format)) << word;
  }
  EXPECT_FALSE(tags::parseFormatWord("u128", f));
  EXPECT_FALSE(tags::parseFormatWord("f16", f));
}

// An ORDER word sets the word order of a number of several words, the byte
// order of text, and nothing for a format of one word.
TEST(FormatWords, AnOrderWordFitsNumbersOfSeveralWordsAndText) {
  tags::TagFormat f = formatOf("u64");
  EXPECT_TRUE(tags::parseOrderWordFor("hl", f));
  EXPECT_EQ(f.order, hl);
  EXPECT_EQ(tags::formatName(f), "u64 hl");
  f = formatOf("text4");
  EXPECT_EQ(f.byteOrder, hl);
  EXPECT_EQ(tags::formatName(f), "text4");
  EXPECT_TRUE(tags::parseOrderWordFor("lh", f));
  EXPECT_EQ(f.byteOrder, lh);
  EXPECT_EQ(f.order, lh);  // a number's word order is no text's business
  EXPECT_EQ(tags::formatName(f), "text4 lh");
  f = formatOf("u16");
  EXPECT_FALSE(tags::parseOrderWordFor("hl", f));
  EXPECT_FALSE(tags::parseOrderWordFor("hl", f = tags::TagFormat{tags::Format::bit, lh, 0, 3}));
  f = formatOf("f64");
  EXPECT_FALSE(tags::parseOrderWordFor("HL", f));
  EXPECT_EQ(tags::formatName(f), "f64");
}

}  // namespace
