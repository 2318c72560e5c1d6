/*
 * Turns a tag's register words into text, and text back into words. decodeValue picks a decoding
 * by the tag's format and returns a flag, three texts (plain, for display, for JSON) and a reason
 * when decoding fails. encodeValue leaves the work to the tags library and puts the offending
 * value before its reason.
 */
#include "host/value_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/text.h"
#include "numbers/number_text.h"

namespace host {
namespace {

std::string numberText(long long value) { return std::to_string(value); }

// A value whose three forms are the same text.
DecodedValue number(const std::string& text) { return {true, text, text, text, ""}; }

std::string floatText(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // The shortest text that reads back to the same float: 0.42, not 0.419999987.
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  // If to_chars fails, the text is "?" rather than an error.
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::uint32_t joinWords(std::span<const std::uint16_t> w, WordOrder order) {
  const std::uint32_t first = w[0], second = w[1];
  // This needs at least two words. For {0x1234, 0x5678}, lowFirst gives 0x56781234 and the other
  // order gives 0x12345678.
  return order == WordOrder::lowFirst ? first | (second << 16) : (first << 16) | second;
}

// Two characters a word, high byte first, up to the first NUL.
DecodedValue decodeText(std::span<const std::uint16_t> words) {
  std::string text;
  bool ended = false;
  for (const std::uint16_t word : words) {
    for (const auto byte : {static_cast<unsigned>(word >> 8), static_cast<unsigned>(word & 0xFF)}) {
      // A NUL ends the text in all later words too, because ended stays set while break only
      // leaves the inner loop.
      if (byte == 0) ended = true;
      if (ended) break;
      text += static_cast<char>(byte);
    }
  }
  return {true, text, "\"" + escaped(text) + "\"", jsonString(text), ""};
}

DecodedValue decodeBcd(std::uint16_t word) {
  unsigned value = 0;
  // This reads the nibbles high to low, so 0x1234 gives 1234 and 0x12A4 fails.
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (word >> shift) & 0xF;
    if (digit > 9) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(word));
      return {false, "", "", "", std::string("the word ") + hex + " is not BCD"};
    }
    value = value * 10 + digit;
  }
  return number(numberText(value));
}

}  // namespace

DecodedValue decodeValue(const TagFormat& f, std::span<const std::uint16_t> w) {
  switch (f.format) {
    case Format::u16: return number(numberText(w[0]));
    case Format::s16: return number(numberText(static_cast<std::int16_t>(w[0])));
    case Format::hex: {
      char text[8];
      std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(w[0]));
      // JSON has no hex literals, so the JSON form of 0x00FF is 255.
      return {true, text, text, numberText(w[0]), ""};
    }
    case Format::bcd: return decodeBcd(w[0]);
    case Format::u32: return number(numberText(joinWords(w, f.order)));
    case Format::s32: return number(numberText(static_cast<std::int32_t>(joinWords(w, f.order))));
    case Format::f32: {
      const float v = std::bit_cast<float>(joinWords(w, f.order));
      const std::string text = floatText(v);
      // NaN and infinities are not JSON numbers, so they go in as strings.
      return {true, text, text, std::isfinite(v) ? text : jsonString(text), ""};
    }
    case Format::text: return decodeText(w);
    // With bit 3, the word 0x0008 gives 1.
    case Format::bit: return number(numberText((w[0] >> f.bit) & 1));
  }
  return {};
}

bool encodeValue(const TagFormat& f, std::string_view text, std::uint16_t maxWord, std::string_view areaName,
                 std::vector<std::uint16_t>& words, std::string& why) {
  if (tags::valueWords(f, text, maxWord, areaName, words, why)) return true;
  // The value passes through visible so that control bytes never reach the terminal.
  why = "value '" + visible(text) + "' does not fit " + why;
  return false;
}

}  // namespace host
