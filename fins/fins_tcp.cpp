#include "fins/fins_tcp.h"

#include <algorithm>

#include "wire/bytes.h"

namespace fins {

FrameDecode decodeFinsTcpFrame(std::span<const std::uint8_t> stream) {
  FrameDecode result;
  // A wrong magic shows as soon as its bytes are there.
  const std::size_t magicSeen = std::min(stream.size(), finsTcpMagic.size());
  if (!std::equal(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(magicSeen), finsTcpMagic.begin())) {
    result.status = FrameStatus::malformed;
    return result;
  }
  wire::ByteReader in(stream);
  std::span<const std::uint8_t> magic;
  std::uint32_t length = 0;
  if (!in.getBytes(finsTcpMagic.size(), magic) || !in.getBE32(length)) return result;
  if (length < finsTcpLengthOverhead || length > finsTcpLengthOverhead + finsTcpMaxData) {
    result.status = FrameStatus::malformed;
    return result;
  }
  FinsTcpFrame frame;
  if (!in.getBE32(frame.command) || !in.getBE32(frame.error) ||
      !in.getBytes(length - finsTcpLengthOverhead, frame.data)) {
    return result;
  }
  result.status = FrameStatus::complete;
  result.consumed = 8 + static_cast<std::size_t>(length);
  result.frame = frame;
  return result;
}

std::vector<std::uint8_t> encodeFinsTcpFrame(std::uint32_t command, std::uint32_t error,
                                             std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(finsTcpHeaderLength + data.size());
  wire::ByteWriter w(out.data(), out.size());
  w.putBytes(finsTcpMagic);
  w.putBE32(static_cast<std::uint32_t>(finsTcpLengthOverhead + data.size()));
  w.putBE32(command);
  w.putBE32(error);
  w.putBytes(data);
  return out;
}

std::vector<std::uint8_t> encodeClientNodeRequest(std::uint32_t node) {
  std::uint8_t data[4];
  wire::storeBE32(data, node);
  return encodeFinsTcpFrame(tcpcommand::clientNodeAddress, tcperror::normal, data);
}

std::vector<std::uint8_t> encodeServerNodeResponse(std::uint32_t clientNode, std::uint32_t serverNode,
                                                   std::uint32_t error) {
  std::uint8_t data[8];
  wire::storeBE32(data, clientNode);
  wire::storeBE32(data + 4, serverNode);
  return encodeFinsTcpFrame(tcpcommand::serverNodeAddress, error, data);
}

std::optional<std::uint32_t> parseClientNodeRequest(const FinsTcpFrame& frame) {
  wire::ByteReader in(frame.data);
  std::uint32_t node = 0;
  if (frame.command != tcpcommand::clientNodeAddress || !in.getBE32(node) || !in.atEnd()) return std::nullopt;
  return node;
}

std::optional<NodeAddresses> parseServerNodeResponse(const FinsTcpFrame& frame) {
  wire::ByteReader in(frame.data);
  NodeAddresses nodes;
  if (frame.command != tcpcommand::serverNodeAddress || !in.getBE32(nodes.client) || !in.getBE32(nodes.server) ||
      !in.atEnd()) {
    return std::nullopt;
  }
  return nodes;
}

}  // namespace fins
