// Fuzz target of the address table file: readAddrTable on the input as the whole
// file, parseAddrTableLine on each of its lines.
//
// What a well-formed line is, as docs/host-folder.md states it (the line without its line
// feed, and without a carriage return directly before the line feed):
//   1. zero or more blanks or tabs;
//   2. the UnitID: one or more digits;
//   3. one blank or one tab;
//   4. a gap of any characters that are not digits, possibly none;
//   5. network, ".", node, ".", unit: each one or more digits; nothing after the unit.
// Every number is decimal, leading zeros allowed however many, at most 255.
// The file: lines end at a line feed; a last line without one is not used; a
// line starting with ";" is a comment; any other line that is not well-formed is
// skipped; the first well-formed line of a UnitID gives its entry, and an entry
// already in the table stays.
//
// Properties (abort on a violation): parseAddrTableLine gives an entry exactly
// for a well-formed line, and that line's numbers; the table holds exactly the
// entries of the well-formed lines (and those it held before), so an address is
// found only for a UnitID that a well-formed line gave.

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/property.h"
#include "media/addr_table.h"
#include "media/addr_table_file.h"

namespace {

using quellon::AddrTable;
using quellon::AddrTableEntry;
using quellon::ClkAddress;

constexpr std::string_view digits = "0123456789";
constexpr auto npos = std::string_view::npos;

using fuzzing::require;

// One or more digits, at most 255 however many leading zeros.
std::optional<std::uint8_t> number(std::string_view text) {
  if (text.empty() || text.find_first_not_of(digits) != npos) return std::nullopt;
  const auto first = text.find_first_not_of('0');
  const std::string_view significant = first == npos ? std::string_view("0") : text.substr(first);
  if (significant.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char ch : significant) value = value * 10 + static_cast<unsigned>(ch - '0');
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// The grammar of an entry line docs/host-folder.md gives; nullopt for any other line.
std::optional<AddrTableEntry> wellFormed(std::string_view line) {
  const auto idStart = line.find_first_not_of(" \t");
  if (idStart == npos) return std::nullopt;
  const auto idEnd = line.find_first_not_of(digits, idStart);
  if (idEnd == npos || (line[idEnd] != ' ' && line[idEnd] != '\t')) return std::nullopt;
  const auto unitId = number(line.substr(idStart, idEnd - idStart));
  const auto addressStart = line.find_first_of(digits, idEnd + 1);
  if (!unitId || addressStart == npos) return std::nullopt;
  // From the first digit after the gap to the end of the line: three numbers parted by two full stops.
  const std::string_view address = line.substr(addressStart);
  const auto dot1 = address.find('.');
  const auto dot2 = dot1 == npos ? npos : address.find('.', dot1 + 1);
  if (dot2 == npos || address.find('.', dot2 + 1) != npos) return std::nullopt;
  const auto network = number(address.substr(0, dot1));
  const auto node = number(address.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto unit = number(address.substr(dot2 + 1));
  if (!network || !node || !unit) return std::nullopt;
  return AddrTableEntry{*unitId, ClkAddress{*network, *node, *unit}};
}

// The lines of the file that end at a line feed, without it and without a
// carriage return directly before it; the rest after the last line feed.
std::vector<std::string_view> completeLines(std::string_view file, std::string_view& unfinished) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (auto end = file.find('\n'); end != npos; start = end + 1, end = file.find('\n', start)) {
    std::string_view line = file.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  unfinished = file.substr(start);
  return lines;
}

void checkLoad(std::string_view file, const std::vector<std::string_view>& lines,
               std::map<std::uint8_t, ClkAddress> model) {
  AddrTable table;
  for (const auto& [unitId, address] : model) table.insert({unitId, address});
  for (const std::string_view line : lines) {
    if (line.empty() || line.front() == ';') continue;
    if (const auto entry = wellFormed(line)) model.emplace(entry->unitId, entry->address);
  }
  std::istringstream in{std::string(file)};
  quellon::readAddrTable(in, table);
  require(table.entries() == model, "the table holds exactly the entries of the well-formed lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string_view unfinished;
  const std::vector<std::string_view> lines = completeLines(file, unfinished);
  for (const std::string_view line : lines) {
    require(quellon::parseAddrTableLine(line) == wellFormed(line), "a line is an entry exactly when well-formed");
  }
  require(quellon::parseAddrTableLine(unfinished) == wellFormed(unfinished), "a line is an entry exactly when well-formed");
  checkLoad(file, lines, {});
  // Loading again keeps what the table held: an earlier load's entry of UnitID 255 stays.
  checkLoad(file, lines, {{255, ClkAddress{1, 2, 3}}});
  return 0;
}
