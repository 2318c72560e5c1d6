#pragma once
// The memory areas an item may live in, indexed by the item's area index:
// FINS memory area code, base word address of the area, bytes per value.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvik {

struct AreaRow {
  std::uint8_t areaCode;
  std::uint16_t base;
  std::uint8_t bytesPerValue;
};

inline constexpr std::array<AreaRow, 28> areaTable{{
    {0x80, 0x0000, 2}, {0x85, 0x0000, 2}, {0x80, 0x09FF, 2}, {0x80, 0x0A00, 2}, {0x85, 0x0A00, 2},
    {0x80, 0x0B00, 2}, {0x01, 0x0000, 1}, {0x81, 0x0000, 2}, {0x01, 0x0800, 1}, {0x81, 0x0800, 2},
    {0x82, 0x0000, 2}, {0x03, 0x0000, 1}, {0x04, 0x0000, 1}, {0x9C, 0x0000, 2}, {0x9C, 0x0003, 2},
    {0x80, 0x03E8, 2}, {0x80, 0x0428, 2}, {0x80, 0x048C, 2}, {0x90, 0xE000, 2}, {0x91, 0xE000, 2},
    {0x92, 0xE000, 2}, {0x93, 0xE000, 2}, {0x94, 0xE000, 2}, {0x95, 0xE000, 2}, {0x96, 0xE000, 2},
    {0x97, 0xE000, 2}, {0x98, 0xE000, 2}, {0x1B, 0xAC00, 1},
}};

// Area code 0x80 holds more than CIO: these rows address words of it as
// areas of their own, each from its base up to `end`: LR (row 15), H (16),
// AR (17, up to row 2's one CIO word at 0x09FF), G (3) and A (5, to the end of
// the area). The words outside them are CIO (row 0).
struct CioWindow {
  std::uint8_t row;
  std::uint32_t end;
};
inline constexpr std::array<CioWindow, 5> cioWindows{{
    {15, areaTable[16].base},
    {16, areaTable[17].base},
    {17, areaTable[2].base},
    {3, areaTable[5].base},
    {5, 0x10000},
}};

// The row of an area index; nullptr for an index the table does not hold,
// which the host may send and which must never index past the table.
constexpr const AreaRow* findArea(std::uint8_t index) noexcept {
  return index < areaTable.size() ? &areaTable[index] : nullptr;
}

// The highest word address a FINS command can name.
inline constexpr std::uint32_t lastWordAddress = 0xFFFF;

// Word address of an item, offset plus the area's base, without wrapping.
constexpr std::uint32_t fullWordAddress(const AreaRow& row, std::uint16_t offset) noexcept {
  return std::uint32_t{row.base} + offset;
}

// True when count words from the item's word address all lie at or below
// lastWordAddress: a sum past it would wrap into the start of the memory.
constexpr bool wordsFit(const AreaRow& row, std::uint16_t offset, std::uint32_t count) noexcept {
  const std::uint32_t first = fullWordAddress(row, offset);
  return first <= lastWordAddress && count >= 1 && count - 1 <= lastWordAddress - first;
}

// Word address of an item whose words fit, as the request carries it.
constexpr std::uint16_t wordAddress(const AreaRow& row, std::uint16_t offset) noexcept {
  return static_cast<std::uint16_t>(fullWordAddress(row, offset));
}

}  // namespace tarvik
