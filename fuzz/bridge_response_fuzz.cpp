// Fuzz target of the bridge's response acceptance: acceptResponse and the
// RequestBook, driven as the bridge drives them, by a sequence of sends,
// received frames and timeouts taken from the input.
//
// Input: operations one after the other, each an operation byte and its bytes:
//   0 send:      network, node, unit, endpoint (modulo 3)
//   1 frame:     endpoint (255: an address never sent to, else modulo 4),
//                length, that many bytes as received
//   2 reply:     index into the requests sent so far, mutation bits, length,
//                that many bytes of response text: a response frame to that
//                request, with the mutations (bit 0: ICF a command; bit 1: SID
//                + 1; bit 2: another endpoint; bit 3: unit + 1; bit 4: network + 1)
//   3 timeout:   the receive gave up on every awaited request
//
// The target keeps its own record of the requests awaited: sent, and neither
// answered nor given up (nor dropped when 255 are awaited and one more is sent).
//
// Properties (abort on a violation):
// - A frame is handed over exactly when it is a FINS response (10 bytes of
//   header or more, ICF bit 6 set) from the endpoint an awaited request went to,
//   with that request's SID and with its destination as the source (network 0,
//   the local network, stands for any source network); then the
//   text handed over is the frame after its header, the source that request's
//   destination, and the request is no longer awaited.
// - A frame called late answers a request that was awaited once.
// - The book awaits exactly the requests the record holds, in the order sent,
//   and no two of them share a SID.

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "clk/backend.h"
#include "clk/response_acceptance.h"

namespace {

using clk::Destination;
using clk::RequestKey;

constexpr std::size_t headerLength = 10;
constexpr std::uint8_t icfResponse = 0x40;
constexpr std::uint8_t localNetwork = 0, localNode = 9;

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

// The input, read from its start; a read past the end gives zeros and ends the run.
struct Cursor {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  bool more() const { return pos < bytes.size(); }
  std::uint8_t byte() { return pos < bytes.size() ? bytes[pos++] : 0; }
  std::span<const std::uint8_t> take(std::size_t n) {
    n = std::min(n, bytes.size() - std::min(pos, bytes.size()));
    const auto part = bytes.subspan(pos, n);
    pos += n;
    return part;
  }
};

bool matches(const RequestKey& r, std::span<const std::uint8_t> frame, std::uint32_t from) {
  return from != clk::unknownEndpoint && frame.size() >= headerLength && (frame[0] & icfResponse) != 0 &&
         r.endpoint == from && r.sid == frame[9] && (r.to.network == 0 || r.to.network == frame[6]) &&
         r.to.node == frame[7] && r.to.unit == frame[8];
}

class Bridge {
 public:
  void send(Cursor& in) {
    const Destination to{in.byte(), in.byte(), in.byte()};
    const auto endpoint = static_cast<std::uint32_t>(in.byte() % 3);
    const std::uint8_t sid = book_.freeSid(nextSid_);
    nextSid_ = static_cast<std::uint8_t>(sid + 1);
    if (book_.awaited().size() >= clk::maxAwaited) {
      book_.finish(0);
      end(0);
    }
    book_.await(RequestKey{sid, to, endpoint});
    awaited_.push_back(RequestKey{sid, to, endpoint});
    everSent_.push_back(RequestKey{sid, to, endpoint});
  }

  void frame(Cursor& in) {
    const std::uint8_t b = in.byte();
    const std::uint32_t from = b == 255 ? clk::unknownEndpoint : std::uint32_t{b} % 4;
    const auto frame = in.take(in.byte());
    receive(std::vector<std::uint8_t>(frame.begin(), frame.end()), from);
  }

  void reply(Cursor& in) {
    const std::uint8_t pick = in.byte();
    const std::uint8_t mutation = in.byte();
    const auto text = in.take(in.byte());
    if (everSent_.empty()) return;
    const RequestKey& r = everSent_[pick % everSent_.size()];
    std::vector<std::uint8_t> frame{0xC0, 0x00, 0x02, localNetwork, localNode, 0x00, r.to.network, r.to.node,
                                    r.to.unit, r.sid};
    if (mutation & 0x01) frame[0] = 0x80;
    if (mutation & 0x02) ++frame[9];
    if (mutation & 0x08) ++frame[8];
    if (mutation & 0x10) ++frame[6];
    frame.insert(frame.end(), text.begin(), text.end());
    receive(frame, (mutation & 0x04) ? r.endpoint + 1 : r.endpoint);
  }

  void timeout() {
    book_.finishAll();
    while (!awaited_.empty()) end(0);
  }

  void checkBook() const {
    const auto awaited = book_.awaited();
    require(std::equal(awaited.begin(), awaited.end(), awaited_.begin(), awaited_.end()),
            "the book awaits exactly the requests sent and neither answered nor given up");
    std::bitset<256> sids;
    for (const RequestKey& r : awaited_) {
      require(!sids.test(r.sid), "no two awaited requests share a SID");
      sids.set(r.sid);
    }
  }

 private:
  void end(std::size_t index) {
    ended_.push_back(awaited_[index]);
    awaited_.erase(awaited_.begin() + static_cast<std::ptrdiff_t>(index));
  }

  void receive(const std::vector<std::uint8_t>& frame, std::uint32_t from) {
    const auto match = std::find_if(awaited_.begin(), awaited_.end(),
                                     [&](const RequestKey& r) { return matches(r, frame, from); });
    const clk::Acceptance a = clk::acceptResponse(frame, from, book_.awaited(), book_.finished());
    require((a.verdict == clk::Verdict::answer) == (match != awaited_.end()),
            "a frame is handed over exactly when it answers an awaited request");
    if (a.verdict == clk::Verdict::late) {
      require(std::any_of(ended_.begin(), ended_.end(), [&](const RequestKey& r) { return matches(r, frame, from); }),
              "a late frame answers a request awaited once");
    }
    if (a.verdict != clk::Verdict::answer) return;
    require(a.awaitedIndex < awaited_.size() && matches(awaited_[a.awaitedIndex], frame, from),
            "the request answered is one the frame answers");
    require(a.source == awaited_[a.awaitedIndex].to, "the source handed over is the request's destination");
    require(a.text.data() == frame.data() + headerLength && a.text.size() == frame.size() - headerLength,
            "the text handed over is the frame after its header");
    book_.finish(a.awaitedIndex);
    end(a.awaitedIndex);
  }

  clk::RequestBook book_;
  std::uint8_t nextSid_ = 0;
  std::vector<RequestKey> awaited_;   // the record: sent, not yet answered nor given up
  std::vector<RequestKey> ended_;     // answered or given up
  std::vector<RequestKey> everSent_;  // for replies to pick from
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Cursor in{std::span<const std::uint8_t>(data, size)};
  Bridge bridge;
  while (in.more()) {
    switch (in.byte() % 4) {
      case 0: bridge.send(in); break;
      case 1: bridge.frame(in); break;
      case 2: bridge.reply(in); break;
      default: bridge.timeout(); break;
    }
    bridge.checkBook();
  }
  return 0;
}
