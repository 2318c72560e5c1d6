#pragma once
// FINS command codes, and the head every response text starts with: the
// command code it answers, then the end code.
//
//   command text:  MRC SRC parameters...
//   response text: MRC SRC MRES SRES data...

#include <cstddef>
#include <cstdint>

namespace fins {

struct CommandCode {
  std::uint8_t mrc;  // main request code
  std::uint8_t src;  // sub request code
  friend constexpr bool operator==(const CommandCode&, const CommandCode&) = default;
};

namespace command {
inline constexpr CommandCode memoryAreaRead{0x01, 0x01};
inline constexpr CommandCode memoryAreaWrite{0x01, 0x02};
inline constexpr CommandCode memoryAreaFill{0x01, 0x03};
inline constexpr CommandCode multipleMemoryAreaRead{0x01, 0x04};
inline constexpr CommandCode memoryAreaTransfer{0x01, 0x05};
inline constexpr CommandCode controllerDataRead{0x05, 0x01};
inline constexpr CommandCode controllerStatusRead{0x06, 0x01};
inline constexpr CommandCode clockRead{0x07, 0x01};
}  // namespace command

// Memory area codes named beyond the driver's area table: DM is the same in CV
// and CS/CJ mode; the CIO code is CV mode's; the current EM bank's code is
// both modes', addressed from word 0xE000 in CV mode and from 0 in CS/CJ mode.
namespace areacode {
inline constexpr std::uint8_t dm = 0x82;
inline constexpr std::uint8_t cvCio = 0x80;
inline constexpr std::uint8_t currentEmBank = 0x98;
}  // namespace areacode

inline constexpr std::size_t commandCodeLength = 2;
inline constexpr std::size_t endCodeLength = 2;
// Where the end code lies in a response text.
inline constexpr std::size_t endCodeOffset = commandCodeLength;
// Command code and end code: a response without data (a write's) is exactly this.
inline constexpr std::size_t responseHeadLength = commandCodeLength + endCodeLength;
// Where the area code of a memory area read or write lies in its command text.
inline constexpr std::size_t areaCodeOffset = commandCodeLength;

}  // namespace fins
