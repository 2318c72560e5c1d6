#pragma once
// The AREA ADDRESS pair of finsim's memory files and scripts: which memory,
// and which value in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/controller_memory.h"

namespace sim {

struct MemoryTarget {
  MemoryId memory;
  std::uint32_t index;
};

// AREA is a memory name (CIO, D, E0 ...; ADDRESS counts its values from 0) or
// an area code of words or byte values (0x82, 0xB1, 0x90 ...; ADDRESS as a
// FINS client sends it). `count` values from there must lie in the memory.
// Nothing, with the reason in why, otherwise.
std::optional<MemoryTarget> resolveTarget(std::string_view area, std::string_view address, std::uint32_t count,
                                          const ControllerMemory& memory, std::string& why);

}  // namespace sim
