#pragma once
// What the words of a tag mean: unsigned or signed 16-bit, hexadecimal, BCD,
// 32-bit unsigned or signed or IEEE float over two words, their 64-bit twins
// over four, ASCII text over N words, or one bit of a word; the format words that name them, the words a
// value given as text (or a number) becomes, and back: the texts a person and
// a program read from a tag's words. Shared by clkhost's items file and
// finsim's memory files and scripts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tags {

enum class Format : std::uint8_t { u16, s16, hex, bcd, u32, s32, f32, u64, s64, f64, text, bit };
// The order of the words of a 32- or 64-bit value: low word at the lower
// address (the controller's own order), or high word first. For text, the
// order of the two characters in each word.
enum class WordOrder : std::uint8_t { lowFirst, highFirst };

struct TagFormat {
  Format format = Format::u16;
  WordOrder order = WordOrder::lowFirst;
  std::uint16_t textWords = 0;  // text: the number of words, two characters each
  std::uint8_t bit = 0;        // bit: its number in the word, 0 to 15
  // text: which character of a word comes first. High byte first unless the
  // items file says otherwise; the default word order of numbers does not move it.
  WordOrder byteOrder = WordOrder::highFirst;

  std::size_t words() const noexcept;
  // Every field: a decoding kept from cycle to cycle is reused only for the same format.
  friend bool operator==(const TagFormat&, const TagFormat&) = default;
};

// A format word of the items file: u16 s16 hex bcd u32 s32 f32 u64 s64 f64
// textN (N from 1 to 65535; whether that many words can be read is the items
// file's to say); false when it is none.
bool parseFormatWord(std::string_view word, TagFormat& out);
// The format words, for a sentence that lists them.
inline constexpr std::string_view knownFormatsText =
    "u16 s16 hex bcd u32 s32 f32 u64 s64 f64 textN (N words of two characters)";
// Word order words: "lh" (low word first) and "hl".
bool parseOrderWord(std::string_view word, WordOrder& out);
// A number of several words (32 or 64 bits), whose word order a run may set for all tags.
bool isMultiWord(Format format) noexcept;
// Whether an ORDER word may follow the format: a number of several words, or text.
bool takesOrder(Format format) noexcept;
// An ORDER word after format into it: the word order of a number, the byte
// order of text; false when the word is none or the format takes no order.
bool parseOrderWordFor(std::string_view word, TagFormat& format);
// The name of a format as the items file writes it ("f32", "u64 hl", "text8", "text8 lh", "bit 3").
std::string formatName(const TagFormat& format);

// The words to write for a value given as text; false with why, what the value
// does not fit ("area dm: a word is 0 to 65535, or -32768 to 32767", "s16:
// -32768 to 32767"), for the caller to put behind the value as it shows it. A
// one-byte area takes 0 to 255 (maxWord 255), completion flags 0 or 1 (maxWord
// 1), a word also -32768 to -1 as its two's complement.
bool valueWords(const TagFormat& format, std::string_view text, std::uint16_t maxWord, std::string_view areaName,
                std::vector<std::uint16_t>& words, std::string& why);

// The words of a number computed rather than written (a ramp, a count): an
// integer taken modulo the format's width (16, 32 or 64 bits; bcd: its last
// four decimal digits), a float as the IEEE single (f32) or double (f64)
// nearest to it. Not for text.
std::vector<std::uint16_t> integerWords(const TagFormat& format, std::int64_t value);
std::vector<std::uint16_t> floatWords(const TagFormat& format, double value);

// A decimal or 0x-hexadecimal integer with an optional minus sign, within low..high.
bool parseInteger(std::string_view text, long long low, long long high, long long& out);

// Both ways for a tag: its words decoded, and a value to write encoded.

// A value as what it is, for those that carry numbers as numbers: an unsigned
// or a signed integer, a number with a fraction (a float; a scaled value), a
// text, a bit. monostate: no value.
using TypedValue = std::variant<std::monostate, std::uint64_t, std::int64_t, double, std::string, bool>;

// One value in the forms each output needs. Machine outputs carry the value
// exactly (CSV the text, JSON its own escaping); only the table escapes text.
struct DecodedValue {
  bool valid = false;
  // The value itself, from the same decoding as the texts: a 64-bit integer
  // exactly, an f32 as the double its text reads as (0.42, as shown).
  TypedValue typed;
  std::string text;   // the value exactly: 1500, -12, 0x05DC, 12.5, NaN, or a text's own bytes
  std::string shown;  // as the table shows it: a text in double quotes, bytes not printable escaped (\x5c)
  std::string json;   // a JSON number or string
  std::string why;    // when not valid: why the words are no value of the format
  // The format and words a valid value's texts and typed value were made from (none: empty):
  // the same words read again keep them instead of being decoded anew.
  TagFormat fromFormat;
  std::vector<std::uint16_t> fromWords;
};

// The value of a tag from its words (as many as format.words()).
DecodedValue decodeValue(const TagFormat& format, std::span<const std::uint16_t> words);
// The same into value, whose texts keep their memory: a steady cycle decodes without allocating,
// and words the same as those value was last made from are not decoded again.
void decodeValueInto(const TagFormat& format, std::span<const std::uint16_t> words, DecodedValue& value);

// The words to write for a value given as text; false with the reason, which
// names the area. A one-byte area takes 0 to 255 (maxWord 255), completion
// flags 0 or 1 (maxWord 1), a word also -32768 to -1 as its two's complement.
bool encodeValue(const TagFormat& format, std::string_view text, std::uint16_t maxWord, std::string_view areaName,
                 std::vector<std::uint16_t>& words, std::string& why);

}  // namespace tags
