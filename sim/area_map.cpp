#include "sim/area_map.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint16_t word = 0xFFFF;
constexpr std::uint16_t byte = 0xFF;
constexpr std::uint32_t emBank = 32768;

constexpr std::array<MemoryInfo, memoryCount> memories{{
    {"CIO", 6144, word}, {"W", 512, word}, {"H", 512, word}, {"A", 960, word}, {"D", 32768, word},
    {"T", 4096, word}, {"C", 4096, word}, {"TF", 4096, byte}, {"CF", 4096, byte},
    {"E0", emBank, word}, {"E1", emBank, word}, {"E2", emBank, word}, {"E3", emBank, word}, {"E4", emBank, word},
    {"E5", emBank, word}, {"E6", emBank, word}, {"E7", emBank, word}, {"E8", emBank, word}, {"E9", emBank, word},
    {"EA", emBank, word}, {"EB", emBank, word}, {"EC", emBank, word},
    {"DR", 16, word}, {"IR", 32, word},
    // The driver reaches these with bases up to 0xAC00: the whole 16-bit range.
    {"0x85", 65536, word}, {"0x03", 65536, byte}, {"0x04", 65536, byte}, {"0x9C", 65536, word},
    {"0x1B", 65536, byte},
}};

constexpr MemoryId currentEmBank = MemoryId::em12;

constexpr MemoryId em(int bank) { return static_cast<MemoryId>(static_cast<int>(MemoryId::em0) + bank); }

constexpr AreaCode same(std::uint8_t code, ItemKind kind, Layout layout, MemoryId memory, std::uint16_t base = 0) {
  return AreaCode{code, kind, layout, memory, memory, base};
}

struct AreaCodeTable {
  std::array<AreaCode, 64> rows{};
  std::size_t size = 0;
};

constexpr AreaCodeTable buildTable() {
  using K = ItemKind;
  using L = Layout;
  using M = MemoryId;
  AreaCodeTable table;
  auto& t = table.rows;
  std::size_t& n = table.size;
  // CV mode: the driver's codes, and CIO bits.
  t[n++] = same(0x00, K::bit, L::linear, M::cio);
  t[n++] = same(0x80, K::word, L::linear, M::cio);
  t[n++] = AreaCode{0x01, K::byteValue, L::cvTimerCounter, M::timerFlag, M::counterFlag, 0};
  t[n++] = AreaCode{0x81, K::word, L::cvTimerCounter, M::timer, M::counter, 0};
  t[n++] = same(0x82, K::word, L::linear, M::dm);
  t[n++] = same(0x85, K::word, L::linear, M::cv85);
  t[n++] = same(0x03, K::byteValue, L::linear, M::cv03);
  t[n++] = same(0x04, K::byteValue, L::linear, M::cv04);
  t[n++] = same(0x9C, K::word, L::linear, M::cv9C);
  t[n++] = same(0x1B, K::byteValue, L::linear, M::cv1B);
  for (int bank = 0; bank < 8; ++bank) t[n++] = same(static_cast<std::uint8_t>(0x90 + bank), K::word, L::cvEm, em(bank));
  // The current bank is bank C, which the bank codes 0x90-0x97 cannot reach:
  // the driver's current-bank row and its bank rows keep values of their own.
  t[n++] = same(0x98, K::word, L::cvEm, currentEmBank);
  // CS/CJ mode.
  t[n++] = same(0xB0, K::word, L::linear, M::cio);
  t[n++] = same(0xB1, K::word, L::linear, M::work);
  t[n++] = same(0xB2, K::word, L::linear, M::holding);
  t[n++] = same(0xB3, K::word, L::linear, M::auxiliary);
  t[n++] = AreaCode{0x89, K::word, L::csTimerCounter, M::timer, M::counter, 0};
  t[n++] = same(0x30, K::bit, L::linear, M::cio);
  t[n++] = same(0x31, K::bit, L::linear, M::work);
  t[n++] = same(0x32, K::bit, L::linear, M::holding);
  t[n++] = same(0x33, K::bit, L::linear, M::auxiliary);
  t[n++] = same(0x02, K::bit, L::linear, M::dm);
  t[n++] = AreaCode{0x09, K::flag, L::csTimerCounter, M::timerFlag, M::counterFlag, 0};
  for (int bank = 0; bank < 13; ++bank) {
    t[n++] = same(static_cast<std::uint8_t>(0xA0 + bank), K::word, L::linear, em(bank));
    t[n++] = same(static_cast<std::uint8_t>(0x20 + bank), K::bit, L::linear, em(bank));
  }
  t[n++] = same(0x0A, K::bit, L::cvEm, currentEmBank);  // addressed like 0x98
  t[n++] = same(0xBC, K::word, L::linear, M::dataRegister, 0x0200);
  t[n++] = same(0xDC, K::doubleWord, L::linear, M::indexRegister, 0x0100);
  return table;
}

constexpr AreaCodeTable areaCodes = buildTable();

struct Segment {
  MemoryId memory;
  std::uint32_t index;  // of the beginning address, in values
  std::uint32_t end;    // first value past the segment
};

// Splits the timer/counter layouts: which of the two memories, and where.
std::optional<Segment> timerCounterSegment(const AreaCode& area, std::uint16_t address,
                                           const std::array<std::uint32_t, memoryCount>& sizes) {
  const bool cv = area.layout == Layout::cvTimerCounter;
  const std::uint32_t span = cv ? 0x0800 : 0x1000;
  const std::uint32_t counterStart = cv ? 0x0800 : 0x8000;
  MemoryId memory = area.memory;
  std::uint32_t index = address;
  if (address >= counterStart && address < counterStart + span) {
    memory = area.second;
    index = address - counterStart;
  } else if (address >= span) {
    return std::nullopt;
  }
  return Segment{memory, index, std::min(sizes[static_cast<std::size_t>(memory)], span)};
}

std::optional<Segment> segmentOf(const AreaCode& area, std::uint16_t address,
                                 const std::array<std::uint32_t, memoryCount>& sizes) {
  const std::uint32_t size = sizes[static_cast<std::size_t>(area.memory)];
  switch (area.layout) {
    case Layout::linear:
      if (address < area.base) return std::nullopt;
      return Segment{area.memory, std::uint32_t{address} - area.base, size};
    case Layout::cvEm:
      return Segment{area.memory, static_cast<std::uint16_t>(address - 0xE000u), size};
    case Layout::cvTimerCounter:
    case Layout::csTimerCounter:
      return timerCounterSegment(area, address, sizes);
  }
  return std::nullopt;
}

}  // namespace

const MemoryInfo& memoryInfo(MemoryId id) noexcept { return memories[static_cast<std::size_t>(id)]; }

std::optional<MemoryId> memoryByName(std::string_view name) noexcept {
  for (std::size_t k = 0; k < memories.size(); ++k) {
    if (memories[k].name == name) return static_cast<MemoryId>(k);
  }
  return std::nullopt;
}

std::uint32_t itemBytes(ItemKind kind) noexcept {
  switch (kind) {
    case ItemKind::word: return 2;
    case ItemKind::doubleWord: return 4;
    default: return 1;
  }
}

const AreaCode* findAreaCode(std::uint8_t code) noexcept {
  for (std::size_t k = 0; k < areaCodes.size; ++k) {
    if (areaCodes.rows[k].code == code) return &areaCodes.rows[k];
  }
  return nullptr;
}

std::span<const AreaCode> areaCodeTable() noexcept {
  return std::span<const AreaCode>(areaCodes.rows.data(), areaCodes.size);
}

std::optional<Placement> place(const AreaCode& area, std::uint16_t address, std::uint8_t bit,
                               const std::array<std::uint32_t, memoryCount>& sizes) noexcept {
  const bool bitItems = area.kind == ItemKind::bit;
  if (bitItems ? bit > 15 : bit != 0) return std::nullopt;
  const auto segment = segmentOf(area, address, sizes);
  if (!segment) return std::nullopt;
  if (bitItems) {
    if (segment->index >= segment->end) return std::nullopt;
    const std::uint32_t first = segment->index * 16 + bit;
    return Placement{segment->memory, area.kind, first, segment->end * 16 - first};
  }
  const std::uint32_t perItem = area.kind == ItemKind::doubleWord ? 2 : 1;
  const std::uint32_t first = segment->index * perItem;
  if (first + perItem > segment->end) return std::nullopt;
  return Placement{segment->memory, area.kind, first, segment->end - first};
}

}  // namespace sim
