// A link library that answers each memory-area read of words at once, with
// words that change from one read to the next (or, once a test sets words, the
// words as set), and allocates nothing: below
// the host, so that counting a cycle's allocations counts the host's own
// (and those of the driver and the media library). One message at a time.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "clk/api/clk_api.h"
#include "fins/fins_commands.h"
#include "tests/host/quiet_link.h"
#include "wire/bytes.h"

namespace {

// MRC SRC area address(2) bit count(2)
constexpr std::size_t addressOffset = 3;
constexpr std::size_t countOffset = 6;
constexpr std::size_t readCommandLength = countOffset + 2;
constexpr std::size_t wordBytes = 2;

std::uint8_t reply[fins::responseHeadLength + 2 * 1024];
std::int32_t replyLength = 0;
ClkMessageHeader replyFrom{};
std::uint16_t nextWord = 0;
bool fromMemory = false;  // a test set words: reads answer them
std::uint16_t memory[0x10000];
std::uint16_t endCode = 0;
bool refused[0x10000];
constexpr std::uint16_t addressRangeError = 0x1103;

// The end code a read of count words from address gets.
std::uint16_t endCodeOf(std::uint16_t address, std::size_t count) {
  for (std::size_t k = 0; k < count && endCode == 0; ++k) {
    if (refused[static_cast<std::uint16_t>(address + k)]) return addressRangeError;
  }
  return endCode;
}

}  // namespace

void QuietLinkSetWord(std::uint16_t address, std::uint16_t value) {
  memory[address] = value;
  fromMemory = true;
}

void QuietLinkSetEndCode(std::uint16_t code) { endCode = code; }

void QuietLinkRefuseWord(std::uint16_t address) { refused[address] = true; }

void QuietLinkCountWords() {
  std::fill(std::begin(memory), std::end(memory), std::uint16_t{0});
  std::fill(std::begin(refused), std::end(refused), false);
  fromMemory = false;
  endCode = 0;
}

std::int32_t CLK_CALL ClkOpen(std::uint8_t, std::int32_t*) { return 1; }

std::int32_t CLK_CALL ClkClose(std::int32_t) { return 0; }

std::int32_t CLK_CALL ClkSendMessage(std::int32_t, const ClkMessageHeader* header, const void* data,
                                     std::int32_t length) {
  const auto* command = static_cast<const std::uint8_t*>(data);
  if (header == nullptr || command == nullptr || length < static_cast<std::int32_t>(readCommandLength)) return -1;
  std::memcpy(reply, command, fins::commandCodeLength);
  const std::uint16_t address = wire::loadBE16(&command[addressOffset]);
  const std::size_t asked = std::min<std::size_t>(wire::loadBE16(&command[countOffset]),
                                                  (sizeof reply - fins::responseHeadLength) / wordBytes);
  const std::uint16_t answer = endCodeOf(address, asked);
  wire::storeBE16(&reply[fins::endCodeOffset], answer);
  const std::size_t words = answer != 0 ? 0 : asked;
  for (std::size_t k = 0; k < words; ++k) {
    const std::uint16_t word = fromMemory ? memory[static_cast<std::uint16_t>(address + k)] : nextWord++;
    wire::storeBE16(&reply[fins::responseHeadLength + k * wordBytes], word);
  }
  replyLength = static_cast<std::int32_t>(fins::responseHeadLength + words * wordBytes);
  replyFrom = ClkMessageHeader{0, header->network, header->node, header->unit, clkKindFins};
  return 0;
}

std::int32_t CLK_CALL ClkReceiveMessage(std::int32_t, ClkMessageHeader* header, void* buffer, std::int32_t length,
                                        std::int32_t) {
  if (replyLength == 0 || header == nullptr || buffer == nullptr || length < 0) return -1;
  *header = replyFrom;
  std::memcpy(buffer, reply, static_cast<std::size_t>(std::min(replyLength, length)));
  const std::int32_t received = replyLength;
  replyLength = 0;
  return received;
}

std::int32_t CLK_CALL ClkLastError(std::int32_t) { return 0; }
