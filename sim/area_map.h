#pragma once
// Which memory a FINS memory area code reaches, and how its addresses map onto
// it, in each controller model. One table serves the CV-mode codes the driver
// sends and the CS/CJ-mode codes of other clients; codes of both modes that
// name the same memory (CIO, H, A, D, timers and counters, EM) share it.
//
// The models: `cv` answers both modes, the CV-mode codes laid out as the
// driver's area table addresses them (area code 0x80 holds CIO, and from word
// 1000 on LR, H, AR, the CPU bus link words G and the auxiliary words A, each a
// memory of its own; the current EM bank 0x98 from word 0xE000); `cs` answers
// the CS/CJ-mode codes only, addressed as CS/CJ-mode clients write them (0x98
// from word 0), and a CV-mode code is no area of it (11 01), as a CS/CJ-mode
// controller answers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sim {

// The memories of one simulated controller.
enum class MemoryId : std::uint8_t {
  cio, work, holding, auxiliary, linkRelay, auxRelay, cpuLink, dm, timer, counter, timerFlag, counterFlag,
  em0, em1, em2, em3, em4, em5, em6, em7, em8, em9, em10, em11, em12,
  dataRegister, indexRegister,
  cv85, cv03, cv04, cv1B,  // CV-mode areas with no CS/CJ counterpart
};
inline constexpr std::size_t memoryCount = static_cast<std::size_t>(MemoryId::cv1B) + 1;

struct MemoryInfo {
  std::string_view name;      // in --area, and in files where no address spelling names it
  std::uint32_t defaultSize;  // values
  std::uint16_t maxValue;     // 0xFFFF for words, 0xFF for byte-valued memories
};
const MemoryInfo& memoryInfo(MemoryId id) noexcept;
std::optional<MemoryId> memoryByName(std::string_view name) noexcept;
// The EM bank of a memory (0 to 12), or nothing for another memory.
std::optional<int> emBankOf(MemoryId id) noexcept;
MemoryId emBank(int bank) noexcept;

// The controller models; `cv` is the default.
enum class ModelId : std::uint8_t { cv, cs };
struct ModelInfo {
  ModelId id;
  std::string_view name;          // as --model takes it
  std::string_view reportedName;  // what controller data read (05 01) reports unless told otherwise
  std::string_view what;          // for --help
};
std::span<const ModelInfo> modelTable() noexcept;
const ModelInfo& modelInfo(ModelId id) noexcept;
std::optional<ModelId> modelByName(std::string_view name) noexcept;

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
  windows,         // address ranges of their own memories (see Window); elsewhere value = address in `memory`
};

// A range of word addresses [start, end) of a windowed code that holds the
// values of one memory from value 0 on.
struct Window {
  std::uint32_t start;
  std::uint32_t end;
  MemoryId memory;
};

// The models that serve a row of the area code table, one bit each. A code
// two models lay out differently has a row for each.
inline constexpr std::uint8_t cvModel = 0x01;
inline constexpr std::uint8_t csModel = 0x02;

struct AreaCode {
  std::uint8_t code;
  ItemKind kind;
  Layout layout;
  MemoryId memory;   // timers for the timer/counter layouts
  MemoryId second;   // counters for the timer/counter layouts, else as memory
  std::uint16_t base;
  std::uint8_t models;  // cvModel, csModel: the models that serve this row
  std::span<const Window> windows{};  // Layout::windows only
};
// The area code as the cv model serves it (it serves every code); nullptr for none.
const AreaCode* findAreaCode(std::uint8_t code) noexcept;
// The area code as the model serves it; nullptr when the model has no such area.
const AreaCode* findAreaCode(std::uint8_t code, ModelId model) noexcept;
// Every row of every model, CV-mode codes first.
std::span<const AreaCode> areaCodeTable() noexcept;
bool servedBy(const AreaCode& area, ModelId model) noexcept;

// The place the first item of a command lands: `first` counts values (bits
// for a bit area), `available` how many of them follow up to the end of the
// area, or of the window the address lies in.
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
