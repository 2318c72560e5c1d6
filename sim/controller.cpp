#include "sim/controller.h"

#include <optional>

#include "fins/fins_commands.h"
#include "fins/fins_end_codes.h"
#include "sim/commands.h"
#include "wire/bytes.h"

namespace sim {
namespace {

// The place of one item for peek and poke.
std::optional<Placement> placeItem(const ControllerMemory& memory, std::uint8_t areaCode, std::uint32_t address) {
  const AreaCode* area = findAreaCode(areaCode, memory.model());
  if (area == nullptr || area->kind == ItemKind::doubleWord) return std::nullopt;
  const bool bits = area->kind == ItemKind::bit;
  const std::uint32_t word = bits ? address / 16 : address;
  if (word > 0xFFFF) return std::nullopt;
  Placement p{};
  const auto bit = static_cast<std::uint8_t>(bits ? address % 16 : 0);
  if (memory.locate(areaCode, static_cast<std::uint16_t>(word), bit, 1, p) != fins::endcode::normal) return std::nullopt;
  return p;
}

}  // namespace

SimulatedController::SimulatedController(ControllerProfile profile) : profile_(std::move(profile)) {
  memory_.setModel(profile_.model);
}

void SimulatedController::setAreaSize(std::uint8_t areaCode, std::uint32_t size) {
  const AreaCode* area = findAreaCode(areaCode);
  if (area == nullptr) return;
  const std::uint32_t bounded = size < fullAreaSize ? size : fullAreaSize;
  memory_.setSize(area->memory, bounded);
  memory_.setSize(area->second, bounded);
  for (const Window& w : area->windows) memory_.setSize(w.memory, bounded);
}

std::vector<std::uint8_t> SimulatedController::handle(std::span<const std::uint8_t> command) {
  std::vector<std::uint8_t> response;
  handle(command, response);
  return response;
}

void SimulatedController::handle(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& response) {
  // The data are appended behind the command code and end code in place.
  response.assign(fins::responseHeadLength, 0);
  response[0] = command.size() > 0 ? command[0] : 0;
  response[1] = command.size() > 1 ? command[1] : 0;
  wire::ByteReader in(command);
  std::uint8_t mrc = 0, src = 0;
  std::uint16_t endCode = fins::endcode::commandTooShort;
  if (in.getU8(mrc) && in.getU8(src)) {
    const CommandInfo* c = findCommand(mrc, src);
    CommandContext context{memory_, clock_, profile_};
    endCode = c != nullptr ? c->handler(context, in, response) : fins::endcode::undefinedCommand;
  }
  if (endCode != fins::endcode::normal) response.resize(fins::responseHeadLength);
  wire::storeBE16(&response[fins::endCodeOffset], profile_.flagged(endCode));
}

bool SimulatedController::peek(std::uint8_t areaCode, std::uint32_t address, std::uint16_t& value) const {
  const auto p = placeItem(memory_, areaCode, address);
  if (!p) return false;
  std::vector<std::uint8_t> item;
  memory_.readItems(*p, 1, item);
  value = item.size() == 2 ? wire::loadBE16(item.data()) : item[0];
  return true;
}

bool SimulatedController::poke(std::uint8_t areaCode, std::uint32_t address, std::uint16_t value) {
  const auto p = placeItem(memory_, areaCode, address);
  if (!p) return false;
  std::uint8_t item[2];
  wire::storeBE16(item, value);
  if (p->kind == ItemKind::word) return memory_.writeItems(*p, 1, item) == fins::endcode::normal;
  const std::uint8_t byte = p->kind == ItemKind::byteValue ? item[1] : (value != 0 ? 1 : 0);
  return memory_.writeItems(*p, 1, std::span<const std::uint8_t>(&byte, 1)) == fins::endcode::normal;
}

}  // namespace sim
