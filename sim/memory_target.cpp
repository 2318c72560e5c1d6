/*
 * Turns the AREA and ADDRESS text of files and scripts into a memory and a value index, and checks
 * that count values from there fit. resolveTarget parses the address first. It then tries AREA as
 * a memory name (byName, where the address counts values), and otherwise as a numeric area code
 * (byCode, where ControllerMemory::locate maps the FINS address). Any failure gives no target and
 * a reason in why.
 */
#include "sim/memory_target.h"

#include "common/fins_end_codes.h"
#include "sim/text_fields.h"

namespace sim {
namespace {

std::optional<MemoryTarget> byName(MemoryId id, std::uint64_t address, std::uint32_t count,
                                   const ControllerMemory& memory, std::string& why) {
  const std::uint32_t size = memory[id].size();
  // address >= size catches an address past the end even when count is 0; the 64-bit sum cannot
  // wrap. For example, size 32768, address 32760 and count 10 give 32770, which is refused.
  if (address >= size || address + count > size) {
    why = std::string(memoryInfo(id).name) + " holds " + std::to_string(size) + " values";
    return std::nullopt;
  }
  return MemoryTarget{id, static_cast<std::uint32_t>(address)};
}

std::optional<MemoryTarget> byCode(std::uint8_t code, std::uint64_t address, std::uint32_t count,
                                   const ControllerMemory& memory, std::string& why) {
  const AreaCode* area = findAreaCode(code);
  // An unknown code (nullptr) goes on to locate, which reports it; known codes for bits or 32-bit
  // values are refused here.
  if (area != nullptr && area->kind != ItemKind::word && area->kind != ItemKind::byteValue &&
      area->kind != ItemKind::flag) {
    why = "area code holds bits or 32-bit values; name the memory instead";
    return std::nullopt;
  }
  Placement p{};
  // locate takes a 16-bit address, so a larger one gets addressRangeError without the call; the
  // bit is always 0.
  const std::uint16_t endCode =
      address > 0xFFFF ? fins::endcode::addressRangeError
                       : memory.locate(code, static_cast<std::uint16_t>(address), 0, count, p);
  if (endCode != fins::endcode::normal) {
    why = fins::describeEndCode(endCode);
    return std::nullopt;
  }
  return MemoryTarget{p.memory, p.first};
}

}  // namespace

std::optional<MemoryTarget> resolveTarget(std::string_view area, std::string_view address, std::uint32_t count,
                                          const ControllerMemory& memory, std::string& why) {
  // Any address up to 32 bits parses; byName or byCode then decides whether it fits.
  const auto number = parseNumber(address, 0xFFFFFFFF);
  if (!number) {
    why = "address '" + std::string(address) + "' is no number";
    return std::nullopt;
  }
  // Memory names are tried first; AREA is read as a number only after that, up to 0xFF, in decimal
  // or in hex with 0x.
  if (const auto id = memoryByName(area)) return byName(*id, *number, count, memory, why);
  if (const auto code = parseNumber(area, 0xFF)) {
    return byCode(static_cast<std::uint8_t>(*code), *number, count, memory, why);
  }
  why = "unknown area '" + std::string(area) + "'";
  return std::nullopt;
}

}  // namespace sim
