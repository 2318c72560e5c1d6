#include "tags/areas.h"

#include <algorithm>
#include <cctype>

#include "driver/area_table.h"
#include "numbers/number_text.h"
#include "text/text.h"

namespace tags {

const std::array<AreaInfo, 28> areaInfos{{
    {0, "cio", "CIO", "CIO area words"},
    {1, "", "", "words of area code 0x85 from word 0 (no prefix: use the index)"},
    {2, "", "", "words of area code 0x80 from word 0x09FF (no prefix: use the index)"},
    {3, "cpu-link", "G", "CPU bus link words"},
    {4, "", "", "words of area code 0x85 from word 0x0A00 (no prefix: use the index)"},
    {5, "aux", "A", "auxiliary area words"},
    {6, "tim-flag", "TF", "timer completion flags, one a value, 0 or 1"},
    {7, "tim", "T", "timer present values"},
    {8, "cnt-flag", "CF", "counter completion flags, one a value, 0 or 1"},
    {9, "cnt", "C", "counter present values"},
    {10, "dm", "D", "data memory words"},
    {11, "", "", "one-byte values of area code 0x03 (no prefix: use the index)"},
    {12, "", "", "one-byte values of area code 0x04 (no prefix: use the index)"},
    {13, "ir", "IR", "index registers"},
    {14, "dr", "DR", "data registers"},
    {15, "lr", "LR", "link relay words"},
    {16, "hr", "H", "holding relay words"},
    {17, "ar", "AR", "auxiliary relay words"},
    {18, "em0", "E0_", "extended data memory, bank 0"},
    {19, "em1", "E1_", "extended data memory, bank 1"},
    {20, "em2", "E2_", "extended data memory, bank 2"},
    {21, "em3", "E3_", "extended data memory, bank 3"},
    {22, "em4", "E4_", "extended data memory, bank 4"},
    {23, "em5", "E5_", "extended data memory, bank 5"},
    {24, "em6", "E6_", "extended data memory, bank 6"},
    {25, "em7", "E7_", "extended data memory, bank 7"},
    {26, "em8", "E", "extended data memory, the current bank"},
    {27, "", "", "one-byte values of area code 0x1B from word 0xAC00 (no prefix: use the index)"},
}};

static_assert(areaInfos.size() == tarvik::areaTable.size(), "one name row for each row of the driver's area table");

namespace {

struct PrefixAlias {
  std::string_view prefix;  // upper case
  std::uint8_t index;
};

// Longer spellings the tools also use.
constexpr std::array<PrefixAlias, 5> aliases{{{"DM", 10}, {"HR", 16}, {"TIM", 7}, {"CNT", 9}, {"EM", 26}}};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool parseDecimal(std::string_view text, unsigned long max, unsigned long& out) {
  const auto value = numbers::parseUnsigned(text, 0, max);
  if (value) out = static_cast<unsigned long>(*value);
  return value.has_value();
}

// The offset and bit behind the prefix, checked against the row.
bool parseOffsetAndBit(std::string_view rest, std::uint8_t index, Address& out, std::string& why) {
  const tarvik::AreaRow& row = tarvik::areaTable[index];
  const auto dot = rest.find('.');
  unsigned long offset = 0, bit = 0;
  if (!parseDecimal(rest.substr(0, dot), 0xFFFF, offset)) return why = "its word number is not 0 to 65535", false;
  if (offset + row.base > 0xFFFF) {
    return why = "word " + std::to_string(offset) + " lies beyond the driver's 16-bit word addresses for this area", false;
  }
  if (dot != std::string_view::npos) {
    if (row.bytesPerValue != 2) return why = "a bit number needs a word area", false;
    if (rest.size() - dot != 3 || !parseDecimal(rest.substr(dot + 1), 15, bit)) {
      return why = "the bit number after '.' must be two digits, 00 to 15", false;
    }
    out.bit = static_cast<std::uint8_t>(bit);
  }
  out.areaIndex = index;
  out.offset = static_cast<std::uint16_t>(offset);
  return true;
}

// The row of the area code that holds a word address: the one of the largest base at or below it.
std::uint8_t rowHolding(std::uint8_t areaCode, std::uint32_t wordAddress) {
  std::uint8_t holder = 0;
  std::uint32_t best = 0;
  bool found = false;
  for (const AreaInfo& info : areaInfos) {
    const tarvik::AreaRow& row = tarvik::areaTable[info.index];
    if (row.areaCode != areaCode || row.base > wordAddress || (found && row.base <= best)) continue;
    holder = info.index, best = row.base, found = true;
  }
  return holder;
}

std::string hexByte(std::uint8_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[value >> 4] + digits[value & 0xF];
}

}  // namespace

std::string wordName(std::uint8_t areaIndex, std::uint32_t offset) {
  const AreaInfo& info = areaInfos[areaIndex];
  const std::string number = std::to_string(offset);
  if (!info.prefix.empty()) return std::string(info.prefix) + number;
  if (!info.name.empty()) return std::string(info.name) + " " + number;
  return "area " + std::to_string(areaIndex) + " offset " + number;
}

std::string reachIntoAnotherRow(std::string_view location, std::uint8_t areaIndex, std::uint32_t offset,
                                std::uint32_t count) {
  const std::uint32_t words = rowWordCount(areaIndex);
  const std::uint32_t last = offset + (count == 0 ? 0 : count - 1);
  if (last < words) return std::string();
  const tarvik::AreaRow& row = tarvik::areaTable[areaIndex];
  const std::uint32_t address = row.base + std::max(offset, words);
  if (address > tarvik::lastWordAddress) return std::string();  // past the 16-bit addresses: another check's to say
  const std::uint8_t other = rowHolding(row.areaCode, address);
  const std::string what = count > 1 ? text::visible(location) + " (" + std::to_string(count) + " words) runs"
                                     : text::visible(location) + " is";
  return what + " past the end of its area (" + wordName(areaIndex, 0) + " to " + wordName(areaIndex, words - 1) +
         "): the driver would reach " + wordName(other, address - tarvik::areaTable[other].base) +
         " there, as both rows are area code " + hexByte(row.areaCode);
}

AddressParts splitAddress(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters]))) ++letters;
  AddressParts parts{upper(text.substr(0, letters)), text.substr(letters)};
  // E0_100: EM bank 0; the bank digit and the underscore belong to the prefix.
  if (parts.prefix == "E" && parts.rest.size() > 2 && parts.rest[1] == '_') {
    parts.prefix += std::string(parts.rest.substr(0, 2));
    parts.rest.remove_prefix(2);
  } else if (!parts.rest.empty() && parts.rest[0] == '_') {
    parts.prefix += '_';
    parts.rest.remove_prefix(1);
  }
  return parts;
}

std::optional<std::uint8_t> rowOfPrefix(std::string_view prefix) {
  for (const PrefixAlias& a : aliases) {
    if (a.prefix == prefix) return a.index;
  }
  for (const AreaInfo& info : areaInfos) {
    if (!info.prefix.empty() && info.prefix == prefix) return info.index;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> areaIndexOf(std::string_view word) {
  for (const AreaInfo& info : areaInfos) {
    if (!info.name.empty() && info.name == word) return info.index;
  }
  unsigned long index = 0;
  if (parseDecimal(word, areaInfos.size() - 1, index)) return static_cast<std::uint8_t>(index);
  return std::nullopt;
}

bool holdsCompletionFlags(std::uint8_t areaIndex) {
  return areaIndex < tarvik::areaTable.size() && tarvik::areaTable[areaIndex].areaCode == completionFlagAreaCode;
}

std::string areaName(std::uint8_t areaIndex) {
  if (areaIndex < areaInfos.size() && !areaInfos[areaIndex].name.empty()) return std::string(areaInfos[areaIndex].name);
  return std::to_string(areaIndex);
}

bool looksLikeAddress(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters]))) ++letters;
  return letters > 0 && letters < text.size() && std::isdigit(static_cast<unsigned char>(text[letters])) &&
         !areaIndexOf(text);
}

bool parseAddress(std::string_view text, Address& out, std::string& why) {
  out = Address{};
  const auto [prefix, rest] = splitAddress(text);
  if (prefix == "W" || prefix == "WR") {
    why = "the driver cannot reach the work area W: its area table holds CV-mode area codes, and CV mode has no W "
          "area; on a CS/CJ-mode controller W is a memory of its own, apart from CIO, that no row of the table reaches";
    return false;
  }
  const auto index = rowOfPrefix(prefix);
  if (!index) {
    why = text::quoted(prefix) + " is no area prefix the driver has a row for (CIO, D, H, A, AR, LR, G, IR, DR, T, C, TF, "
          "CF, E0_ to E7_, E)";
    return false;
  }
  if (!parseOffsetAndBit(rest, *index, out, why)) return why = text::visible(text) + ": " + why, false;
  return true;
}

}  // namespace tags
