// Memory area read, write, fill, multiple read and transfer (01 01 to 01 05).

#include "fins/fins_end_codes.h"
#include "sim/commands.h"

namespace sim {
namespace {

namespace ec = fins::endcode;

// Passes the address's area code, word address and bit to ControllerMemory::locate, which fills
// out and returns an end code.
std::uint16_t locate(const ControllerMemory& memory, const BeginningAddress& a, std::uint32_t count, Placement& out) {
  return memory.locate(a.code, a.address, a.bit, count, out);
}

// Fill and transfer take whole words only.
bool wordArea(const Placement& p) { return p.kind == ItemKind::word; }

}  // namespace

// The request is a beginning address and a 16-bit item count. Errors are checked in this order:
// too short, address or area, extra bytes, and then the response size.
std::uint16_t memoryAreaRead(CommandContext& c, wire::ByteReader& in, std::vector<std::uint8_t>& out) {
  BeginningAddress a;
  std::uint16_t count = 0;
  if (!getBeginningAddress(in, a) || !in.getBE16(count)) return ec::commandTooShort;
  Placement p{};
  // locate runs before the atEnd check, so an address error is reported ahead of trailing bytes.
  if (const auto e = locate(c.memory, a, count, p); e != ec::normal) return e;
  if (!in.atEnd()) return ec::commandTooLong;
  // The count is widened to size_t before multiplying, so the byte total cannot wrap in 16 bits.
  if (std::size_t{count} * itemBytes(p.kind) > maxReadBytes) return ec::responseTooLong;
  c.memory.readItems(p, count, out);
  return ec::normal;
}

std::uint16_t memoryAreaWrite(CommandContext& c, wire::ByteReader& in, std::vector<std::uint8_t>&) {
  BeginningAddress a;
  std::uint16_t count = 0;
  if (!getBeginningAddress(in, a) || !in.getBE16(count)) return ec::commandTooShort;
  Placement p{};
  if (const auto e = locate(c.memory, a, count, p); e != ec::normal) return e;
  // All bytes after the count are the data to write; writeItems decides the end code for them.
  return c.memory.writeItems(p, count, in.rest());
}

std::uint16_t memoryAreaFill(CommandContext& c, wire::ByteReader& in, std::vector<std::uint8_t>&) {
  BeginningAddress a;
  std::uint16_t count = 0, value = 0;
  // Fill takes a beginning address, a count, and one 16-bit value to store in each item.
  if (!getBeginningAddress(in, a) || !in.getBE16(count) || !in.getBE16(value)) return ec::commandTooShort;
  if (!in.atEnd()) return ec::commandTooLong;
  Placement p{};
  if (const auto e = locate(c.memory, a, count, p); e != ec::normal) return e;
  // Bit and other non-word placements are refused only after locate, so a bad area or address
  // reports its own end code first.
  if (!wordArea(p)) return ec::areaClassificationMissing;
  PagedMemory& m = c.memory[p.memory];
  // Writing 0 into an unallocated page allocates nothing, so filling with zero costs no pages.
  for (std::uint32_t k = 0; k < count; ++k) m.write(p.first + k, value);
  return ec::normal;
}

std::uint16_t multipleMemoryAreaRead(CommandContext& c, wire::ByteReader& in, std::vector<std::uint8_t>& out) {
  // Each item is 4 bytes, read by getBeginningAddress. An empty list or a partial item gives
  // commandTooShort.
  if (in.atEnd() || in.remaining() % 4 != 0) return ec::commandTooShort;
  // The item count is capped before any item is read or any output is made.
  if (in.remaining() / 4 > maxMultipleReadItems) return ec::responseTooLong;
  while (!in.atEnd()) {
    BeginningAddress a;
    getBeginningAddress(in, a);  // whole items only, checked above
    Placement p{};
    if (const auto e = locate(c.memory, a, 1, p); e != ec::normal) return e;
    // Each item is answered with its area code, followed by its value.
    out.push_back(a.code);
    c.memory.readItems(p, 1, out);
  }
  return ec::normal;
}

std::uint16_t memoryAreaTransfer(CommandContext& c, wire::ByteReader& in, std::vector<std::uint8_t>&) {
  BeginningAddress from, to;
  std::uint16_t count = 0;
  // Transfer takes a source address, a destination address, and one count for both.
  if (!getBeginningAddress(in, from) || !getBeginningAddress(in, to) || !in.getBE16(count)) return ec::commandTooShort;
  if (!in.atEnd()) return ec::commandTooLong;
  Placement source{}, target{};
  if (const auto e = locate(c.memory, from, count, source); e != ec::normal) return e;
  if (const auto e = locate(c.memory, to, count, target); e != ec::normal) return e;
  // Both ends must be word placements; bits and other items are refused.
  if (!wordArea(source) || !wordArea(target)) return ec::areaClassificationMissing;
  // Copied through a buffer, so that overlapping ranges move as a whole.
  std::vector<std::uint16_t> values(count);
  for (std::uint32_t k = 0; k < count; ++k) values[k] = c.memory[source.memory].read(source.first + k);
  for (std::uint32_t k = 0; k < count; ++k) c.memory[target.memory].write(target.first + k, values[k]);
  return ec::normal;
}

}  // namespace sim
