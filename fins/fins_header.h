#pragma once
// The 10-byte FINS header that precedes every FINS frame, whether it travels
// as a UDP datagram or inside a FINS/TCP frame, and the limits of a FINS
// network: its node numbers, the longest frame, the port.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fins {

struct FinsHeader {
  std::uint8_t icf = 0x80;  // bit 7: gateway used; bit 6: response; bit 0: no response wanted
  std::uint8_t rsv = 0;
  std::uint8_t gct = 2;     // gateways the message may still pass
  std::uint8_t dna = 0, da1 = 0, da2 = 0;  // destination network, node, unit
  std::uint8_t sna = 0, sa1 = 0, sa2 = 0;  // source network, node, unit
  std::uint8_t sid = 0;     // service id: pairs a response with its request
  friend bool operator==(const FinsHeader&, const FinsHeader&) = default;
};

// Where each field lies in the frame, in the order of FinsHeader.
namespace headerbyte {
inline constexpr std::size_t icf = 0, rsv = 1, gct = 2;
inline constexpr std::size_t dna = 3, da1 = 4, da2 = 5;
inline constexpr std::size_t sna = 6, sa1 = 7, sa2 = 8;
inline constexpr std::size_t sid = 9;
}  // namespace headerbyte

inline constexpr std::size_t finsHeaderLength = 10;
inline constexpr std::uint8_t icfGatewayBit = 0x80;
inline constexpr std::uint8_t icfResponseBit = 0x40;
inline constexpr std::uint8_t icfNoResponseBit = 0x01;

// The longest FINS frame, header included.
inline constexpr std::size_t maxFrameLength = 2012;
// The node numbers of a FINS network (0 and 255 are no node of their own).
inline constexpr std::uint8_t lowestNode = 1;
inline constexpr std::uint8_t highestNode = 254;
// Node 0 as a destination: "this node", the unit the request reaches first.
inline constexpr std::uint8_t thisNode = 0;
// The UDP and TCP port a FINS node listens on unless set otherwise.
inline constexpr std::uint16_t finsPort = 9600;

// The frame: header, then the FINS command or response text.
std::vector<std::uint8_t> encodeFinsFrame(const FinsHeader& header, std::span<const std::uint8_t> text);
// The same into frame, whose room is kept (for a server that answers without allocating).
void encodeFinsFrame(const FinsHeader& header, std::span<const std::uint8_t> text, std::vector<std::uint8_t>& frame);

// The header of a frame, and the text behind it; nothing for a frame shorter
// than the header.
std::optional<FinsHeader> decodeFinsFrame(std::span<const std::uint8_t> frame, std::span<const std::uint8_t>& text);

// The header of the response to a request: addresses swapped, same SID.
FinsHeader responseHeaderFor(const FinsHeader& request);

}  // namespace fins
