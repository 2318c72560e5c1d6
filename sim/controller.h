#pragma once
// A simulated controller: the memory areas of a CS-series controller, reached
// through the area codes its model serves (sim/area_map.h: the CV-mode codes
// the driver sends, the CS/CJ-mode codes of other FINS clients), answering the
// commands in sim/commands.h as a real controller does, and telling what its
// profile says about itself (model text, mode, CPU errors).

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sim/clock_source.h"
#include "sim/controller_memory.h"
#include "sim/controller_profile.h"

namespace sim {

class SimulatedController {
 public:
  static constexpr std::uint32_t fullAreaSize = 65536;

  SimulatedController() = default;
  explicit SimulatedController(ControllerProfile profile);

  // Narrows (or widens, up to fullAreaSize) every memory an area code reaches
  // to `size` values; no effect for an unknown code.
  void setAreaSize(std::uint8_t areaCode, std::uint32_t size);

  // The FINS response text (MRC, SRC, end code, data) to a FINS command text.
  std::vector<std::uint8_t> handle(std::span<const std::uint8_t> command);
  // The same into response, whose room is kept (for a server that answers without allocating).
  void handle(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& response);

  // Direct access for tests and tools, at the area code's word address (for a
  // bit area: word address × 16 + bit number); false outside the area and for
  // the 32-bit index registers.
  bool peek(std::uint8_t areaCode, std::uint32_t address, std::uint16_t& value) const;
  bool poke(std::uint8_t areaCode, std::uint32_t address, std::uint16_t value);

  ControllerMemory& memory() noexcept { return memory_; }
  const ControllerMemory& memory() const noexcept { return memory_; }
  // The clock that clock read (07 01) reports; the local time by default.
  void setClock(ClockSource clock) { clock_ = std::move(clock); }
  const ControllerProfile& profile() const noexcept { return profile_; }

 private:
  ControllerProfile profile_;
  ControllerMemory memory_;
  ClockSource clock_ = localClock;
};

}  // namespace sim
