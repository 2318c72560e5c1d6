#pragma once
// The one rule of the stand-in's receive, kept here for both back ends: a
// message is handed over only as the answer to its own request, however late
// it comes.
//
// A request goes over a carrier: a UDP socket, a FINS/TCP connection, or a
// round of the embedded simulator's SIDs. Carriers are numbered, never twice
// for one endpoint, and an answer is matched only to a request sent over the
// carrier it came in on, to the endpoint it came from, with its SID and from
// its destination, and never to a request sent after the answer was read.
// "From its destination": network 0 matches any source network, and node 0
// ("this node", answered by the unit the endpoint reaches from its own node
// number) any source node when the reply answers the request's command; the
// rule is written beside the check (cameFrom in request_book.cpp).
//
// The SID rule. A request is awaited from its send until its answer is handed
// over or it is given up (its receive ran out of time, its connection failed,
// room was needed). A SID given up stays retired in its round for
// `quarantine` after that, and so does an answered one where answers may come
// more than once (UDP: a datagram may be duplicated, and a request sent again is
// answered once a copy); no request takes a retired SID.
//
// A round is the 256 SIDs an endpoint's requests take in turn. Over UDP each
// socket has a round of its own for each endpoint: what went out from one
// socket is never answered on another, so when every SID of the round is
// awaited or retired the next request goes from a fresh socket (on a port
// unused for a quarantine). A socket on a fixed port (local-port) is never
// replaced, and a round that retired every answered SID would run dry within
// 256 requests: there an answered SID is retired only when a copy of its
// request went out again (a retransmission, which may be answered twice).
// Otherwise a second answer can come only from a datagram the path duplicated,
// close behind the first; the SID is free at once, but in turn it comes round
// only after every other free SID of the round, and a second answer before
// then is dropped as late. When every SID is awaited or retired, the
// endpoint's sends fail (no_sid_left) until one is free again.
//
// The FINS/TCP connections of an endpoint share one round: a gateway routes
// answers by our node number, which a new connection keeps, so a late answer
// to a request of a closed connection may come over the next one. Its SID is
// still retired there, no request of the new connection has it, and it is
// dropped; a new connection is no fresh start, and when every SID of the round
// is awaited or retired, the endpoint's sends fail (no_sid_left) until one is
// free again. Nothing is kept for a carrier once it is gone but what its round
// holds.
//
// The limits: an answer that comes more than `quarantine` after its request
// ended could be taken for a later request with the same SID, endpoint and
// destination that is awaited at that very moment over the same carrier; on a
// fixed port, so could a duplicated answer that comes after its SID came round.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "clk/api/clk_diagnostics.h"
#include "clk/clk_config.h"
#include "clk/counters.h"
#include "clk/time_source.h"
#include "fins/fins_commands.h"
#include "fins/fins_header.h"

namespace clk {

// An endpoint number that no request is sent to: a datagram from an address
// the bridge never sent to.
inline constexpr std::uint32_t unknownEndpoint = 0xFFFFFFFF;

// How many requests may be awaited at once; the oldest is given up beyond.
// The host has one outstanding at a time; 255 keeps every SID of a round distinct.
inline constexpr std::size_t maxAwaited = 255;

// The command code and end code a response text starts with.
using ResponseHead = std::array<std::uint8_t, fins::responseHeadLength>;

struct RequestKey {
  std::uint8_t sid = 0;
  Destination to;
  std::uint32_t endpoint = 0;
  std::uint32_t carrier = 0;
  friend bool operator==(const RequestKey&, const RequestKey&) = default;
};

struct AwaitedRequest {
  RequestKey key;
  std::uint64_t serial = 0;  // the book's own number of the request, never used twice
};

// A message that came back, as its back end read it.
struct Reply {
  std::uint32_t endpoint = unknownEndpoint;  // where it came from
  std::uint32_t carrier = 0;                 // over which carrier
  std::uint8_t sid = 0;
  Destination source;                        // the FINS source of its header
  std::optional<std::uint64_t> serial;       // the request it is for, where the back end knows (the simulator)
  ResponseHead head{};                       // command and end code; zeros where the message is shorter
  std::optional<std::uint64_t> readBefore;   // it was read before the request of this serial was sent
};

// The command code and end code at the start of a response text, each only
// when whole, for telling a person what was dropped; zeros otherwise.
ResponseHead commandAndEndCode(std::span<const std::uint8_t> text);

enum class Verdict { answer, late, stray };

struct Judgement {
  Verdict verdict = Verdict::stray;
  ClkDropReason reason = ClkDropReason::none;  // why it was dropped
  RequestKey request;                           // with answer: the request it answers
};

// What the latest receive dropped: how many, and the facts of the last.
struct Drops {
  std::uint32_t count = 0;
  ClkDropReason reason = ClkDropReason::none;
  Destination source;
  std::uint8_t sid = 0;
  ResponseHead head{};
};

// How often a request over a carrier may be answered, and so when its SID is
// free again after its answer.
enum class Answers {
  once,                   // FINS/TCP: free at once
  maybeRepeated,          // UDP from a socket that is replaced: retired for the quarantine
  repeatedWhenSentAgain,  // UDP from a fixed port: retired when it was sent again, else free in turn
};

class RequestBook {
 public:
  // Far beyond any FINS round trip, gateways and their retries included.
  static constexpr std::chrono::seconds quarantine{30};

  RequestBook(TimeSource& time, Counters& counters) : time_(time), counters_(counters) {}

  // The endpoint's carriers share one round of SIDs from now on (its FINS/TCP
  // connections); otherwise each carrier has a round of its own.
  void shareRoundAcrossCarriers(std::uint32_t endpoint);

  // A SID no answer can still come for in the carrier's round, in turn from
  // the last one used; none when all 256 are awaited or retired.
  std::optional<std::uint8_t> freeSid(std::uint32_t endpoint, std::uint32_t carrier);
  // Awaits a request whose SID freeSid gave; its serial. Beyond maxAwaited the
  // oldest request is given up first. command: the request's, by which an
  // answer to a request to node 0 is known whatever its source node; none, no such answer is.
  std::uint64_t await(const RequestKey& key, Answers answers, std::optional<fins::CommandCode> command = std::nullopt);
  // A copy of the awaited request went out again: it may be answered twice.
  void sentAgain(const RequestKey& key);
  std::span<const AwaitedRequest> awaited() const noexcept { return awaited_; }
  // The serial the next request will have: a message read now can answer none from there on.
  std::uint64_t nextSerial() const noexcept { return nextSerial_; }
  bool awaits(std::uint64_t serial) const noexcept;

  // Hands over (answer: the request ends) or drops the reply, and counts it.
  Judgement judge(const Reply& reply);
  // A message that is no FINS response at all: dropped as a stray.
  Judgement dropUnreadable(const Reply& reply);

  // Gives up every awaited request (its receive ran out of time); how many.
  std::size_t giveUpAll();
  // Gives up every request awaited over a carrier that is replaced; how many.
  std::size_t giveUpCarrier(std::uint32_t endpoint, std::uint32_t carrier);
  // Ends the requests awaited over one carrier (it failed or is replaced), at
  // most `most` of them, the oldest first, uncounted; how many, and which in *ended when given.
  std::size_t endCarrier(std::uint32_t endpoint, std::uint32_t carrier, std::size_t most = maxAwaited,
                         std::vector<RequestKey>* ended = nullptr);
  // The same for a carrier that never carried its requests (a connection that
  // was never made): no answer can come for them, so their SIDs are free at once.
  std::size_t withdrawCarrier(std::uint32_t endpoint, std::uint32_t carrier, std::size_t most = maxAwaited,
                              std::vector<RequestKey>* ended = nullptr);
  // Nothing can come over the carrier any more: its requests end, and a round
  // of its own is forgotten.
  void forgetCarrier(std::uint32_t endpoint, std::uint32_t carrier);

  // The rounds of SIDs kept: one for each endpoint and carrier in use, one
  // for each endpoint whose carriers share theirs.
  std::size_t roundsKept() const noexcept { return rounds_.size(); }

  // The drops of one receive are told from its start.
  void beginReceive() noexcept { drops_ = {}; }
  const Drops& drops() const noexcept { return drops_; }

 private:
  // answered: free to take, and a second answer to it, while it is not taken, is late.
  enum class SlotState : std::uint8_t { free, awaited, retired, answered };
  struct Slot {
    SlotState state = SlotState::free;
    Answers answers = Answers::once;
    bool sentAgain = false;
    std::uint32_t carrier = 0;  // the carrier of the request that took the SID last
    Destination to;
    std::optional<fins::CommandCode> command;
    std::uint64_t serial = 0;
    Clock::time_point freeAt{};
  };
  struct Round {
    std::array<Slot, 256> slots{};
    std::uint8_t next = 0;
    std::uint32_t awaiting = 0;
    Clock::time_point quietAt{};  // when its last retired SID is free
  };
  // Endpoint and carrier; carrier 0 (no carrier has it) for a round the endpoint's carriers share.
  using RoundId = std::pair<std::uint32_t, std::uint32_t>;

  RoundId roundOf(std::uint32_t endpoint, std::uint32_t carrier) const;
  Round& round(const RoundId& id);
  void pruneQuietRounds(Clock::time_point now);
  // No answer can come for any of its SIDs any more: it may be forgotten.
  static bool quiet(const Round& r, Clock::time_point now);
  enum class Ending { answered, unanswered, unsent };
  // Ends awaited_[index]: its SID is retired, or free at once when it never
  // went out, or when answered and no second answer can come (see Answers).
  void end(std::size_t index, Ending how);
  std::size_t endOver(std::uint32_t endpoint, std::uint32_t carrier, std::size_t most, std::vector<RequestKey>* ended,
                      Ending how);
  // Ends awaited_[index] unanswered and counts it as timed out.
  void giveUp(std::size_t index);
  // Counts the drop at the reply's endpoint, and at `to` when it is a request's destination.
  Judgement dropped(const Reply& reply, Verdict verdict, ClkDropReason reason, const Destination* to = nullptr);

  TimeSource& time_;
  Counters& counters_;
  std::map<RoundId, Round> rounds_;
  std::set<std::uint32_t> sharingEndpoints_;
  std::vector<AwaitedRequest> awaited_;
  std::uint64_t nextSerial_ = 1;
  Drops drops_;
};

}  // namespace clk
