#include "sim/commands.h"

#include <array>

namespace sim {
namespace {

constexpr std::array<CommandInfo, 8> commands{{
    {0x01, 0x01, "memory area read", memoryAreaRead},
    {0x01, 0x02, "memory area write", memoryAreaWrite},
    {0x01, 0x03, "memory area fill", memoryAreaFill},
    {0x01, 0x04, "multiple memory area read", multipleMemoryAreaRead},
    {0x01, 0x05, "memory area transfer", memoryAreaTransfer},
    {0x05, 0x01, "controller data read", controllerDataRead},
    {0x06, 0x01, "controller status read", controllerStatusRead},
    {0x07, 0x01, "clock read", clockRead},
}};

}  // namespace

std::span<const CommandInfo> commandTable() noexcept { return commands; }

const CommandInfo* findCommand(std::uint8_t mrc, std::uint8_t src) noexcept {
  for (const CommandInfo& c : commands) {
    if (c.mrc == mrc && c.src == src) return &c;
  }
  return nullptr;
}

}  // namespace sim
