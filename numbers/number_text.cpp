#include "numbers/number_text.h"

#include <charconv>

namespace numbers {
namespace {

// The value of one digit in base 10 or 16; base itself when it is none.
unsigned digitValue(char c, unsigned base) noexcept {
  unsigned digit = base;
  if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
  return digit < base ? digit : base;
}

// The magnitude the text spells without a sign; nothing when it is no number
// or does not fit 64 bits.
std::optional<std::uint64_t> magnitudeOf(std::string_view text) noexcept {
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const unsigned digit = digitValue(c, base);
    if (digit == base || value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t low, std::uint64_t high) noexcept {
  const auto value = magnitudeOf(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseSigned(std::string_view text, std::int64_t low, std::int64_t high) noexcept {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative && low >= 0) return std::nullopt;
  const auto magnitude = magnitudeOf(negative ? text.substr(1) : text);
  constexpr std::uint64_t int64Limit = std::uint64_t{1} << 63;  // the magnitude of INT64_MIN
  if (!magnitude || *magnitude > (negative ? int64Limit : int64Limit - 1)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(negative ? std::uint64_t{0} - *magnitude : *magnitude);
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string shortestText(double value) {
  char digits[32];  // the longest double, "-2.2250738585072014e-308", and room to spare
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace numbers
