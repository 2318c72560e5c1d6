#pragma once
// The address of finsim's memory files and scripts, and how they and the
// --verbose trace write a word: one language with clkhost's items file.
//
// An address names a word (or a bit) of a controller's memory, spelled as
// clkhost spells the driver's rows: D100 (DM100), CIO10, CIO10.03 (bit 3),
// H10 (HR10), A20, AR20, LR3, G10, T5 (TIM5), C5 (CNT5), TF3 and CF3 (the
// completion flags), E0_100 to E7_100, E100 (EM100, the current bank), IR0,
// DR2, letters in either case. Memories the driver has no row for have
// finsim's own prefixes: W5 (WR5), E8_100 to EC_100 (EM banks 8 to C; C is the
// current bank). The prefix and the number may stand apart as two words (H 10).
//
// The address names the memory word itself, in every model: H10 is word 10 of
// H, which the driver's H10 (area code 0x80, word 1074) reaches in the cv model
// and area code 0xB2 word 10 in both. Its number may go past what the driver's
// row reaches, up to the memory's size (H200: 0xB2 only).
//
// Earlier files' two-word forms load as they did: a memory name and a number
// (E0 5 is EM bank 0 word 5, E5 100 bank 5 word 100), and an area code with
// the address a FINS client sends (0x90 0xE005), placed by the controller's
// model.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/controller_memory.h"

namespace finsim {

struct MemoryTarget {
  sim::MemoryId memory;
  std::uint32_t index;
  std::optional<std::uint8_t> bit;  // a bit of a 16-bit word
  std::uint32_t reach = 0;          // values from index the address may name: to the memory's (or window's) end
  bool byAreaCode = false;          // given as an area code and address
};

// Reads the address at the front of fields into out: the number of fields it
// took (1 or 2), or 0 with the reason in why.
std::size_t readTarget(std::span<const std::string_view> fields, const sim::ControllerMemory& memory, MemoryTarget& out,
                       std::string& why);

// Whether count values from the target lie within its reach; false with why
// ("D holds 32768 values").
bool targetFits(const MemoryTarget& target, std::uint32_t count, std::string& why);

// How files and the trace write a word: "H10", "E0_5", "CIO10.03", "W5",
// "TF3", "EC_5"; a memory no prefix names by its name and number ("0x85 5").
std::string spellTarget(sim::MemoryId memory, std::uint32_t index, std::optional<std::uint8_t> bit = std::nullopt);

}  // namespace finsim
