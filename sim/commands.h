#pragma once
// The FINS commands a simulated controller serves: one table of command code,
// name and handler. Any other command code is answered 04 01.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fins/fins_commands.h"
#include "sim/clock_source.h"
#include "sim/controller_memory.h"
#include "sim/controller_profile.h"
#include "wire/bytes.h"

namespace sim {

struct CommandContext {
  ControllerMemory& memory;
  const ClockSource& clock;
  const ControllerProfile& profile;
};

// Handles the command parameters behind MRC SRC; appends the response data
// to out and returns the end code (out is dropped unless it is 00 00).
using CommandHandler = std::uint16_t (*)(CommandContext&, wire::ByteReader&, std::vector<std::uint8_t>&);

struct CommandInfo {
  fins::CommandCode code;
  std::string_view name;
  CommandHandler handler;
};

const CommandInfo* findCommand(std::uint8_t mrc, std::uint8_t src) noexcept;

// Longest response data of one read: 999 words, as a CS-series controller.
inline constexpr std::size_t maxReadBytes = 1998;
// Most items of one multiple memory area read.
inline constexpr std::size_t maxMultipleReadItems = 167;

// Where a memory command begins: area code, word address and bit number.
struct BeginningAddress {
  std::uint8_t code = 0;
  std::uint16_t address = 0;
  std::uint8_t bit = 0;
};
bool getBeginningAddress(wire::ByteReader& in, BeginningAddress& a) noexcept;

std::uint16_t memoryAreaRead(CommandContext&, wire::ByteReader&, std::vector<std::uint8_t>&);
std::uint16_t memoryAreaWrite(CommandContext&, wire::ByteReader&, std::vector<std::uint8_t>&);
std::uint16_t memoryAreaFill(CommandContext&, wire::ByteReader&, std::vector<std::uint8_t>&);
std::uint16_t multipleMemoryAreaRead(CommandContext&, wire::ByteReader&, std::vector<std::uint8_t>&);
std::uint16_t memoryAreaTransfer(CommandContext&, wire::ByteReader&, std::vector<std::uint8_t>&);
std::uint16_t controllerDataRead(CommandContext&, wire::ByteReader&, std::vector<std::uint8_t>&);
std::uint16_t controllerStatusRead(CommandContext&, wire::ByteReader&, std::vector<std::uint8_t>&);
std::uint16_t clockRead(CommandContext&, wire::ByteReader&, std::vector<std::uint8_t>&);

}  // namespace sim
