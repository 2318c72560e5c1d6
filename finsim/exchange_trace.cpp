#include "finsim/exchange_trace.h"

#include <cstdio>

#include "fins/fins_commands.h"
#include "fins/fins_end_codes.h"
#include "fins/fins_header.h"
#include "finsim/fins_server.h"
#include "finsim/memory_target.h"
#include "sim/area_map.h"
#include "sim/commands.h"
#include "wire/bytes.h"

namespace finsim {
namespace {

constexpr std::size_t listedItems = 8;

std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

// "D100 (area 0x82 address 0x0064.00)": the word an item address reaches in
// the controller, spelled as files spell it; the codes alone where it reaches none.
std::string placeText(const sim::ControllerMemory* memory, std::uint8_t code, std::uint16_t address, std::uint8_t bit) {
  const std::string codes = format("area 0x%02X address 0x%04X.%02u", code, address, bit);
  if (memory == nullptr) return codes;
  sim::Placement p{};
  const std::uint16_t endCode = memory->locate(code, address, bit, 1, p);
  if (endCode == fins::endcode::areaClassificationMissing) return codes + " (no such area)";
  if (endCode != fins::endcode::normal) return codes + " (outside the area)";
  const bool bits = p.kind == sim::ItemKind::bit;
  const auto bitNumber = bits ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(p.first % 16)) : std::nullopt;
  return spellTarget(p.memory, bits ? p.first / 16 : p.first, bitNumber) + " (" + codes + ")";
}

// An item address and what it reaches; empty when the bytes run out.
std::string itemAddressText(const sim::ControllerMemory* memory, wire::ByteReader& in) {
  sim::BeginningAddress a;
  if (!sim::getBeginningAddress(in, a)) return "";
  return placeText(memory, a.code, a.address, a.bit);
}

std::string multipleReadText(const sim::ControllerMemory* memory, wire::ByteReader& in) {
  std::string text;
  std::size_t items = 0;
  for (std::string item; !(item = itemAddressText(memory, in)).empty(); ++items) {
    if (items < listedItems) text += (items == 0 ? ", " : "; ") + item;
  }
  if (items > listedItems) text += format("; and %u more", static_cast<unsigned>(items - listedItems));
  return text;
}

// The parameters of the memory commands, after the command's name.
std::string parameterText(const sim::ControllerMemory* memory, fins::CommandCode command, wire::ByteReader& in) {
  namespace code = fins::command;
  const bool transfer = command == code::memoryAreaTransfer;
  if (command == code::multipleMemoryAreaRead) return multipleReadText(memory, in);
  if (command != code::memoryAreaRead && command != code::memoryAreaWrite && command != code::memoryAreaFill &&
      !transfer) {
    return "";
  }
  const std::string first = itemAddressText(memory, in);
  const std::string second = transfer ? itemAddressText(memory, in) : "";
  std::uint16_t count = 0;
  if (first.empty() || (transfer && second.empty()) || !in.getBE16(count)) return ", parameters cut short";
  if (transfer) return ", from " + first + " to " + second + format(" count %u", count);
  return ", " + first + format(" count %u", count);
}

std::string requestText(const FinsServer& server, const fins::FinsHeader& h, std::span<const std::uint8_t> text) {
  std::string line = format("%u.%u.%u -> ", h.sna, h.sa1, h.sa2) + format("%u.%u.%u", h.dna, h.da1, h.da2) +
                     format(" sid %u: ", h.sid);
  wire::ByteReader in(text);
  std::uint8_t mrc = 0, src = 0;
  in.getU8(mrc);
  in.getU8(src);
  const sim::CommandInfo* command = sim::findCommand(mrc, src);
  line += fins::codeDigits(static_cast<std::uint16_t>(mrc << 8 | src)) + " " +
          (command != nullptr ? std::string(command->name) : "unknown command");
  const sim::SimulatedController* controller = server.findController(NodeAddress{h.dna, h.da1});
  return line + parameterText(controller != nullptr ? &controller->memory() : nullptr, fins::CommandCode{mrc, src}, in);
}

std::string droppedText(DatagramKind kind, std::size_t length) {
  const char* why = kind == DatagramKind::tooShort  ? "shorter than a FINS header and command code"
                    : kind == DatagramKind::tooLong ? "longer than a FINS frame may be"
                                                    : "a response, not a request";
  return format("dropped a datagram of %u bytes: ", static_cast<unsigned>(length)) + why;
}

}  // namespace

std::string describeExchange(const FinsServer& server, std::span<const std::uint8_t> datagram,
                             const std::optional<std::vector<std::uint8_t>>& response) {
  const DatagramKind kind = classifyDatagram(datagram);
  if (kind != DatagramKind::request && kind != DatagramKind::silentRequest) return droppedText(kind, datagram.size());
  std::span<const std::uint8_t> text;
  const auto header = fins::decodeFinsFrame(datagram, text);
  std::string line = requestText(server, *header, text);
  if (kind == DatagramKind::silentRequest) return line + ": carried out, no response asked for";
  constexpr std::size_t endCodeAt = fins::finsHeaderLength + fins::endCodeOffset;
  if (!response || response->size() < fins::finsHeaderLength + fins::responseHeadLength) return line + ": no response";
  return line + ": " + fins::describeEndCode(wire::loadBE16(response->data() + endCodeAt));
}

}  // namespace finsim
