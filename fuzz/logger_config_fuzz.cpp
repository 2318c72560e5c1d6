// Fuzz target of the "_logger" readers: the input is the whole file, read by
// readConfigInt for "level" (default 2) and readConfigBool for "enabled"
// (default on) from one stream, as the Logger reads them.
//
// The forms docs/host-folder.md documents, written down here on their own:
// - Lines end at a line feed, a last line without one counts too; a carriage
//   return at the end of a line is dropped. A line starting with ";" is a comment.
// - The first other line holding the key's text anywhere (letter case counts)
//   gives the value: no "=" in it gives an empty value; else the value is
//   everything after the first "=" and the spaces right after it, to the end of
//   the line, blanks and remarks included.
// - Integer text: leading white space, an optional sign, decimal digits up to
//   the first other character, wrapping modulo 2^32 into a signed 32-bit number;
//   no digits there give 0.
// - level: empty gives 2; otherwise the integer text, a negative one giving 2:
//   a minus sign before a digit other than 0 is negative however long the
//   digits are, and so is a number that wraps past 2^31 - 1.
// - enabled: empty gives on; exactly true, TRUE, on, ON give on; exactly false,
//   FALSE, off, OFF give off; otherwise integer text 1 gives on, 0 off, and any
//   other number the default, on.
//
// Property (abort on a violation): the level and the flag the readers store are
// the ones these forms give, and nothing else; so is the value text of each key.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/property.h"
#include "log/config_reader.h"

namespace {

constexpr auto npos = std::string_view::npos;

using fuzzing::require;

std::string_view valueOf(std::string_view file, std::string_view key) {
  for (std::size_t start = 0; start <= file.size();) {
    auto end = file.find('\n', start);
    if (end == npos) end = file.size();
    std::string_view line = file.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() && end == file.size()) break;  // nothing after the last line feed
    if ((!line.empty() && line.front() == ';') || line.find(key) == npos) continue;
    const auto equals = line.find('=');
    if (equals == npos) return {};
    const auto value = line.find_first_not_of(' ', equals + 1);
    return value == npos ? std::string_view() : line.substr(value);
  }
  return {};
}

// The text after leading white space and a minus sign, when there is one.
std::string_view afterMinus(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == npos || text[first] != '-') return {};
  return text.substr(first + 1);
}

// Below zero as written: a minus sign, then digits of which one is not 0.
bool writtenBelowZero(std::string_view text) {
  const std::string_view digits = afterMinus(text);
  const auto end = std::min(digits.find_first_not_of("0123456789"), digits.size());
  return digits.substr(0, end).find_first_not_of('0') != npos;
}

std::int32_t integerText(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\v\f\r");
  if (first == npos) return 0;
  text.remove_prefix(first);
  std::uint64_t magnitude = 0;
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  for (const char ch : text) {
    if (ch < '0' || ch > '9') break;
    magnitude = (magnitude * 10 + static_cast<std::uint64_t>(ch - '0')) % (std::uint64_t{1} << 32);
  }
  const auto wrapped = static_cast<std::uint32_t>(negative ? (std::uint64_t{1} << 32) - magnitude : magnitude);
  return static_cast<std::int32_t>(wrapped);
}

std::int32_t documentedLevel(std::string_view value) {
  if (value.empty()) return 2;
  const std::int32_t number = integerText(value);
  return writtenBelowZero(value) || number < 0 ? 2 : number;
}

bool documentedEnabled(std::string_view value) {
  if (value.empty()) return true;
  if (value == "true" || value == "TRUE" || value == "on" || value == "ON") return true;
  if (value == "false" || value == "FALSE" || value == "off" || value == "OFF") return false;
  return integerText(value) != 0;  // 1 on, 0 off, any other number the default: on
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::istringstream in{std::string(file)};
  std::int32_t level = -99;
  bool enabled = false;
  diag::readConfigInt(in, "level", level, 2);
  diag::readConfigBool(in, "enabled", enabled, true);
  require(level == documentedLevel(valueOf(file, "level")), "level comes only from the documented forms");
  require(enabled == documentedEnabled(valueOf(file, "enabled")), "enabled comes only from the documented forms");
  require(diag::readConfigValue(in, "level") == valueOf(file, "level"), "the value text of level is as documented");
  require(diag::readConfigValue(in, "enabled") == valueOf(file, "enabled"), "the value text of enabled is as documented");
  return 0;
}
