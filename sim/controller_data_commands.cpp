// Controller data read (05 01), controller status read (06 01) and clock
// read (07 01): what a CS-series controller reports about itself, for
// clients that ask before they read memory.

#include <algorithm>
#include <optional>
#include <string_view>

#include "fins/controller_data.h"
#include "fins/fins_end_codes.h"
#include "sim/commands.h"

namespace sim {
namespace {

namespace ec = fins::endcode;

constexpr std::string_view controllerVersion = TARVIK_VERSION;
constexpr std::uint8_t partModelAndAreas = 0x00;
constexpr std::uint8_t partUnitConfiguration = 0x01;

void putText(std::vector<std::uint8_t>& out, std::string_view text, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k) out.push_back(k < text.size() ? static_cast<std::uint8_t>(text[k]) : ' ');
}

void putBE16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const auto v = static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint8_t emBanks(const ControllerMemory& memory) {
  std::uint8_t banks = 0;
  for (int bank = 0; bank < 13; ++bank) {
    if (memory[static_cast<MemoryId>(static_cast<int>(MemoryId::em0) + bank)].size() > 0) ++banks;
  }
  return banks;
}

// Model, version, system use and area data, as fins/controller_data.h lays them out.
void putModelAndAreas(const ControllerMemory& memory, const ControllerProfile& profile,
                      std::vector<std::uint8_t>& out) {
  putText(out, profile.nameReported(), fins::controllerDataTextSize);
  putText(out, controllerVersion, fins::controllerDataTextSize);
  const std::uint8_t banks = emBanks(memory);
  out.push_back(0);                                           // DIP switches
  out.push_back(banks == 0 ? 0 : static_cast<std::uint8_t>(banks - 1));  // largest EM bank number
  out.insert(out.end(), fins::controllerDataSystemUseSize - 2, 0);
  putBE16(out, 0);                                            // program area, Kwords: no program
  out.push_back(23);                                          // bit-addressable memory, Kbytes
  putBE16(out, memory[MemoryId::dm].size());                  // D words
  out.push_back(8);                                           // timers and counters, Kbytes
  out.push_back(banks);                                       // EM banks
  out.insert(out.end(), 5, 0);                                // no memory card
}

std::uint8_t toBcd(unsigned value) { return static_cast<std::uint8_t>(((value / 10 % 10) << 4) | (value % 10)); }

}  // namespace

std::uint16_t controllerDataRead(CommandContext& c, wire::ByteReader& in, std::vector<std::uint8_t>& out) {
  std::optional<std::uint8_t> part;  // none given: all parts
  if (std::uint8_t given = 0; in.getU8(given)) part = given;
  if (!in.atEnd()) return ec::commandTooLong;
  if (part && *part != partModelAndAreas && *part != partUnitConfiguration) return ec::parameterError;
  if (part != partUnitConfiguration) putModelAndAreas(c.memory, c.profile, out);
  if (part != partModelAndAreas) out.insert(out.end(), 66, 0);  // no CPU bus units, no racks, no remote I/O
  return ec::normal;
}

std::uint16_t controllerStatusRead(CommandContext& c, wire::ByteReader& in, std::vector<std::uint8_t>& out) {
  if (!in.atEnd()) return ec::commandTooLong;
  out.push_back(c.profile.statusReported());
  out.push_back(runModeInfo(c.profile.mode).modeByte);
  putBE16(out, c.profile.fatalErrors);
  putBE16(out, c.profile.nonFatalErrors);
  out.insert(out.end(), 4, 0);  // no message, no FAL number
  putText(out, "", fins::controllerStatusMessageSize);  // error message
  return ec::normal;
}

std::uint16_t clockRead(CommandContext& c, wire::ByteReader& in, std::vector<std::uint8_t>& out) {
  if (!in.atEnd()) return ec::commandTooLong;
  const ClockReading t = c.clock ? c.clock() : localClock();
  for (unsigned v : {unsigned{t.year} % 100u, unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                     unsigned{t.second}}) {
    out.push_back(toBcd(v));
  }
  out.push_back(t.dayOfWeek);
  return ec::normal;
}

}  // namespace sim
