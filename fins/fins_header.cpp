#include "fins/fins_header.h"

#include <algorithm>
#include <iterator>

#include "wire/bytes.h"

namespace fins {

std::vector<std::uint8_t> encodeFinsFrame(const FinsHeader& h, std::span<const std::uint8_t> text) {
  std::vector<std::uint8_t> frame;
  encodeFinsFrame(h, text, frame);
  return frame;
}

void encodeFinsFrame(const FinsHeader& h, std::span<const std::uint8_t> text, std::vector<std::uint8_t>& frame) {
  const std::uint8_t header[finsHeaderLength] = {h.icf, h.rsv, h.gct, h.dna, h.da1, h.da2, h.sna, h.sa1, h.sa2, h.sid};
  frame.assign(std::begin(header), std::end(header));
  frame.insert(frame.end(), text.begin(), text.end());
}

std::optional<FinsHeader> decodeFinsFrame(std::span<const std::uint8_t> frame, std::span<const std::uint8_t>& text) {
  wire::ByteReader in(frame);
  FinsHeader h;
  if (!in.getU8(h.icf) || !in.getU8(h.rsv) || !in.getU8(h.gct) || !in.getU8(h.dna) || !in.getU8(h.da1) ||
      !in.getU8(h.da2) || !in.getU8(h.sna) || !in.getU8(h.sa1) || !in.getU8(h.sa2) || !in.getU8(h.sid)) {
    return std::nullopt;
  }
  text = in.rest();
  return h;
}

FinsHeader responseHeaderFor(const FinsHeader& request) {
  FinsHeader r;
  r.icf = static_cast<std::uint8_t>(request.icf | icfResponseBit | icfGatewayBit);
  r.rsv = 0;
  r.gct = 2;
  r.dna = request.sna;
  r.da1 = request.sa1;
  r.da2 = request.sa2;
  r.sna = request.dna;
  r.sa1 = request.da1;
  r.sa2 = request.da2;
  r.sid = request.sid;
  return r;
}

}  // namespace fins
