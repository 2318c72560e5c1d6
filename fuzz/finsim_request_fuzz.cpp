// Fuzz target of finsim's request handling: FinsServer::handleDatagram on a
// sequence of datagrams taken from the input, each followed by a good request,
// with the faults a plant shows switched on or off by the input.
//
// Input: one byte that picks the faults (bit 0: every controller of the cs
// model; bit 1: node 0.2 silent; bit 2: every answer from node 3.30; bit 3: a
// non-fatal CPU error flagged in every end code), then datagrams one after the
// other, each as a 2-byte big-endian length and that many bytes (fewer when
// the input ends first).
//
// What a well-formed request is, from finsim's own statement of it: a datagram
// of 12 to 2012 bytes whose first byte (ICF) has bit 6 (response) clear; the
// rest of the 10-byte header is not judged, and the command text that follows
// is at least MRC and SRC. It is answered unless its ICF bit 0 (no response) is
// set, or it goes to the silent node.
//
// Properties (abort on a violation):
// - A well-formed request without ICF bit 0, to a node that is not silent, is
//   answered, with one datagram of at most 2012 bytes: ICF bit 6 set, the
//   request's source as destination, the request's destination (or node 3.30
//   with its unit, when answers come from another node, unless a destination
//   beyond the cap of controllers is answered 02 01 as by a gateway) as
//   source, its SID, then its MRC and SRC and a 2-byte end code.
// - Nothing else is answered: not too short or too long datagrams, not
//   responses, not requests with ICF bit 0, nothing to the silent node.
// - After every datagram, a good memory area read of one DM word is answered
//   with end code 00 00 (00 40 when errors are flagged) and its two data bytes.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "finsim/fins_server.h"
#include "finsim/plant.h"
#include "fuzz/property.h"
#include "wire/bytes.h"

namespace {

constexpr std::size_t headerLength = 10;
constexpr std::uint8_t icfResponse = 0x40;
constexpr std::uint8_t icfNoResponse = 0x01;

using fuzzing::require;

// Memory area read (01 01) of DM (82) word 0, bit 0, one item, to network 0
// node 1 unit 0 from 0.9.0, SID 0x5A.
const std::vector<std::uint8_t> goodRequest{0x80, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x09, 0x00, 0x5A,
                                            0x01, 0x01, 0x82, 0x00, 0x00, 0x00, 0x00, 0x01};

struct Faults {
  bool cs = false;
  bool silentNode2 = false;
  bool otherNode = false;
  bool flagged = false;
};

Faults faultsOf(std::uint8_t byte) {
  return Faults{(byte & 0x01) != 0, (byte & 0x02) != 0, (byte & 0x04) != 0, (byte & 0x08) != 0};
}

finsim::FinsServerOptions optionsWith(const Faults& f) {
  finsim::FinsServerOptions options;
  std::optional<std::uint32_t> tcp;
  std::string why;
  if (f.cs) finsim::addModelSetting("cs", options.plant, why);
  if (f.silentNode2) finsim::addFaultSetting("silent@0.2", options.plant, tcp, why);
  if (f.otherNode) finsim::addFaultSetting("other-node=3.30", options.plant, tcp, why);
  if (f.flagged) {
    finsim::addFaultSetting("non-fatal-error", options.plant, tcp, why);
    finsim::addFaultSetting("end-code-flags", options.plant, tcp, why);
  }
  return options;
}

Faults g_faults;

bool isAnswered(std::span<const std::uint8_t> d) {
  const bool toSilentNode = g_faults.silentNode2 && d.size() >= 5 && d[3] == 0 && d[4] == 2;
  return d.size() >= 12 && d.size() <= 2012 && (d[0] & icfResponse) == 0 && (d[0] & icfNoResponse) == 0 &&
         !toSilentNode;
}

void checkResponse(std::span<const std::uint8_t> request, const std::vector<std::uint8_t>& response) {
  require(response.size() >= headerLength + 4 && response.size() <= 2012,
          "a response holds header, MRC, SRC and end code, and fits 2012 bytes");
  require((response[0] & icfResponse) != 0, "a response has ICF bit 6 set");
  require(response[3] == request[6] && response[4] == request[7] && response[5] == request[8],
          "a response goes to the request's source");
  // A destination beyond the cap of controllers is answered 02 01 as by a gateway, from the destination.
  const bool byGateway = response.size() >= headerLength + 4 && response[12] == 0x02 && response[13] == 0x01;
  const bool otherNode = g_faults.otherNode && !byGateway;
  const std::uint8_t network = otherNode ? 3 : request[3];
  const std::uint8_t node = otherNode ? 30 : request[4];
  require(response[6] == network && response[7] == node && response[8] == request[5],
          "a response comes from the request's destination, or the node answers come from");
  require(response[9] == request[9], "a response carries the request's SID");
  require(response[10] == request[10] && response[11] == request[11], "a response repeats MRC and SRC");
}

void checkGoodRequestServed(finsim::FinsServer& server) {
  const auto response = server.handleDatagram(goodRequest);
  require(response.has_value(), "a good request is answered after any datagram");
  checkResponse(goodRequest, *response);
  require(response->size() == headerLength + 6 && (*response)[12] == 0 &&
              (*response)[13] == (g_faults.flagged ? 0x40 : 0),
          "a good read of one word is answered with end code 00 00 (00 40 flagged) and two bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  g_faults = faultsOf(data[0]);
  finsim::FinsServerOptions options = optionsWith(g_faults);
  // A fixed clock, so that every run of an input gives the same responses.
  options.clock = [] { return sim::ClockReading{}; };
  finsim::FinsServer server(options);
  checkGoodRequestServed(server);  // the good request's controller is made before any cap is reached
  std::size_t pos = 1;
  while (pos + 2 <= size) {
    const std::size_t length = std::min<std::size_t>(wire::loadBE16(data + pos), size - pos - 2);
    const std::span<const std::uint8_t> datagram(data + pos + 2, length);
    pos += 2 + length;
    const auto response = server.handleDatagram(datagram);
    require(response.has_value() == isAnswered(datagram), "exactly the well-formed requests are answered");
    if (response) checkResponse(datagram, *response);
    checkGoodRequestServed(server);
  }
  return 0;
}
