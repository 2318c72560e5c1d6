#include "tags/value_decode.h"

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

std::uint32_t joinWords(std::span<const std::uint16_t> w, WordOrder order) {
  const std::uint32_t first = w[0], second = w[1];
  return order == WordOrder::lowFirst ? first | (second << 16) : (first << 16) | second;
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
