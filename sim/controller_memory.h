#pragma once
// All memories of one simulated controller, and the items of FINS commands in
// them: where a command's items land, reading them out, writing them in.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/area_map.h"
#include "sim/paged_memory.h"

namespace sim {

class ControllerMemory {
 public:
  ControllerMemory();

  PagedMemory& operator[](MemoryId id) { return memories_[static_cast<std::size_t>(id)]; }
  const PagedMemory& operator[](MemoryId id) const { return memories_[static_cast<std::size_t>(id)]; }
  void setSize(MemoryId id, std::uint32_t size);
  std::size_t allocatedPages() const noexcept;
  // The model decides which area codes are served and where they land.
  void setModel(ModelId model) noexcept { model_ = model; }
  ModelId model() const noexcept { return model_; }

  // Where `count` items from address.bit of an area code land: the FINS end
  // code 00 00, or 11 01 (no such area in this model), 11 03 (beginning outside the area or
  // bit number not allowed), 11 04 (the items run past the area's end).
  std::uint16_t locate(std::uint8_t code, std::uint16_t address, std::uint8_t bit, std::uint32_t count,
                       Placement& out) const;

  // Appends `count` items, as they go on the wire, to out.
  void readItems(const Placement& at, std::uint32_t count, std::vector<std::uint8_t>& out) const;
  // Writes the items in data (count items, as on the wire). Refuses, writing
  // nothing, data of another length (10 03) and bit or flag data other than
  // 00 and 01 (11 0C).
  std::uint16_t writeItems(const Placement& at, std::uint32_t count, std::span<const std::uint8_t> data);

 private:
  std::array<PagedMemory, memoryCount> memories_;
  std::array<std::uint32_t, memoryCount> sizes_{};
  ModelId model_ = ModelId::cv;
};

}  // namespace sim
