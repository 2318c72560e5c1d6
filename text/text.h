#pragma once
// Text shown to a person: text from outside escaped for a terminal and for
// JSON, and times in milliseconds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Printable ASCII as it is; a backslash and every other byte escaped (\x5c,
// \x00, \xe9), so that a terminal shows each byte and nothing else.
std::string escaped(std::string_view text);
// The same for a word of the user's quoted in a sentence, cut short when long
// ("xxxx... (1048576 bytes)"), so that no file can make a sentence unreadable.
std::string visible(std::string_view word);
// visible() in single quotes: 'word'.
std::string quoted(std::string_view word);
// A JSON string literal, quotes included, by JSON's rules: \" \\ \b \f \n \r
// \t, \u00XX for other control characters. Valid UTF-8 passes as it is; a byte
// above 0x7F that is no part of valid UTF-8 becomes the character of its
// Latin-1 meaning (\u00XX), so that the result is always valid JSON.
std::string jsonString(std::string_view text);
// The length of the valid UTF-8 sequence of two or more bytes at text[at], or
// 0 when none starts there (overlong forms and surrogates are not valid).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);
// True when the text is valid UTF-8: the one check every reader of text from outside uses.
bool isUtf8(std::string_view text);

// The UTF-8 byte-order mark Windows editors may save in front of a text.
inline constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";
// The text behind a leading byte-order mark; the whole text when it has none.
std::string_view withoutByteOrderMark(std::string_view text) noexcept;

// Microseconds as milliseconds with three decimals: "1.250".
std::string millisecondsText(double us);

// A number in hexadecimal after "0x", upper-case, at least `digits` digits: "0x0100", "0x82".
std::string hexText(std::uint32_t value, int digits);

}  // namespace text
