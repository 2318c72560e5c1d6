#pragma once
// The host's records as they lie in the host's memory. The driver reads and
// writes them byte by byte (little-endian words, IEEE single values), never by
// casting the host's memory, so the layout holds on any build machine.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One item of the host: UnitID, area index, item offset (little-endian word),
// debug byte, number of values minus one. View c: bytes; view i: 16-bit words.
union ItemAddress {
  std::uint8_t c[6];
  std::uint16_t i[3];
};
static_assert(std::is_standard_layout_v<ItemAddress> && std::is_trivially_copyable_v<ItemAddress>,
              "ItemAddress is plain bytes in the host's memory");
static_assert(sizeof(ItemAddress) == 6, "ItemAddress is six bytes");
static_assert(alignof(ItemAddress) == 2, "ItemAddress is aligned for its 16-bit view, no more");
static_assert(offsetof(ItemAddress, c) == 0 && offsetof(ItemAddress, i) == 0, "both views start at byte 0");
static_assert(sizeof(ItemAddress::c) == 6 && sizeof(ItemAddress::i) == 6, "both views cover the six bytes");

// One value slot: V (value, 4 bytes), F (value form, status, unused, direction).
struct ItemValue {
  std::uint8_t V[4];
  std::uint8_t F[4];
};
static_assert(std::is_standard_layout_v<ItemValue> && std::is_trivially_copyable_v<ItemValue>,
              "ItemValue is plain bytes in the host's memory");
static_assert(sizeof(ItemValue) == 8, "ItemValue is eight bytes, records follow without gaps");
static_assert(alignof(ItemValue) == 1, "ItemValue is bytes only: an array of them has no padding on any target");
static_assert(offsetof(ItemValue, V) == 0 && offsetof(ItemValue, F) == 4, "V then F");
static_assert(sizeof(ItemValue::V) == 4 && sizeof(ItemValue::F) == 4, "V and F are four bytes each");

namespace records {

inline constexpr std::size_t unitIdByte = 0;
inline constexpr std::size_t areaIndexByte = 1;
inline constexpr std::size_t offsetLowByte = 2;
inline constexpr std::size_t debugByte = 4;
inline constexpr std::size_t countByte = 5;

inline constexpr std::size_t valueFormFlag = 0;  // F[0]: 64 means hex form, required for a write
inline constexpr std::size_t statusFlag = 1;     // F[1]: 0 good, 2 erroneous reply
inline constexpr std::size_t directionFlag = 3;  // F[3]: 1 written (output), else read

inline constexpr std::uint8_t hexValueForm = 64;
inline constexpr std::uint8_t statusGood = 0;
inline constexpr std::uint8_t statusErroneous = 2;
inline constexpr std::uint8_t directionOutput = 1;

// The named bytes lie where the views put them.
static_assert(countByte < sizeof(ItemAddress::c) && debugByte < sizeof(ItemAddress::c), "inside ItemAddress");
static_assert(offsetLowByte == offsetof(ItemAddress, i) + 1 * sizeof(ItemAddress::i[0]), "the item offset is i[1]");
static_assert(directionFlag < sizeof(ItemValue::F) && statusFlag < sizeof(ItemValue::F), "inside F");

}  // namespace records
