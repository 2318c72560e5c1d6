#include "tags/value_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>

#include "numbers/number_text.h"
#include "text/text.h"

namespace tags {
namespace {

constexpr unsigned long maxTextWords = 0xFFFF;

// The word order, both ways: where word k of a value of count words (k = 0
// its lowest 16 bits) stands among them.
constexpr std::size_t wordAt(WordOrder order, std::size_t k, std::size_t count) noexcept {
  return order == WordOrder::lowFirst ? k : count - 1 - k;
}

void splitWords(std::uint64_t value, std::size_t count, WordOrder order, std::vector<std::uint16_t>& out) {
  out.assign(count, 0);
  for (std::size_t k = 0; k < count; ++k) out[wordAt(order, k, count)] = static_cast<std::uint16_t>(value >> (16 * k));
}

std::uint64_t joinWords(std::span<const std::uint16_t> w, std::size_t count, WordOrder order) {
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < count; ++k) value |= std::uint64_t{w[wordAt(order, k, count)]} << (16 * k);
  return value;
}

// The words of a float format (f32: two, f64: four) for a double.
void splitFloat(const TagFormat& f, double value, std::vector<std::uint16_t>& words) {
  if (f.format == Format::f64) return splitWords(std::bit_cast<std::uint64_t>(value), 4, f.order, words);
  splitWords(std::bit_cast<std::uint32_t>(static_cast<float>(value)), 2, f.order, words);
}

// A finite number the format holds, all of the text.
bool encodeFloat(std::string_view text, const TagFormat& f, std::vector<std::uint16_t>& words) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  const double largest = f.format == Format::f64 ? std::numeric_limits<double>::max()
                                                 : static_cast<double>(std::numeric_limits<float>::max());
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value) || std::fabs(value) > largest) {
    return false;
  }
  splitFloat(f, value, words);
  return true;
}

// The character k of a text stands in word k / 2, high byte or low byte as the byte order says.
constexpr bool inHighByte(WordOrder byteOrder, std::size_t k) noexcept {
  return (k % 2 == 0) == (byteOrder == WordOrder::highFirst);
}

bool encodeText(std::string_view text, const TagFormat& f, std::vector<std::uint16_t>& words) {
  if (text.size() > 2 * std::size_t{f.textWords}) return false;
  words.assign(f.textWords, 0);  // NUL-padded
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<std::uint16_t>(static_cast<unsigned char>(text[k]));
    words[k / 2] = static_cast<std::uint16_t>(words[k / 2] | (inHighByte(f.byteOrder, k) ? byte << 8 : byte));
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
  switch (format) {
    case Format::u32:
    case Format::s32:
    case Format::f32: return 2;
    case Format::u64:
    case Format::s64:
    case Format::f64: return 4;
    case Format::text: return textWords;
    default: return 1;
  }
}

bool isMultiWord(Format format) noexcept { return TagFormat{format}.words() > 1 && format != Format::text; }

bool takesOrder(Format format) noexcept { return isMultiWord(format) || format == Format::text; }

bool parseOrderWordFor(std::string_view word, TagFormat& f) {
  if (!takesOrder(f.format)) return false;
  return parseOrderWord(word, f.format == Format::text ? f.byteOrder : f.order);
}

bool parseFormatWord(std::string_view word, TagFormat& out) {
  static constexpr std::pair<std::string_view, Format> names[] = {
      {"u16", Format::u16}, {"s16", Format::s16}, {"hex", Format::hex}, {"bcd", Format::bcd},
      {"u32", Format::u32}, {"s32", Format::s32}, {"f32", Format::f32},
      {"u64", Format::u64}, {"s64", Format::s64}, {"f64", Format::f64}};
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
  out.byteOrder = WordOrder::highFirst;
  return true;
}

bool parseOrderWord(std::string_view word, WordOrder& out) {
  if (word == "lh") return out = WordOrder::lowFirst, true;
  if (word == "hl") return out = WordOrder::highFirst, true;
  return false;
}

std::string formatName(const TagFormat& f) {
  // An order is named only when it is not the format's default.
  const auto ordered = [](const char* name, bool byDefault) {
    return byDefault ? std::string(name) : std::string(name) + " hl";
  };
  switch (f.format) {
    case Format::u16: return "u16";
    case Format::s16: return "s16";
    case Format::hex: return "hex";
    case Format::bcd: return "bcd";
    case Format::u32: return ordered("u32", f.order == WordOrder::lowFirst);
    case Format::s32: return ordered("s32", f.order == WordOrder::lowFirst);
    case Format::f32: return ordered("f32", f.order == WordOrder::lowFirst);
    case Format::u64: return ordered("u64", f.order == WordOrder::lowFirst);
    case Format::s64: return ordered("s64", f.order == WordOrder::lowFirst);
    case Format::f64: return ordered("f64", f.order == WordOrder::lowFirst);
    case Format::text: return "text" + std::to_string(f.textWords) + (f.byteOrder == WordOrder::highFirst ? "" : " lh");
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
      if (parseInteger(text, 0, 0xFFFFFFFFll, v)) return splitWords(static_cast<std::uint32_t>(v), 2, f.order, words), true;
      return why = "u32: 0 to 4294967295", false;
    case Format::s32:
      if (parseInteger(text, -2147483648ll, 2147483647ll, v)) return splitWords(static_cast<std::uint32_t>(v), 2, f.order, words), true;
      return why = "s32: -2147483648 to 2147483647", false;
    case Format::f32:
      if (encodeFloat(text, f, words)) return true;
      return why = "f32: a finite single-precision number", false;
    case Format::u64:
      if (const auto u = numbers::parseUnsigned(text, 0, std::numeric_limits<std::uint64_t>::max())) {
        return splitWords(*u, 4, f.order, words), true;
      }
      return why = "u64: 0 to 18446744073709551615", false;
    case Format::s64:
      if (const auto s = numbers::parseSigned(text, std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max())) {
        return splitWords(static_cast<std::uint64_t>(*s), 4, f.order, words), true;
      }
      return why = "s64: -9223372036854775808 to 9223372036854775807", false;
    case Format::f64:
      if (encodeFloat(text, f, words)) return true;
      return why = "f64: a finite double-precision number", false;
    case Format::text:
      if (encodeText(text, f, words)) return true;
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
  const auto bits = static_cast<std::uint64_t>(value);
  if (f.format == Format::bcd) {
    const std::int64_t digits = value % 10000;
    words = {toBcd(digits < 0 ? digits + 10000 : digits)};
  } else if (f.format == Format::f32 || f.format == Format::f64) {
    splitFloat(f, static_cast<double>(value), words);
  } else if (isMultiWord(f.format)) {
    splitWords(bits, f.words(), f.order, words);  // the low 32 or 64 bits
  } else {
    words = {static_cast<std::uint16_t>(bits)};
  }
  return words;
}

std::vector<std::uint16_t> floatWords(const TagFormat& f, double value) {
  std::vector<std::uint16_t> words;
  splitFloat(f, value, words);
  return words;
}

namespace {

std::string numberText(long long value) { return std::to_string(value); }

// A valid value of the three texts given.
DecodedValue valueOf(std::string text, std::string shown, std::string json, TypedValue typed) {
  DecodedValue v;
  v.valid = true;
  v.text = std::move(text);
  v.shown = std::move(shown);
  v.json = std::move(json);
  v.typed = std::move(typed);
  return v;
}

// The shortest text that reads back to the same float or double: 0.42, not 0.419999987.
template <class Real>
std::string_view floatText(Real value, char (&text)[32]) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string_view(text, static_cast<std::size_t>(end - text)) : std::string_view("?");
}

// Two characters a word, in the byte order of the format, up to the first NUL.
DecodedValue decodeText(std::span<const std::uint16_t> words, WordOrder byteOrder) {
  std::string text;
  for (std::size_t k = 0; k < 2 * words.size(); ++k) {
    const std::uint16_t word = words[k / 2];
    const auto byte = static_cast<unsigned>(inHighByte(byteOrder, k) ? word >> 8 : word & 0xFF);
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  std::string shown = "\"" + text::escaped(text) + "\"";
  std::string json = text::jsonString(text);
  return valueOf(text, std::move(shown), std::move(json), text);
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
  const std::string text = numberText(value);
  return valueOf(text, text, text, std::uint64_t{value});
}

}  // namespace

namespace {

// A text overwritten in place: a value mostly keeps its length from cycle to cycle.
void overwrite(std::string& kept, std::string_view text) {
  kept.resize(text.size());
  std::char_traits<char>::copy(kept.data(), text.data(), text.size());
}

// A value whose texts and typed value are given; json when it differs from the text.
void setValue(DecodedValue& v, std::string_view text, std::string_view json, TypedValue typed) {
  v.valid = true;
  overwrite(v.text, text);
  overwrite(v.shown, text);
  overwrite(v.json, json);
  v.typed = std::move(typed);
  v.why.clear();
}

// An integer of any width, typed as a 64-bit integer of its signedness.
template <class Integer>
void setNumber(DecodedValue& v, Integer value) {
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  const std::string_view digits(text, static_cast<std::size_t>((ec == std::errc() ? end : text) - text));
  if constexpr (std::is_signed_v<Integer>) setValue(v, digits, digits, std::int64_t{value});
  else setValue(v, digits, digits, std::uint64_t{value});
}

// A float or double: NaN and the infinities are JSON strings. An f32 is typed
// as the double its shortest text reads as (0.42, not 0.41999998688697815):
// what the table shows, and a float again when narrowed.
template <class Real>
void setReal(DecodedValue& v, Real value) {
  char buffer[32];
  const std::string_view text = floatText(value, buffer);
  double typed = static_cast<double>(value);
  if (!std::isfinite(value)) return setValue(v, text, text::jsonString(text), typed);
  if constexpr (std::is_same_v<Real, float>) std::from_chars(text.data(), text.data() + text.size(), typed);
  setValue(v, text, text, typed);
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
      return setValue(v, text, std::string_view(json, static_cast<std::size_t>((ec == std::errc() ? end : json) - json)),
                      std::uint64_t{w[0]});
    }
    case Format::u32: return setNumber(v, static_cast<std::uint32_t>(joinWords(w, 2, f.order)));
    case Format::s32: return setNumber(v, static_cast<std::int32_t>(joinWords(w, 2, f.order)));
    case Format::f32: return setReal(v, std::bit_cast<float>(static_cast<std::uint32_t>(joinWords(w, 2, f.order))));
    case Format::u64: return setNumber(v, joinWords(w, 4, f.order));
    case Format::s64: return setNumber(v, static_cast<std::int64_t>(joinWords(w, 4, f.order)));
    case Format::f64: return setReal(v, std::bit_cast<double>(joinWords(w, 4, f.order)));
    case Format::bcd: v = decodeBcd(w[0]); return;
    case Format::text: v = decodeText(w, f.byteOrder); return;
    case Format::bit: {
      const unsigned bit = (w[0] >> f.bit) & 1u;
      return setValue(v, bit != 0 ? "1" : "0", bit != 0 ? "1" : "0", bit != 0);
    }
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
