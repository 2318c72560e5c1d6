#pragma once
// What the words of a tag mean (the formats themselves and their encoding are
// the shared tags/value_format.h): decoding words into the text a person reads
// and the JSON a program reads, and encoding a value to write into words.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tags/value_format.h"

namespace tags {

// One value in the forms each output needs. Machine outputs carry the value
// exactly (CSV the text, JSON its own escaping); only the table escapes text.
struct DecodedValue {
  bool valid = false;
  std::string text;   // the value exactly: 1500, -12, 0x05DC, 12.5, NaN, or a text's own bytes
  std::string shown;  // as the table shows it: a text in double quotes, bytes not printable escaped (\x5c)
  std::string json;   // a JSON number or string
  std::string why;    // when not valid: why the words are no value of the format
  // The format and words a valid value's texts were made from (none: empty):
  // the same words read again keep their texts instead of being decoded anew.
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
