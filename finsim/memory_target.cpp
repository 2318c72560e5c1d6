#include "finsim/memory_target.h"

#include <array>
#include <cctype>

#include "driver/area_table.h"
#include "fins/fins_end_codes.h"
#include "finsim/text_fields.h"
#include "tags/areas.h"
#include "text/text.h"

namespace finsim {
namespace {

// Memories no row of the driver's area table names, under finsim's own
// prefixes; the first one of a memory is the one written.
struct OwnPrefix {
  std::string_view prefix;  // upper case
  sim::MemoryId memory;
};
constexpr std::array<OwnPrefix, 7> ownPrefixes{{
    {"W", sim::MemoryId::work}, {"WR", sim::MemoryId::work}, {"E8_", sim::MemoryId::em8}, {"E9_", sim::MemoryId::em9}, {"EA_", sim::MemoryId::em10}, {"EB_", sim::MemoryId::em11},
    // The current bank, written EC_5 rather than the driver's E5: earlier files' two-word form reads "E5 7" as bank 5.
    {"EC_", sim::MemoryId::em12},
}};

constexpr std::string_view addressExamples =
    "D100, CIO10.03, H10, W5, TF3, E0_100, or an area code and the address a FINS client sends: 0x82 100";

struct RowStart {
  sim::MemoryId memory;
  std::uint32_t index;
};

// Where the first word of a driver row lies in the cv model: its prefix names
// that memory from there on.
std::optional<RowStart> rowStart(std::uint8_t row) {
  static constexpr auto fullSizes = [] {
    std::array<std::uint32_t, sim::memoryCount> sizes{};
    sizes.fill(65536);
    return sizes;
  }();
  const tarvik::AreaRow& r = tarvik::areaTable[row];
  const sim::AreaCode* area = sim::findAreaCode(r.areaCode, sim::ModelId::cv);
  const auto p = area != nullptr ? sim::place(*area, r.base, 0, fullSizes) : std::nullopt;
  if (!p || p->kind == sim::ItemKind::bit || p->kind == sim::ItemKind::doubleWord) return std::nullopt;
  return RowStart{p->memory, p->first};
}

// The memory (and its first value) a prefix names, in upper case: finsim's own, or a driver row's.
std::optional<RowStart> prefixStart(std::string_view prefix) {
  for (const OwnPrefix& own : ownPrefixes) {
    if (own.prefix == prefix) return RowStart{own.memory, 0};
  }
  const auto row = tags::rowOfPrefix(prefix);
  return row ? rowStart(*row) : std::nullopt;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// NUMBER or NUMBER.BIT (one or two digits, 0 to 15).
bool parseNumberAndBit(std::string_view text, std::uint64_t& number, std::optional<std::uint8_t>& bit,
                       std::string& why) {
  const std::size_t dot = text.find('.');
  const auto n = parseNumber(text.substr(0, dot), 0xFFFFFFFF);
  if (!n) return why = "address " + text::quoted(text.substr(0, dot)) + " is no number", false;
  number = *n;
  if (dot == std::string_view::npos) return true;
  const std::string_view digits = text.substr(dot + 1);
  const auto b = digits.size() <= 2 ? parseNumber(digits, 15) : std::nullopt;
  if (!b) return why = "bit " + text::quoted(digits) + " is not 0 to 15", false;
  bit = static_cast<std::uint8_t>(*b);
  return true;
}

bool looksLikeNumber(std::string_view text) {
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

// A memory and a number: the target, checked against the memory's size and kind.
bool inMemory(sim::MemoryId id, std::uint64_t index, std::optional<std::uint8_t> bit, const sim::ControllerMemory& memory,
              MemoryTarget& out, std::string& why) {
  const std::uint32_t size = memory[id].size();
  if (index >= size) {
    return why = std::string(sim::memoryInfo(id).name) + " holds " + std::to_string(size) + " values", false;
  }
  if (bit && sim::memoryInfo(id).maxValue != 0xFFFF) {
    return why = std::string(sim::memoryInfo(id).name) + " holds bytes: a bit (.0 to .15) needs a 16-bit word", false;
  }
  out = MemoryTarget{id, static_cast<std::uint32_t>(index), bit, static_cast<std::uint32_t>(size - index), false};
  return true;
}

// An area code and the address a FINS client sends, placed by the controller's model.
bool byAreaCode(std::string_view codeText, std::string_view addressText, const sim::ControllerMemory& memory,
                MemoryTarget& out, std::string& why) {
  const auto code = parseNumber(codeText, 0xFF);
  std::uint64_t address = 0;
  std::optional<std::uint8_t> bit;
  if (!code) return why = "area code " + text::quoted(codeText) + " is not 0 to 0xFF", false;
  if (!parseNumberAndBit(addressText, address, bit, why)) return false;
  const sim::AreaCode* area = sim::findAreaCode(static_cast<std::uint8_t>(*code), memory.model());
  if (area != nullptr && area->kind != sim::ItemKind::word && area->kind != sim::ItemKind::byteValue &&
      area->kind != sim::ItemKind::flag) {
    return why = "area code holds bits or 32-bit values; name the memory instead", false;
  }
  sim::Placement p{};
  const std::uint16_t endCode = address > 0xFFFF ? fins::endcode::addressRangeError
                                                 : memory.locate(static_cast<std::uint8_t>(*code),
                                                                 static_cast<std::uint16_t>(address), 0, 1, p);
  if (endCode != fins::endcode::normal) return why = fins::describeEndCode(endCode), false;
  if (!inMemory(p.memory, p.first, bit, memory, out, why)) return false;
  out.reach = p.available;
  out.byAreaCode = true;
  return true;
}

// PREFIXNUMBER[.BIT] in one word.
bool oneWord(std::string_view text, const sim::ControllerMemory& memory, MemoryTarget& out, std::string& why) {
  const tags::AddressParts parts = tags::splitAddress(text);
  const auto start = prefixStart(parts.prefix);
  if (!start || parts.rest.empty() || !looksLikeNumber(parts.rest)) {
    return why = text::quoted(text) + " is no address (" + std::string(addressExamples) + ")", false;
  }
  std::uint64_t number = 0;
  std::optional<std::uint8_t> bit;
  return parseNumberAndBit(parts.rest, number, bit, why) &&
         inMemory(start->memory, start->index + number, bit, memory, out, why);
}

// A memory's name, our name of a driver row, or a prefix, as the first of two words.
std::optional<RowStart> firstOfTwo(std::string_view word) {
  if (const auto id = sim::memoryByName(word)) return RowStart{*id, 0};
  if (!word.empty() && std::islower(static_cast<unsigned char>(word[0]))) {
    if (const auto row = tags::areaIndexOf(word)) return rowStart(*row);
  }
  return prefixStart(upper(word));
}

}  // namespace

std::size_t readTarget(std::span<const std::string_view> fields, const sim::ControllerMemory& memory, MemoryTarget& out,
                       std::string& why) {
  if (fields.empty()) return why = "expected an address", 0;
  const std::string_view first = fields[0];
  if (looksLikeNumber(first)) {
    if (fields.size() < 2) return why = "expected an address after area code " + text::quoted(first), 0;
    return byAreaCode(first, fields[1], memory, out, why) ? 2 : 0;
  }
  const auto start = firstOfTwo(first);
  const bool digitInName = first.find_first_of("0123456789") != std::string_view::npos;
  // A memory name with digits (E5) before a word that is no number is a one-word address (E5: the current bank).
  if (start && fields.size() >= 2 && (looksLikeNumber(fields[1]) || !digitInName)) {
    std::uint64_t number = 0;
    std::optional<std::uint8_t> bit;
    if (!parseNumberAndBit(fields[1], number, bit, why)) return 0;
    return inMemory(start->memory, start->index + number, bit, memory, out, why) ? 2 : 0;
  }
  return oneWord(first, memory, out, why) ? 1 : 0;
}

bool targetFits(const MemoryTarget& target, std::uint32_t count, std::string& why) {
  if (count <= target.reach) return true;
  if (target.byAreaCode) return why = fins::describeEndCode(fins::endcode::addressRangeExceeded), false;
  const std::uint32_t end = target.index + target.reach;
  why = std::string(sim::memoryInfo(target.memory).name) + " holds " + std::to_string(end) + " values";
  return false;
}

std::string spellTarget(sim::MemoryId memory, std::uint32_t index, std::optional<std::uint8_t> bit) {
  std::string text;
  for (const OwnPrefix& own : ownPrefixes) {
    if (own.memory == memory && text.empty()) text = std::string(own.prefix) + std::to_string(index);
  }
  for (const tags::AreaInfo& info : tags::areaInfos) {
    if (!text.empty() || info.prefix.empty()) continue;
    const auto start = rowStart(info.index);
    if (start && start->memory == memory && start->index == 0) text = std::string(info.prefix) + std::to_string(index);
  }
  if (text.empty()) text = std::string(sim::memoryInfo(memory).name) + " " + std::to_string(index);
  if (bit) text += (*bit < 10 ? ".0" : ".") + std::to_string(*bit);
  return text;
}

}  // namespace finsim
