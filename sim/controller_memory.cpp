#include "sim/controller_memory.h"

#include <algorithm>

#include "fins/fins_end_codes.h"
#include "wire/bytes.h"

namespace sim {
namespace {

std::uint32_t valuesPerItem(ItemKind kind) { return kind == ItemKind::doubleWord ? 2 : 1; }

bool isBitData(ItemKind kind) { return kind == ItemKind::bit || kind == ItemKind::flag; }

// Puts values as items of a word or byte-valued kind at out; where they end.
// out is a value of its own, so that the compiler need not fear the bytes written overwrite it.
std::uint8_t* putValues(std::span<const std::uint16_t> values, ItemKind kind, std::uint8_t* out) {
  if (kind == ItemKind::word || kind == ItemKind::doubleWord) {
    for (const std::uint16_t v : values) {
      wire::storeBE16(out, v);
      out += 2;
    }
  } else if (kind == ItemKind::flag) {
    for (const std::uint16_t v : values) *out++ = v != 0 ? 1 : 0;
  } else {
    for (const std::uint16_t v : values) *out++ = static_cast<std::uint8_t>(v);
  }
  return out;
}

}  // namespace

ControllerMemory::ControllerMemory() {
  for (std::size_t k = 0; k < memoryCount; ++k) setSize(static_cast<MemoryId>(k), memoryInfo(static_cast<MemoryId>(k)).defaultSize);
}

void ControllerMemory::setSize(MemoryId id, std::uint32_t size) {
  sizes_[static_cast<std::size_t>(id)] = size;
  (*this)[id].resize(size);
}

std::size_t ControllerMemory::allocatedPages() const noexcept {
  std::size_t pages = 0;
  for (const PagedMemory& m : memories_) pages += m.allocatedPages();
  return pages;
}

std::uint16_t ControllerMemory::locate(std::uint8_t code, std::uint16_t address, std::uint8_t bit,
                                       std::uint32_t count, Placement& out) const {
  const AreaCode* area = findAreaCode(code, model_);
  if (area == nullptr) return fins::endcode::areaClassificationMissing;
  const auto placement = place(*area, address, bit, sizes_);
  if (!placement) return fins::endcode::addressRangeError;
  if (std::uint64_t{count} * valuesPerItem(area->kind) > placement->available) return fins::endcode::addressRangeExceeded;
  out = *placement;
  return fins::endcode::normal;
}

void ControllerMemory::readItems(const Placement& at, std::uint32_t count, std::vector<std::uint8_t>& out) const {
  const PagedMemory& m = (*this)[at.memory];
  const std::size_t start = out.size();
  out.resize(start + std::size_t{count} * itemBytes(at.kind));
  std::uint8_t* p = out.data() + start;
  if (at.kind == ItemKind::bit) {
    for (std::uint32_t i = at.first; i < at.first + count; ++i) {
      *p++ = static_cast<std::uint8_t>((m.read(i / 16) >> (i % 16)) & 1u);
    }
    return;
  }
  // Every other item is its values in turn (a double word: two, high one
  // first), so the values go out a page at a time.
  const ItemKind kind = at.kind;
  m.forEachRun(at.first, count * valuesPerItem(kind),
               [&p, kind](std::span<const std::uint16_t> values) { p = putValues(values, kind, p); });
}

std::uint16_t ControllerMemory::writeItems(const Placement& at, std::uint32_t count, std::span<const std::uint8_t> data) {
  if (data.size() != std::size_t{count} * itemBytes(at.kind)) return fins::endcode::elementsDataMismatch;
  if (isBitData(at.kind) && std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b > 1; })) {
    return fins::endcode::parameterError;
  }
  PagedMemory& m = (*this)[at.memory];
  const std::uint8_t* p = data.data();
  for (std::uint32_t k = 0; k < count; ++k, p += itemBytes(at.kind)) {
    const std::uint32_t i = at.first + k * valuesPerItem(at.kind);
    switch (at.kind) {
      case ItemKind::word: m.write(i, wire::loadBE16(p)); break;
      case ItemKind::doubleWord:
        m.write(i, wire::loadBE16(p));
        m.write(i + 1, wire::loadBE16(p + 2));
        break;
      case ItemKind::bit: {
        const auto mask = static_cast<std::uint16_t>(1u << (i % 16));
        const std::uint16_t word = m.read(i / 16);
        m.write(i / 16, static_cast<std::uint16_t>(*p != 0 ? word | mask : word & ~mask));
        break;
      }
      case ItemKind::flag:
      case ItemKind::byteValue: m.write(i, *p); break;
    }
  }
  return fins::endcode::normal;
}

}  // namespace sim
