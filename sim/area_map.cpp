#include "sim/area_map.h"

#include <algorithm>

#include "driver/area_table.h"

namespace sim {
namespace {

constexpr std::uint16_t word = 0xFFFF;
constexpr std::uint16_t byte = 0xFF;
constexpr std::uint32_t emBankSize = 32768;

// The memory behind each of the driver's windows of area code 0x80.
constexpr MemoryId windowMemory(std::uint8_t row) {
  switch (row) {
    case 15: return MemoryId::linkRelay;
    case 16: return MemoryId::holding;
    case 17: return MemoryId::auxRelay;
    case 3: return MemoryId::cpuLink;
    default: return MemoryId::auxiliary;
  }
}

// Area code 0x80 (and its bits, 0x00) in the cv model: the words the driver's
// LR, H, AR, G and A rows address are memories of their own; the rest is CIO.
constexpr std::array<Window, tarvik::cioWindows.size()> cioWindows = [] {
  std::array<Window, tarvik::cioWindows.size()> windows{};
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const tarvik::CioWindow& w = tarvik::cioWindows[k];
    windows[k] = Window{tarvik::areaTable[w.row].base, w.end, windowMemory(w.row)};
  }
  return windows;
}();

// The words a window of the driver's row reaches.
constexpr std::uint16_t windowWords(std::uint8_t row) {
  for (const Window& w : cioWindows) {
    if (w.memory == windowMemory(row)) return static_cast<std::uint16_t>(w.end - w.start);
  }
  return 0;
}

constexpr std::array<MemoryInfo, memoryCount> memories{{
    {"CIO", 6144, word}, {"W", 512, word}, {"H", 512, word}, {"A", 960, word},
    // As much as the driver's LR, AR and G rows reach before its next row of area code 0x80.
    {"LR", windowWords(15), word}, {"AR", windowWords(17), word}, {"G", windowWords(3), word},
    {"D", 32768, word}, {"T", 4096, word}, {"C", 4096, word}, {"TF", 4096, byte}, {"CF", 4096, byte},
    {"E0", emBankSize, word}, {"E1", emBankSize, word}, {"E2", emBankSize, word}, {"E3", emBankSize, word},
    {"E4", emBankSize, word}, {"E5", emBankSize, word}, {"E6", emBankSize, word}, {"E7", emBankSize, word},
    {"E8", emBankSize, word}, {"E9", emBankSize, word}, {"EA", emBankSize, word}, {"EB", emBankSize, word},
    {"EC", emBankSize, word},
    {"DR", 16, word}, {"IR", 32, word},
    // The driver reaches these with bases up to 0xAC00: the whole 16-bit range.
    {"0x85", 65536, word}, {"0x03", 65536, byte}, {"0x04", 65536, byte}, {"0x1B", 65536, byte},
}};

constexpr std::array<ModelInfo, 2> models{{
    {ModelId::cv, "cv", "FINSIM",
     "CV-mode codes laid out as the driver's area table addresses them (0x80 holds CIO, LR from word 1000, H "
     "from 1064, AR from 1164, G from 2560, A from 2816), and the CS/CJ-mode codes for the same memories"},
    {ModelId::cs, "cs", "FINSIM CS",
     "CS/CJ-mode codes only (0xB0 CIO, 0xB1 W, 0xB2 H, 0xB3 A, 0x82 D, 0x89 T and C, 0xA0-0xAC EM, 0x98 the "
     "current EM bank from word 0 ...), addressed as CS/CJ-mode clients write them; a CV-mode code is answered 11 01"},
}};

// Area code 0x9C in the cv model: three index register words, then the data registers.
constexpr std::array<Window, 2> registerWindows{{
    {0x0000, 0x0003, MemoryId::indexRegister},
    {0x0003, 0x10000, MemoryId::dataRegister},
}};

constexpr MemoryId currentEmBank = MemoryId::em12;

constexpr MemoryId em(int bank) { return static_cast<MemoryId>(static_cast<int>(MemoryId::em0) + bank); }

constexpr AreaCode same(std::uint8_t code, ItemKind kind, Layout layout, MemoryId memory, std::uint8_t servedBy,
                        std::uint16_t base = 0) {
  return AreaCode{code, kind, layout, memory, memory, base, servedBy};
}

constexpr AreaCode windowed(std::uint8_t code, ItemKind kind, MemoryId rest, std::span<const Window> windows) {
  return AreaCode{code, kind, Layout::windows, rest, rest, 0, cvModel, windows};
}

struct AreaCodeTable {
  std::array<AreaCode, 64> rows{};
  std::size_t size = 0;
};

constexpr AreaCodeTable buildTable() {
  using K = ItemKind;
  using L = Layout;
  using M = MemoryId;
  constexpr std::uint8_t both = cvModel | csModel;
  AreaCodeTable table;
  auto& t = table.rows;
  std::size_t& n = table.size;
  // CV mode: the driver's codes, and CIO bits.
  t[n++] = windowed(0x00, K::bit, M::cio, cioWindows);
  t[n++] = windowed(0x80, K::word, M::cio, cioWindows);
  t[n++] = AreaCode{0x01, K::byteValue, L::cvTimerCounter, M::timerFlag, M::counterFlag, 0, cvModel};
  t[n++] = AreaCode{0x81, K::word, L::cvTimerCounter, M::timer, M::counter, 0, cvModel};
  t[n++] = same(0x82, K::word, L::linear, M::dm, both);
  t[n++] = same(0x85, K::word, L::linear, M::cv85, cvModel);
  t[n++] = same(0x03, K::byteValue, L::linear, M::cv03, cvModel);
  t[n++] = same(0x04, K::byteValue, L::linear, M::cv04, cvModel);
  t[n++] = windowed(0x9C, K::word, M::dataRegister, registerWindows);
  t[n++] = same(0x1B, K::byteValue, L::linear, M::cv1B, cvModel);
  for (int bank = 0; bank < 8; ++bank) {
    t[n++] = same(static_cast<std::uint8_t>(0x90 + bank), K::word, L::cvEm, em(bank), cvModel);
  }
  // The current bank is bank C, which the bank codes 0x90-0x97 cannot reach:
  // the driver's current-bank row and its bank rows keep values of their own.
  // The cv model addresses it as the driver does, from word 0xE000, its
  // current-bank bits (0x0A) alike; the cs model as CS/CJ-mode clients do,
  // from word 0, and refuses 0xE000 (11 03) as a CS/CJ-mode controller does.
  t[n++] = same(0x98, K::word, L::cvEm, currentEmBank, cvModel);
  t[n++] = same(0x0A, K::bit, L::cvEm, currentEmBank, cvModel);
  t[n++] = same(0x98, K::word, L::linear, currentEmBank, csModel);
  t[n++] = same(0x0A, K::bit, L::linear, currentEmBank, csModel);
  // CS/CJ mode.
  t[n++] = same(0xB0, K::word, L::linear, M::cio, both);
  t[n++] = same(0xB1, K::word, L::linear, M::work, both);
  t[n++] = same(0xB2, K::word, L::linear, M::holding, both);
  t[n++] = same(0xB3, K::word, L::linear, M::auxiliary, both);
  t[n++] = AreaCode{0x89, K::word, L::csTimerCounter, M::timer, M::counter, 0, both};
  t[n++] = same(0x30, K::bit, L::linear, M::cio, both);
  t[n++] = same(0x31, K::bit, L::linear, M::work, both);
  t[n++] = same(0x32, K::bit, L::linear, M::holding, both);
  t[n++] = same(0x33, K::bit, L::linear, M::auxiliary, both);
  t[n++] = same(0x02, K::bit, L::linear, M::dm, both);
  t[n++] = AreaCode{0x09, K::flag, L::csTimerCounter, M::timerFlag, M::counterFlag, 0, both};
  for (int bank = 0; bank < 13; ++bank) {
    t[n++] = same(static_cast<std::uint8_t>(0xA0 + bank), K::word, L::linear, em(bank), both);
    t[n++] = same(static_cast<std::uint8_t>(0x20 + bank), K::bit, L::linear, em(bank), both);
  }
  t[n++] = same(0xBC, K::word, L::linear, M::dataRegister, both, 0x0200);
  t[n++] = same(0xDC, K::doubleWord, L::linear, M::indexRegister, both, 0x0100);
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

// The window an address lies in, or the area's own memory at the address up to the next window.
std::optional<Segment> windowSegment(const AreaCode& area, std::uint16_t address,
                                     const std::array<std::uint32_t, memoryCount>& sizes) {
  std::uint32_t next = 0x10000;
  for (const Window& w : area.windows) {
    const auto size = sizes[static_cast<std::size_t>(w.memory)];
    if (address >= w.start && address < w.end) {
      return Segment{w.memory, address - w.start, std::min(size, w.end - w.start)};
    }
    if (w.start > address) next = std::min(next, w.start);
  }
  return Segment{area.memory, address, std::min(sizes[static_cast<std::size_t>(area.memory)], next)};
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
    case Layout::windows:
      return windowSegment(area, address, sizes);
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

std::optional<int> emBankOf(MemoryId id) noexcept {
  const int k = static_cast<int>(id) - static_cast<int>(MemoryId::em0);
  if (k < 0 || k > 12) return std::nullopt;
  return k;
}

MemoryId emBank(int bank) noexcept { return em(bank); }

std::span<const ModelInfo> modelTable() noexcept { return models; }

const ModelInfo& modelInfo(ModelId id) noexcept { return models[static_cast<std::size_t>(id)]; }

std::optional<ModelId> modelByName(std::string_view name) noexcept {
  for (const ModelInfo& m : models) {
    if (m.name == name) return m.id;
  }
  return std::nullopt;
}

bool servedBy(const AreaCode& area, ModelId model) noexcept {
  return (area.models & (model == ModelId::cv ? cvModel : csModel)) != 0;
}

const AreaCode* findAreaCode(std::uint8_t code) noexcept { return findAreaCode(code, ModelId::cv); }

const AreaCode* findAreaCode(std::uint8_t code, ModelId model) noexcept {
  for (std::size_t k = 0; k < areaCodes.size; ++k) {
    if (areaCodes.rows[k].code == code && servedBy(areaCodes.rows[k], model)) return &areaCodes.rows[k];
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
