// Fuzz target of the FINS/TCP framing that the bridge and finsim read their
// TCP streams with: the FinsTcpStream both keep, decodeFinsTcpFrame and the node
// address parsers, on a stream taken from the input and received in pieces
// whose sizes come first.
//
// Input: 1 byte n (modulo 8), n piece sizes of 1 byte each, then the stream.
// The stream arrives in those pieces (the last takes the rest), and after each
// piece the frames at the front of what has arrived are taken off, as a
// reader of a TCP stream does, until one is incomplete or malformed.
//
// What a frame is, as written in fins/fins_tcp.h: "FINS", a big-endian
// length from 8 to 8 + 4096 counting command, error code and data, the
// command, the error code, then length - 8 bytes of data.
//
// Properties (abort on a violation):
// - Every frame taken is exactly that: it took 16 + data bytes, its command,
//   error code and data are those bytes, and encoding them again gives the
//   bytes it took.
// - "incomplete" only for a front of the stream that is the beginning of such
//   a frame; "malformed" exactly when the magic or the length cannot begin one.
// - The frames taken, and where the stream turns malformed, do not depend on
//   the pieces the stream arrived in.
// - A node address request parses exactly for command 0 with 4 bytes of data,
//   a node address response exactly for command 1 with 8.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fins/fins_tcp.h"
#include "fins/fins_tcp_stream.h"
#include "fuzz/property.h"
#include "wire/bytes.h"

namespace {

using fuzzing::require;

struct Taken {
  std::vector<std::vector<std::uint8_t>> frames;  // the bytes each frame took
  bool malformed = false;
};

// What the front of the stream can still become, by the rule written above.
fins::FrameStatus expectedStatus(std::span<const std::uint8_t> s) {
  const std::size_t magicSeen = std::min<std::size_t>(s.size(), 4);
  if (!std::equal(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(magicSeen), fins::finsTcpMagic.begin())) {
    return fins::FrameStatus::malformed;
  }
  if (s.size() < 8) return fins::FrameStatus::incomplete;
  const std::uint32_t length = wire::loadBE32(s.data() + 4);
  if (length < 8 || length > 8 + 4096) return fins::FrameStatus::malformed;
  return s.size() < 8 + std::size_t{length} ? fins::FrameStatus::incomplete : fins::FrameStatus::complete;
}

void checkFrame(std::span<const std::uint8_t> front, const fins::FrameDecode& d) {
  const std::size_t dataLength = d.frame.data.size();
  require(d.consumed == 16 + dataLength && d.consumed <= front.size(), "a frame takes its header and its data");
  require(wire::loadBE32(front.data() + 4) == 8 + dataLength, "the data are as long as the length field says");
  require(d.frame.command == wire::loadBE32(front.data() + 8) && d.frame.error == wire::loadBE32(front.data() + 12),
          "command and error code are bytes 8 to 15");
  require(d.frame.data.data() == front.data() + 16, "the data follow the header");
  const auto again = fins::encodeFinsTcpFrame(d.frame.command, d.frame.error, d.frame.data);
  require(std::equal(again.begin(), again.end(), front.begin(), front.begin() + static_cast<std::ptrdiff_t>(d.consumed)),
          "encoding a frame again gives the bytes it took");
  require(fins::parseClientNodeRequest(d.frame).has_value() == (d.frame.command == 0 && dataLength == 4),
          "a node address request is command 0 with 4 bytes");
  require(fins::parseServerNodeResponse(d.frame).has_value() == (d.frame.command == 1 && dataLength == 8),
          "a node address response is command 1 with 8 bytes");
}

// Takes the frames off the front of what arrived; false once the stream is malformed.
bool takeFrames(fins::FinsTcpStream& arrived, Taken& taken) {
  for (;;) {
    const std::span<const std::uint8_t> front = arrived.receivedBytes();
    const fins::FrameDecode d = arrived.nextFrame();
    require(d.status == expectedStatus(front), "a front of the stream is complete, incomplete or malformed by the rule");
    if (d.status == fins::FrameStatus::malformed) return false;
    if (d.status == fins::FrameStatus::incomplete) return true;
    checkFrame(front, d);
    taken.frames.emplace_back(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    arrived.take(d);
  }
}

Taken receive(std::span<const std::uint8_t> stream, std::span<const std::uint8_t> pieceSizes) {
  Taken taken;
  fins::FinsTcpStream arrived;
  std::size_t pos = 0;
  for (std::size_t k = 0; k <= pieceSizes.size() && pos < stream.size(); ++k) {
    const std::size_t size = k < pieceSizes.size() ? pieceSizes[k] : stream.size() - pos;
    const std::size_t n = std::min(size, stream.size() - pos);
    arrived.received(stream.subspan(pos, n));
    pos += n;
    if (!takeFrames(arrived, taken)) {
      taken.malformed = true;
      break;
    }
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t pieces = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::span<const std::uint8_t> pieceSizes(data + 1, pieces);
  const std::span<const std::uint8_t> stream(data + 1 + pieces, size - 1 - pieces);
  const Taken inPieces = receive(stream, pieceSizes);
  const Taken atOnce = receive(stream, {});
  require(inPieces.frames == atOnce.frames && inPieces.malformed == atOnce.malformed,
          "the frames taken do not depend on the pieces the stream arrived in");
  return 0;
}
