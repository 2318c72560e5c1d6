#pragma once
// Which memory a FINS memory area code reaches, and how its addresses map onto
// it. One table serves the CV-mode codes the driver sends and the CS/CJ-mode
// codes of other clients; codes of both modes that name the same memory (CIO,
// D, timers and counters, EM) share it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sim {

// The memories of one simulated controller.
enum class MemoryId : std::uint8_t {
  cio, work, holding, auxiliary, dm, timer, counter, timerFlag, counterFlag,
  em0, em1, em2, em3, em4, em5, em6, em7, em8, em9, em10, em11, em12,
  dataRegister, indexRegister,
  cv85, cv03, cv04, cv9C, cv1B,  // CV-mode areas with no CS/CJ counterpart
};
inline constexpr std::size_t memoryCount = static_cast<std::size_t>(MemoryId::cv1B) + 1;

struct MemoryInfo {
  std::string_view name;      // in --area, --load, --save and --script files
  std::uint32_t defaultSize;  // values
  std::uint16_t maxValue;     // 0xFFFF for words, 0xFF for byte-valued memories
};
const MemoryInfo& memoryInfo(MemoryId id) noexcept;
std::optional<MemoryId> memoryByName(std::string_view name) noexcept;

// What one item of an area code is on the wire.
enum class ItemKind : std::uint8_t {
  word,        // 2 bytes, one value
  doubleWord,  // 4 bytes, two consecutive values, high one first
  bit,         // 1 byte 00/01, one bit of a value
  flag,        // 1 byte 00/01, a byte-valued memory read as set or clear
  byteValue,   // 1 byte, a byte-valued memory as it is
};
std::uint32_t itemBytes(ItemKind kind) noexcept;

// How the beginning address of a command turns into a place in memory.
enum class Layout : std::uint8_t {
  linear,          // value = address - base
  cvEm,            // value = (address - 0xE000) mod 65536, as the driver adds base 0xE000
  cvTimerCounter,  // 0x0000-0x07FF timers, 0x0800-0x0FFF counters
  csTimerCounter,  // 0x0000-0x0FFF timers, 0x8000-0x8FFF counters
};

struct AreaCode {
  std::uint8_t code;
  ItemKind kind;
  Layout layout;
  MemoryId memory;   // timers for the timer/counter layouts
  MemoryId second;   // counters for the timer/counter layouts, else as memory
  std::uint16_t base;
};
const AreaCode* findAreaCode(std::uint8_t code) noexcept;
// Every area code served, CV-mode codes first.
std::span<const AreaCode> areaCodeTable() noexcept;

// The place the first item of a command lands: `first` counts values (bits
// for a bit area), `available` how many of them follow up to the area's end.
struct Placement {
  MemoryId memory;
  ItemKind kind;
  std::uint32_t first;
  std::uint32_t available;
};

// Where `address`.`bit` of an area lands with the given memory sizes; nothing
// when the beginning address (or bit number) lies outside the area.
std::optional<Placement> place(const AreaCode& area, std::uint16_t address, std::uint8_t bit,
                               const std::array<std::uint32_t, memoryCount>& sizes) noexcept;

}  // namespace sim
