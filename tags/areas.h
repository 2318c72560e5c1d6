#pragma once
// The rows of the driver's area table as the tools name them: our short name
// for each row, the prefix the controller's own tools write (D100, CIO10,
// E0_100), and what the row is. Addresses are parsed into a row and a word
// offset; an area the driver has no row for is refused, never guessed. One
// spelling for clkhost's items file and finsim's memory files and scripts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/area_table.h"

namespace tags {

struct AreaInfo {
  std::uint8_t index;
  std::string_view name;    // our name in the items file ("dm"); empty: the index is its name
  std::string_view prefix;  // as the controller's tools write it ("D"); empty: none
  std::string_view what;    // what the row is, for docs/host-folder.md and --help
};

extern const std::array<AreaInfo, 28> areaInfos;

// The area index of one of our names or a number 0 to 27.
std::optional<std::uint8_t> areaIndexOf(std::string_view word);
// Our name of an area index, or its number.
std::string areaName(std::uint8_t areaIndex);

// The timer and counter completion flags (TF, CF): one byte a value, set or clear.
inline constexpr std::uint8_t completionFlagAreaCode = 0x01;
// True for the rows of the completion flags, whose values are bits.
bool holdsCompletionFlags(std::uint8_t areaIndex);

// A location as the controller's tools write it.
struct Address {
  std::uint8_t areaIndex = 0;
  std::uint16_t offset = 0;          // word offset within the area
  std::optional<std::uint8_t> bit;   // CIO10.03: bit 3 of the word
};

// Parses D100, DM100, CIO10, CIO10.03, H5, HR5, A20, AR20, LR3, G10, IR0, DR2,
// T0, C0, TF3 and CF3 (completion flags), E0_100 (EM bank 0) and E100 (the
// current EM bank), letters in either case; false with a sentence when the
// text is no address the driver can reach.
bool parseAddress(std::string_view text, Address& out, std::string& why);

// An address split into its prefix, in upper case (E0_ with its bank, and an
// underscore after the letters), and what follows: "e0_100" is "E0_" and "100".
struct AddressParts {
  std::string prefix;
  std::string_view rest;
};
AddressParts splitAddress(std::string_view text);
// The row of a prefix as splitAddress gives it, the longer spellings (DM, HR,
// TIM, CNT, EM) included; nothing for a prefix the driver has no row for.
std::optional<std::uint8_t> rowOfPrefix(std::string_view prefix);

// The words a row reaches before the next row of the same area code begins:
// past them an offset names another row's words (T2048 would be C0, both rows
// being area code 0x81). The last row of a code reaches the end of the 16-bit
// word addresses. Derived from the driver's table, so that it stays the one home.
constexpr std::uint32_t rowWordCount(std::uint8_t areaIndex) {
  const tarvik::AreaRow& row = tarvik::areaTable[areaIndex];
  std::uint32_t end = tarvik::lastWordAddress + 1;
  for (const tarvik::AreaRow& other : tarvik::areaTable) {
    if (other.areaCode == row.areaCode && other.base > row.base && other.base < end) end = other.base;
  }
  return end - row.base;
}
static_assert(rowWordCount(7) == 2048, "timers end where the counters of area code 0x81 begin");

// A word of a row as a person writes it: "C0", "cnt-flag 0", "area 2 offset 0".
std::string wordName(std::uint8_t areaIndex, std::uint32_t offset);

// Why count words from offset of a row reach past its end into another row of
// its area code, for the location as typed; empty when they stay within the row.
std::string reachIntoAnotherRow(std::string_view location, std::uint8_t areaIndex, std::uint32_t offset,
                                std::uint32_t count);

// True when text looks like an address (letters then a digit), as opposed to an area name.
bool looksLikeAddress(std::string_view text);

}  // namespace tags
