// Fuzz target of the request book and the bridge's response acceptance:
// acceptResponse and the RequestBook, driven as the back ends drive them, by a
// sequence of sends, received frames, timeouts, failed carriers and time
// passing, taken from the input.
//
// Input: operations one after the other, each an operation byte and its bytes:
//   0 send:      network, node, unit, endpoint (modulo 3), carrier (modulo 3,
//                plus 1), answers (bit 0: may repeat, as over UDP)
//   1 frame:     endpoint (255: an address never sent to, else modulo 4),
//                carrier (modulo 4), length, that many bytes as received
//   2 reply:     index into the requests sent so far, mutation bits, length,
//                that many bytes of response text: a response frame to that
//                request, with the mutations (bit 0: ICF a command; bit 1: SID
//                + 1; bit 2: another endpoint; bit 3: unit + 1; bit 4: network
//                + 1; bit 5: another carrier)
//   3 timeout:   the receive gave up on every awaited request
//   4 time:      the clock moves on by the byte times 250 ms
//   5 failure:   endpoint, carrier, a byte: the carrier failed; at most
//                `byte % 3` (0: all) of its requests end; bit 7: it never
//                carried them (a connection never made), so their SIDs are free
//
// The target keeps its own record of every request: sent, awaited until
// answered, given up or ended with its carrier, and when it ended. Endpoint 2
// is a FINS/TCP one: its carriers (connections) share one round of SIDs; the
// others' carriers (UDP sockets) have a round each.
//
// Properties (abort on a violation):
// - A frame is handed over exactly when it is a FINS response (10 bytes of
//   header or more, ICF bit 6 set) from the endpoint and over the carrier an
//   awaited request went, with that request's SID and with its destination as
//   the source (network 0, the local network, stands for any source network);
//   then the text handed over is the frame after its header, and the request
//   is no longer awaited.
// - The answer to a request is handed over for no other request, unless that
//   one was sent more than a quarantine after the first ended (the limit of
//   the SID rule); for endpoint 2 not even when it comes over another of its
//   carriers (a gateway routes an answer onto the next connection).
// - A frame called late answers a request that ended (for endpoint 2, over
//   any of its carriers).
// - freeSid never gives a SID awaited in that carrier's round, nor one retired
//   there (given up, answered where answers may repeat, or ended with a
//   carrier that carried it) within a quarantine; it gives none only when
//   every SID is so. Endpoint 2's round spans all its carriers.
// - The book awaits exactly the requests the record holds, in the order sent.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "clk/response_acceptance.h"
#include "fuzz/property.h"

namespace {

using clk::Clock;
using clk::Destination;
using clk::RequestKey;

constexpr std::size_t headerLength = 10;
constexpr std::uint8_t icfResponse = 0x40;
constexpr std::uint8_t localNetwork = 0, localNode = 9;
constexpr std::uint32_t sharingEndpoint = 2;  // its carriers share one round of SIDs
constexpr std::uint8_t otherCarrierOnly = 0x20;  // a reply's mutation: over another carrier, nothing else

using fuzzing::Cursor;
using fuzzing::require;

// anyCarrier: over any carrier of the request's endpoint, not only its own.
bool matches(const RequestKey& r, std::span<const std::uint8_t> frame, clk::Origin from, bool anyCarrier = false) {
  return from.endpoint != clk::unknownEndpoint && frame.size() >= headerLength && (frame[0] & icfResponse) != 0 &&
         r.endpoint == from.endpoint && (anyCarrier || r.carrier == from.carrier) && r.sid == frame[9] &&
         (r.to.network == 0 || r.to.network == frame[6]) && r.to.node == frame[7] && r.to.unit == frame[8];
}

// The carriers whose SIDs are one round with the request's.
bool sameRound(const RequestKey& r, std::uint32_t endpoint, std::uint32_t carrier) {
  return r.endpoint == endpoint && (endpoint == sharingEndpoint || r.carrier == carrier);
}

// One request as the record keeps it.
struct Request {
  RequestKey key;
  bool repeats;
  Clock::time_point sentAt;
  bool awaited = true;
  bool answered = false;
  bool unsent = false;  // ended with a carrier that never carried it
  Clock::time_point endedAt{};
};

class Model {
 public:
  Model() { book_.shareRoundAcrossCarriers(sharingEndpoint); }

  void send(Cursor& in) {
    const Destination to{in.byte(), in.byte(), in.byte()};
    const auto endpoint = static_cast<std::uint32_t>(in.byte() % 3);
    const auto carrier = static_cast<std::uint32_t>(in.byte() % 3 + 1);
    const bool repeats = (in.byte() & 1) != 0;
    const auto sid = book_.freeSid(endpoint, carrier);
    checkFreeSid(endpoint, carrier, sid);
    if (!sid) return;
    const RequestKey key{*sid, to, endpoint, carrier};
    if (awaitedCount() >= clk::maxAwaited) end(firstAwaited(), false);
    book_.await(key, repeats ? clk::Answers::maybeRepeated : clk::Answers::once);
    requests_.push_back(Request{key, repeats, clock_.now()});
  }

  void frame(Cursor& in) {
    const std::uint8_t b = in.byte();
    const clk::Origin from{b == 255 ? clk::unknownEndpoint : std::uint32_t{b} % 4, std::uint32_t{in.byte()} % 4};
    const auto frame = in.take(in.byte());
    receive(std::vector<std::uint8_t>(frame.begin(), frame.end()), from, std::nullopt);
  }

  void reply(Cursor& in) {
    const std::uint8_t pick = in.byte();
    const std::uint8_t mutation = in.byte();
    const auto text = in.take(in.byte());
    if (requests_.empty()) return;
    const std::size_t index = pick % requests_.size();
    const RequestKey& r = requests_[index].key;
    std::vector<std::uint8_t> frame{0xC0, 0x00, 0x02, localNetwork, localNode, 0x00, r.to.network, r.to.node,
                                    r.to.unit, r.sid};
    if (mutation & 0x01) frame[0] = 0x80;
    if (mutation & 0x02) ++frame[9];
    if (mutation & 0x08) ++frame[8];
    if (mutation & 0x10) ++frame[6];
    frame.insert(frame.end(), text.begin(), text.end());
    const clk::Origin from{(mutation & 0x04) ? r.endpoint + 1 : r.endpoint,
                           (mutation & 0x20) ? r.carrier + 1 : r.carrier};
    // Its own answer, unchanged, or routed over another carrier of a sharing endpoint.
    const std::uint8_t changed = mutation & 0x3F;
    const bool own = changed == 0 || (changed == otherCarrierOnly && r.endpoint == sharingEndpoint);
    receive(frame, from, own ? std::optional<std::size_t>(index) : std::nullopt);
  }

  void timeout() {
    book_.giveUpAll();
    for (std::size_t k = 0; k < requests_.size(); ++k) {
      if (requests_[k].awaited) end(k, false);
    }
  }

  void time(Cursor& in) { clock_.advance(std::chrono::milliseconds(250) * in.byte()); }

  void failure(Cursor& in) {
    const auto endpoint = static_cast<std::uint32_t>(in.byte() % 3);
    const auto carrier = static_cast<std::uint32_t>(in.byte() % 3 + 1);
    const std::uint8_t how = in.byte();
    const std::size_t most = how % 3 == 0 ? clk::maxAwaited : 1;
    const bool unsent = (how & 0x80) != 0;
    const std::size_t ended =
        unsent ? book_.withdrawCarrier(endpoint, carrier, most) : book_.endCarrier(endpoint, carrier, most);
    std::size_t expected = 0;
    for (std::size_t k = 0; k < requests_.size() && expected < most; ++k) {
      const Request& r = requests_[k];
      if (!r.awaited || r.key.endpoint != endpoint || r.key.carrier != carrier) continue;
      end(k, false);
      requests_[k].unsent = unsent;
      ++expected;
    }
    require(ended == expected, "a failed carrier ends its awaited requests, the oldest first");
  }

  void checkBook() const {
    const auto awaited = book_.awaited();
    std::size_t n = 0;
    for (const Request& r : requests_) {
      if (!r.awaited) continue;
      require(n < awaited.size() && awaited[n].key == r.key,
              "the book awaits exactly the requests of the record, in order");
      ++n;
    }
    require(n == awaited.size(), "the book awaits exactly the requests of the record");
  }

 private:
  static bool isAwaited(const Request& r) { return r.awaited; }
  std::size_t awaitedCount() const {
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), isAwaited));
  }
  std::size_t firstAwaited() const {
    return static_cast<std::size_t>(std::find_if(requests_.begin(), requests_.end(), isAwaited) - requests_.begin());
  }

  void end(std::size_t index, bool answered) {
    requests_[index].awaited = false;
    requests_[index].answered = answered;
    requests_[index].endedAt = clock_.now();
  }

  // A SID may be used over a carrier when no request in its round is awaited
  // with it, nor ended within a quarantine without being answered once and for all.
  bool usable(std::uint32_t endpoint, std::uint32_t carrier, std::uint8_t sid) const {
    return std::none_of(requests_.begin(), requests_.end(), [&](const Request& r) {
      if (!sameRound(r.key, endpoint, carrier) || r.key.sid != sid) return false;
      if (r.awaited) return true;
      const bool retired = !r.unsent && (!r.answered || r.repeats);
      return retired && r.endedAt + clk::RequestBook::quarantine > clock_.now();
    });
  }

  void checkFreeSid(std::uint32_t endpoint, std::uint32_t carrier, std::optional<std::uint8_t> sid) const {
    if (sid) {
      require(usable(endpoint, carrier, *sid), "freeSid gives no SID that is awaited or retired in that carrier's round");
      return;
    }
    for (int s = 0; s < 256; ++s) {
      require(!usable(endpoint, carrier, static_cast<std::uint8_t>(s)), "freeSid gives none only when none is usable");
    }
  }

  void receive(const std::vector<std::uint8_t>& frame, clk::Origin from, std::optional<std::size_t> answerTo) {
    std::optional<std::size_t> match;
    for (std::size_t k = 0; k < requests_.size() && !match; ++k) {
      if (requests_[k].awaited && matches(requests_[k].key, frame, from)) match = k;
    }
    const clk::Acceptance a = clk::acceptResponse(book_, frame, from);
    const bool answer = a.judgement.verdict == clk::Verdict::answer;
    require(answer == match.has_value(), "a frame is handed over exactly when it answers an awaited request");
    if (a.judgement.verdict == clk::Verdict::late) {
      require(std::any_of(requests_.begin(), requests_.end(),
                          [&](const Request& r) {
                            return !r.awaited && matches(r.key, frame, from, r.key.endpoint == sharingEndpoint);
                          }),
              "a late frame answers a request that ended");
    }
    if (!answer) return;
    const Request& answered = requests_[*match];
    require(a.judgement.request == answered.key, "the request answered is the one the frame answers");
    require(a.text.data() == frame.data() + headerLength && a.text.size() == frame.size() - headerLength,
            "the text handed over is the frame after its header");
    if (answerTo && *answerTo != *match) {
      // An answered request over a carrier whose answers come once has no second answer to fear,
      // nor has one that never went out.
      const Request& own = requests_[*answerTo];
      const bool settled = (own.answered && !own.repeats) || own.unsent;
      require(settled || own.endedAt + clk::RequestBook::quarantine <= answered.sentAt,
              "an answer goes to no other request than its own within a quarantine");
    }
    end(*match, true);
  }

  clk::SettableClock clock_;
  clk::Counters counters_;
  clk::RequestBook book_{clock_, counters_};
  std::vector<Request> requests_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Cursor in{std::span<const std::uint8_t>(data, size)};
  Model model;
  while (in.more()) {
    switch (in.byte() % 6) {
      case 0: model.send(in); break;
      case 1: model.frame(in); break;
      case 2: model.reply(in); break;
      case 3: model.timeout(); break;
      case 4: model.time(in); break;
      default: model.failure(in); break;
    }
    model.checkBook();
  }
  return 0;
}
