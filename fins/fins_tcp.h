#pragma once
// FINS/TCP framing: every FINS frame on a TCP connection travels inside a
// FINS/TCP frame, and a connection starts with the node address exchange.
//
//   bytes 0-3   "FINS"
//   bytes 4-7   length: the bytes after this field (command, error code, data)
//   bytes 8-11  command
//   bytes 12-15 error code (0: normal)
//   bytes 16-   data
//
// All fields are big-endian.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fins/fins_header.h"

namespace fins {

inline constexpr std::array<std::uint8_t, 4> finsTcpMagic{'F', 'I', 'N', 'S'};
inline constexpr std::size_t finsTcpHeaderLength = 16;
// The length field counts command and error code too.
inline constexpr std::uint32_t finsTcpLengthOverhead = 8;
// Longer than any FINS frame (maxFrameLength) with room to spare; a longer
// length field is a peer we cannot follow.
inline constexpr std::uint32_t finsTcpMaxData = 4096;
static_assert(finsTcpMaxData > maxFrameLength);

namespace tcpcommand {
inline constexpr std::uint32_t clientNodeAddress = 0;  // client -> server: the node the client asks for (0: any)
inline constexpr std::uint32_t serverNodeAddress = 1;  // server -> client: the client's node and the server's
inline constexpr std::uint32_t finsFrame = 2;          // a FINS frame, either way
inline constexpr std::uint32_t finsFrameError = 3;     // server -> client: a FINS frame could not be sent on
}  // namespace tcpcommand

// The error codes of the FINS/TCP header.
namespace tcperror {
inline constexpr std::uint32_t normal = 0x00;
inline constexpr std::uint32_t notFinsHeader = 0x01;
inline constexpr std::uint32_t dataTooLong = 0x02;
inline constexpr std::uint32_t commandNotSupported = 0x03;
inline constexpr std::uint32_t allConnectionsInUse = 0x20;
inline constexpr std::uint32_t nodeAlreadyConnected = 0x21;
inline constexpr std::uint32_t protectedNode = 0x22;
inline constexpr std::uint32_t clientNodeOutOfRange = 0x23;
inline constexpr std::uint32_t sameNodeAsServer = 0x24;
inline constexpr std::uint32_t noNodeAddressLeft = 0x25;
}  // namespace tcperror

struct FinsTcpFrame {
  std::uint32_t command = 0;
  std::uint32_t error = 0;
  std::span<const std::uint8_t> data;  // a view into the decoded bytes
};

enum class FrameStatus { incomplete, complete, malformed };

struct FrameDecode {
  FrameStatus status = FrameStatus::incomplete;
  std::size_t consumed = 0;  // with complete: the bytes the frame took
  FinsTcpFrame frame;
};

// The first frame at the start of stream: complete, incomplete (wait for more
// bytes), or malformed (no "FINS", a length below 8 or above 8 + finsTcpMaxData:
// a stream that cannot be followed any more).
FrameDecode decodeFinsTcpFrame(std::span<const std::uint8_t> stream);

std::vector<std::uint8_t> encodeFinsTcpFrame(std::uint32_t command, std::uint32_t error,
                                             std::span<const std::uint8_t> data);

// Node address data send (client): the node the client asks for, 0 for automatic.
std::vector<std::uint8_t> encodeClientNodeRequest(std::uint32_t node);
// Node address data send (server): the client's node and the server's own.
std::vector<std::uint8_t> encodeServerNodeResponse(std::uint32_t clientNode, std::uint32_t serverNode,
                                                   std::uint32_t error);

struct NodeAddresses {
  std::uint32_t client = 0;
  std::uint32_t server = 0;
};
// The data of a client's request (one node) or of a server's response (two).
std::optional<std::uint32_t> parseClientNodeRequest(const FinsTcpFrame& frame);
std::optional<NodeAddresses> parseServerNodeResponse(const FinsTcpFrame& frame);

}  // namespace fins
