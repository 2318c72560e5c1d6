#include "text/text.h"

#include <cstdio>

namespace text {
namespace {

// A 100-byte word shows its first 40 bytes, escaped, then "... (100 bytes)".
constexpr std::size_t maxShownWordLength = 40;

void appendHex(std::string& out, const char* format, unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, format, byte);
  out += text;
}

// A continuation byte has the bit pattern 10xxxxxx.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string millisecondsText(double us) {
  char text[32];
  // 1250 microseconds gives "1.250".
  std::snprintf(text, sizeof text, "%.3f", us / 1000.0);
  return text;
}

std::string_view withoutByteOrderMark(std::string_view text) noexcept {
  return text.starts_with(utf8ByteOrderMark) ? text.substr(utf8ByteOrderMark.size()) : text;
}

std::string hexText(std::uint32_t value, int digits) {
  char text[16];
  // The * takes the width from digits, so hexText(0x82, 2) gives "0x82" and hexText(0x100, 4)
  // gives "0x0100"; a longer value is never cut.
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') out += c;
    else appendHex(out, "\\x%02x", b);
  }
  return out;
}

std::string visible(std::string_view word) {
  if (word.size() <= maxShownWordLength) return escaped(word);
  return escaped(word.substr(0, maxShownWordLength)) + "... (" + std::to_string(word.size()) + " bytes)";
}

std::string quoted(std::string_view word) { return "'" + visible(word) + "'"; }

// at must be below text.size(), because the lead byte is read before any length check; isUtf8 and
// jsonString only call it that way.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const auto lead = byte(0);
  // The second byte's range narrows for E0, ED, F0 and F4: no overlong form,
  // no surrogate, nothing above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  }
  // A lead byte with too few bytes after it gives 0, so nothing past the end is read. ED A0 gives
  // 0 because A0 is above 9F, and E0 80 gives 0 because 80 is below A0.
  if (length == 0 || text.size() - at < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!isContinuation(byte(k))) return 0;
  }
  return length;
}

bool isUtf8(std::string_view text) {
  for (std::size_t k = 0; k < text.size();) {
    if (static_cast<unsigned char>(text[k]) < 0x80) {
      ++k;
    } else if (const std::size_t length = utf8SequenceLength(text, k); length > 0) {
      k += length;
    } else {
      return false;
    }
  }
  return true;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (b < 0x20 || b == 0x7F) {
      appendHex(out, "\\u%04x", b);
    } else if (b < 0x80) {
      out += c;
    } else if (const std::size_t length = utf8SequenceLength(text, k); length > 0) {
      out.append(text.substr(k, length));
      // One less than the length, because the loop's ++k adds the last step.
      k += length - 1;
    } else {
      appendHex(out, "\\u%04x", b);  // its Latin-1 character
    }
  }
  return out + "\"";
}

}  // namespace text
