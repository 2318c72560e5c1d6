/*
 * Small parsers for finsim's text files. parseNumber reads decimal, or hex after 0x, up to a
 * limit. splitFields cuts a line at spaces, tabs and carriage returns after dropping a '#'
 * comment. parseNode reads "network.node" with parts from 0 to 255.
 */
#include "sim/text_fields.h"

#include <algorithm>

namespace sim {

std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max) noexcept {
  unsigned base = 10;
  // A bare "0x" is not taken as a prefix, so it then fails as decimal at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // With at most 16 digits, value * base + digit cannot wrap 64 bits: 16 hex digits fill them
  // exactly, and 16 decimal digits stay below 10^16.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    // 16 marks a non-digit; letters are also refused in base 10, so "1A" without 0x fails.
    unsigned digit = 16;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  if (value > max) return std::nullopt;
  return value;
}

std::vector<std::string_view> splitFields(std::string_view line) {
  // The fields are views into the caller's line, which must stay alive while they are used.
  line = line.substr(0, line.find('#'));
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r", pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    fields.push_back(line.substr(start, end - start));
    pos = end;
  }
  return fields;
}

std::optional<NodeAddress> parseNode(std::string_view text) noexcept {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto network = parseNumber(text.substr(0, dot), 255);
  // Each side must be a whole number: "1.7.3" fails because "7.3" is no number, and ".7" fails on
  // its empty network.
  const auto node = parseNumber(text.substr(dot + 1), 255);
  if (!network || !node) return std::nullopt;
  return NodeAddress{static_cast<std::uint8_t>(*network), static_cast<std::uint8_t>(*node)};
}

}  // namespace sim
