#include "sim/commands.h"

#include <array>

namespace sim {
namespace {

namespace code = fins::command;

constexpr std::array<CommandInfo, 8> commands{{
    {code::memoryAreaRead, "memory area read", memoryAreaRead},
    {code::memoryAreaWrite, "memory area write", memoryAreaWrite},
    {code::memoryAreaFill, "memory area fill", memoryAreaFill},
    {code::multipleMemoryAreaRead, "multiple memory area read", multipleMemoryAreaRead},
    {code::memoryAreaTransfer, "memory area transfer", memoryAreaTransfer},
    {code::controllerDataRead, "controller data read", controllerDataRead},
    {code::controllerStatusRead, "controller status read", controllerStatusRead},
    {code::clockRead, "clock read", clockRead},
}};

}  // namespace

bool getBeginningAddress(wire::ByteReader& in, BeginningAddress& a) noexcept {
  return in.getU8(a.code) && in.getBE16(a.address) && in.getU8(a.bit);
}

const CommandInfo* findCommand(std::uint8_t mrc, std::uint8_t src) noexcept {
  for (const CommandInfo& c : commands) {
    if (c.code == fins::CommandCode{mrc, src}) return &c;
  }
  return nullptr;
}

}  // namespace sim
