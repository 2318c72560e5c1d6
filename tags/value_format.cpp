#include "tags/value_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "numbers/number_text.h"
#include "text/text.h"

namespace tags {
namespace {

constexpr unsigned long maxTextWords = 0xFFFF;

// The word order, both ways: where the low word of a 32-bit value stands among its two words.
constexpr std::size_t lowWordAt(WordOrder order) noexcept { return order == WordOrder::lowFirst ? 0 : 1; }

void splitWords(std::uint32_t value, WordOrder order, std::vector<std::uint16_t>& out) {
  out.assign(2, 0);
  out[lowWordAt(order)] = static_cast<std::uint16_t>(value);
  out[1 - lowWordAt(order)] = static_cast<std::uint16_t>(value >> 16);
}

std::uint32_t joinWords(std::span<const std::uint16_t> w, WordOrder order) {
  return std::uint32_t{w[lowWordAt(order)]} | std::uint32_t{w[1 - lowWordAt(order)]} << 16;
}

bool encodeFloat(std::string_view text, WordOrder order, std::vector<std::uint16_t>& words) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value) ||
      std::fabs(value) > static_cast<double>(3.4028234663852886e38f)) {
    return false;
  }
  splitWords(std::bit_cast<std::uint32_t>(static_cast<float>(value)), order, words);
  return true;
}

bool encodeText(std::string_view text, std::size_t wordCount, std::vector<std::uint16_t>& words) {
  if (text.size() > 2 * wordCount) return false;
  words.assign(wordCount, 0);  // NUL-padded
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<std::uint16_t>(static_cast<unsigned char>(text[k]));
    words[k / 2] = static_cast<std::uint16_t>(words[k / 2] | (k % 2 == 0 ? byte << 8 : byte));
  }
  return true;
}

std::uint16_t toBcd(long long value) {
  std::uint16_t out = 0;
  for (int shift = 0; shift < 16; shift += 4, value /= 10) out = static_cast<std::uint16_t>(out | ((value % 10) << shift));
  return out;
}

}  // namespace

bool parseInteger(std::string_view text, long long low, long long high, long long& out) {
  const auto value = numbers::parseSigned(text, low, high);
  if (value) out = *value;
  return value.has_value();
}

std::size_t TagFormat::words() const noexcept {
  if (format == Format::text) return textWords;
  return isMultiWord(format) ? 2 : 1;
}

bool isMultiWord(Format format) noexcept {
  return format == Format::u32 || format == Format::s32 || format == Format::f32;
}

bool parseFormatWord(std::string_view word, TagFormat& out) {
  static constexpr std::pair<std::string_view, Format> names[] = {
      {"u16", Format::u16}, {"s16", Format::s16}, {"hex", Format::hex}, {"bcd", Format::bcd},
      {"u32", Format::u32}, {"s32", Format::s32}, {"f32", Format::f32}};
  for (const auto& [name, format] : names) {
    if (word == name) return out.format = format, true;
  }
  unsigned long count = 0;
  const auto digits = word.substr(word.size() < 4 ? word.size() : 4);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (word.rfind("text", 0) != 0 || digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      count < 1 || count > maxTextWords) {
    return false;
  }
  out.format = Format::text;
  out.textWords = static_cast<std::uint16_t>(count);
  return true;
}

bool parseOrderWord(std::string_view word, WordOrder& out) {
  if (word == "lh") return out = WordOrder::lowFirst, true;
  if (word == "hl") return out = WordOrder::highFirst, true;
  return false;
}

std::string formatName(const TagFormat& f) {
  switch (f.format) {
    case Format::u16: return "u16";
    case Format::s16: return "s16";
    case Format::hex: return "hex";
    case Format::bcd: return "bcd";
    case Format::u32: return f.order == WordOrder::lowFirst ? "u32" : "u32 hl";
    case Format::s32: return f.order == WordOrder::lowFirst ? "s32" : "s32 hl";
    case Format::f32: return f.order == WordOrder::lowFirst ? "f32" : "f32 hl";
    case Format::text: return "text" + std::to_string(f.textWords);
    case Format::bit: return "bit " + std::to_string(f.bit);
  }
  return "";
}

bool valueWords(const TagFormat& f, std::string_view text, std::uint16_t maxWord, std::string_view areaName,
                std::vector<std::uint16_t>& words, std::string& why) {
  long long v = 0;
  switch (f.format) {
    case Format::u16:
    case Format::hex:
      if (parseInteger(text, maxWord == 0xFFFF ? -32768 : 0, maxWord, v)) return words = {static_cast<std::uint16_t>(v)}, true;
      why = "area " + std::string(areaName) + ": ";
      if (maxWord == 1) return why += "a completion flag is 0 or 1", false;
      if (maxWord == 0xFF) return why += "it holds one byte a value, 0 to 255", false;
      return why += "a word is 0 to 65535, or -32768 to 32767", false;
    case Format::s16:
      if (parseInteger(text, -32768, 32767, v)) return words = {static_cast<std::uint16_t>(v)}, true;
      return why = "s16: -32768 to 32767", false;
    case Format::bcd:
      if (text.find_first_of("xX") == std::string_view::npos && parseInteger(text, 0, 9999, v)) return words = {toBcd(v)}, true;
      return why = "bcd: 0 to 9999, in decimal", false;
    case Format::u32:
      if (parseInteger(text, 0, 0xFFFFFFFFll, v)) return splitWords(static_cast<std::uint32_t>(v), f.order, words), true;
      return why = "u32: 0 to 4294967295", false;
    case Format::s32:
      if (parseInteger(text, -2147483648ll, 2147483647ll, v)) return splitWords(static_cast<std::uint32_t>(v), f.order, words), true;
      return why = "s32: -2147483648 to 2147483647", false;
    case Format::f32:
      if (encodeFloat(text, f.order, words)) return true;
      return why = "f32: a finite single-precision number", false;
    case Format::text:
      if (encodeText(text, f.textWords, words)) return true;
      return why = "text" + std::to_string(f.textWords) + ": at most " + std::to_string(2 * f.textWords) + " characters", false;
    case Format::bit:
      if (parseInteger(text, 0, 1, v)) return words = {static_cast<std::uint16_t>(v)}, true;
      if (maxWord == 1) return why = "area " + std::string(areaName) + ": a completion flag is 0 or 1", false;
      return why = "a bit: 0 or 1", false;
  }
  return false;
}

std::vector<std::uint16_t> integerWords(const TagFormat& f, std::int64_t value) {
  std::vector<std::uint16_t> words;
  const auto bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
  if (f.format == Format::bcd) {
    const std::int64_t digits = value % 10000;
    words = {toBcd(digits < 0 ? digits + 10000 : digits)};
  } else if (isMultiWord(f.format)) {
    const std::uint32_t floatBits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    splitWords(f.format == Format::f32 ? floatBits : bits, f.order, words);
  } else {
    words = {static_cast<std::uint16_t>(bits)};
  }
  return words;
}

std::vector<std::uint16_t> floatWords(WordOrder order, double value) {
  std::vector<std::uint16_t> words;
  splitWords(std::bit_cast<std::uint32_t>(static_cast<float>(value)), order, words);
  return words;
}

namespace {

std::string numberText(long long value) { return std::to_string(value); }

// A valid value of the three texts given.
DecodedValue valueOf(std::string text, std::string shown, std::string json) {
  DecodedValue v;
  v.valid = true;
  v.text = std::move(text);
  v.shown = std::move(shown);
  v.json = std::move(json);
  return v;
}

// A value whose three forms are the same text.
DecodedValue number(const std::string& text) { return valueOf(text, text, text); }

// The shortest text that reads back to the same float: 0.42, not 0.419999987.
std::string_view floatText(float value, char (&text)[32]) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string_view(text, static_cast<std::size_t>(end - text)) : std::string_view("?");
}

// Two characters a word, high byte first, up to the first NUL.
DecodedValue decodeText(std::span<const std::uint16_t> words) {
  std::string text;
  bool ended = false;
  for (const std::uint16_t word : words) {
    for (const auto byte : {static_cast<unsigned>(word >> 8), static_cast<unsigned>(word & 0xFF)}) {
      if (byte == 0) ended = true;
      if (ended) break;
      text += static_cast<char>(byte);
    }
  }
  return valueOf(text, "\"" + text::escaped(text) + "\"", text::jsonString(text));
}

DecodedValue decodeBcd(std::uint16_t word) {
  unsigned value = 0;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (word >> shift) & 0xF;
    if (digit > 9) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(word));
      DecodedValue invalid;
      invalid.why = std::string("the word ") + hex + " is not BCD";
      return invalid;
    }
    value = value * 10 + digit;
  }
  return number(numberText(value));
}

}  // namespace

namespace {

// A text overwritten in place: a value mostly keeps its length from cycle to cycle.
void overwrite(std::string& kept, std::string_view text) {
  kept.resize(text.size());
  std::char_traits<char>::copy(kept.data(), text.data(), text.size());
}

// A value whose texts are given; json when it differs from the text.
void setValue(DecodedValue& v, std::string_view text, std::string_view json) {
  v.valid = true;
  overwrite(v.text, text);
  overwrite(v.shown, text);
  overwrite(v.json, json);
  v.why.clear();
}

template <class Integer>
void setNumber(DecodedValue& v, Integer value) {
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  const std::string_view digits(text, static_cast<std::size_t>((ec == std::errc() ? end : text) - text));
  setValue(v, digits, digits);
}

}  // namespace

namespace {

// A loop, not a compare call: a value is mostly a word or two.
bool sameWords(const std::vector<std::uint16_t>& kept, std::span<const std::uint16_t> w) noexcept {
  if (kept.size() != w.size()) return false;
  for (std::size_t k = 0; k < w.size(); ++k) {
    if (kept[k] != w[k]) return false;
  }
  return true;
}

void decodeAnew(const TagFormat& f, std::span<const std::uint16_t> w, DecodedValue& v) {
  switch (f.format) {
    case Format::u16: return setNumber(v, w[0]);
    case Format::s16: return setNumber(v, static_cast<std::int16_t>(w[0]));
    case Format::hex: {
      char text[8], json[8];
      std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(w[0]));
      const auto [end, ec] = std::to_chars(json, json + sizeof json, w[0]);
      return setValue(v, text, std::string_view(json, static_cast<std::size_t>((ec == std::errc() ? end : json) - json)));
    }
    case Format::u32: return setNumber(v, joinWords(w, f.order));
    case Format::s32: return setNumber(v, static_cast<std::int32_t>(joinWords(w, f.order)));
    case Format::f32: {
      const float value = std::bit_cast<float>(joinWords(w, f.order));
      char buffer[32];
      const std::string_view text = floatText(value, buffer);
      if (std::isfinite(value)) return setValue(v, text, text);
      return setValue(v, text, text::jsonString(text));
    }
    case Format::bcd: v = decodeBcd(w[0]); return;
    case Format::text: v = decodeText(w); return;
    case Format::bit: return setNumber(v, (w[0] >> f.bit) & 1);
  }
  v = DecodedValue{};
}

}  // namespace

void decodeValueInto(const TagFormat& f, std::span<const std::uint16_t> w, DecodedValue& v) {
  // The texts are a function of the format and the words alone.
  if (!v.fromWords.empty() && v.fromFormat == f && sameWords(v.fromWords, w)) {
    v.valid = true;
    if (!v.why.empty()) v.why.clear();
    return;
  }
  decodeAnew(f, w, v);
  if (!v.valid) {
    v.fromWords.clear();
    return;
  }
  v.fromFormat = f;
  v.fromWords.assign(w.begin(), w.end());
}

DecodedValue decodeValue(const TagFormat& f, std::span<const std::uint16_t> w) {
  DecodedValue v;
  decodeValueInto(f, w, v);
  return v;
}

bool encodeValue(const TagFormat& f, std::string_view text, std::uint16_t maxWord, std::string_view areaName,
                 std::vector<std::uint16_t>& words, std::string& why) {
  if (tags::valueWords(f, text, maxWord, areaName, words, why)) return true;
  why = "value '" + text::visible(text) + "' does not fit " + why;
  return false;
}

}  // namespace tags
