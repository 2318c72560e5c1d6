#pragma once
// The one reading of a number that a person wrote in a file or on a command
// line: decimal digits, or hexadecimal digits after "0x" or "0X". A leading 0
// never means octal ("010" is ten). The whole text is the number: no blanks,
// no "+", and a "-" only where the range admits negative numbers. And the
// shortest text of a double that reads back as the same double.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace numbers {

// The number the whole text spells, when it lies in [low, high]; nothing otherwise.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t low, std::uint64_t high) noexcept;

// As parseUnsigned, with one leading "-" allowed when low is below zero ("-0x10" is -16).
std::optional<std::int64_t> parseSigned(std::string_view text, std::int64_t low, std::int64_t high) noexcept;

// 0.1 as "0.1", 1e300 as "1e+300": as few digits as read back exactly.
std::string shortestText(double value);

}  // namespace numbers
