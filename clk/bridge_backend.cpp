#include "clk/bridge_backend.h"

#include <algorithm>

#include "clk/bridge_routes.h"
#include "common/fins_udp.h"
#include "interface/clk_errors.h"

namespace clk {
namespace {

constexpr std::size_t maxDatagram = 2048;

int millisecondsUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  // Rounded up, so that a wait never ends just short of its time and spins.
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 600000));
}

}  // namespace

BridgeBackend::BridgeBackend(ClkConfig config, std::shared_ptr<Counters> counters)
    : config_(std::move(config)), counters_(std::move(counters)) {}

bool BridgeBackend::open(std::string& why) { return udp_.bind("0.0.0.0", 0, why); }

std::optional<std::uint32_t> BridgeBackend::endpointFor(const Destination& to) {
  const Endpoint* endpoint = routeFor(config_, to);
  if (endpoint == nullptr) return std::nullopt;
  if (const auto known = resolved_.find(*endpoint); known != resolved_.end()) return known->second;
  // Its address came with the configuration at ClkOpen: a send never waits on a name server.
  if (!endpoint->address) return std::nullopt;
  const platform::UdpPeer peer{*endpoint->address, endpoint->port};
  // Two names of one address are one endpoint: its answers are told apart by address.
  const auto same = std::find_if(links_.begin(), links_.end(), [&](const Link& l) {
    return l.transport == endpoint->transport && l.peer == peer;
  });
  auto number = static_cast<std::uint32_t>(same - links_.begin());
  if (same == links_.end()) {
    const std::uint8_t askedNode = config_.tcpNode.value_or(0);
    links_.push_back(Link{endpoint->transport, peer,
                          endpoint->transport == Transport::tcp ? std::make_unique<TcpLink>(peer, askedNode) : nullptr});
  }
  resolved_[*endpoint] = number;
  return number;
}

std::uint32_t BridgeBackend::udpEndpointAt(const platform::UdpPeer& peer) const {
  const auto it = std::find_if(links_.begin(), links_.end(),
                               [&](const Link& l) { return l.transport == Transport::udp && l.peer == peer; });
  return it == links_.end() ? unknownEndpoint : static_cast<std::uint32_t>(it - links_.begin());
}

// The FINS header: the destination from the address table, our own address
// from `local` (over TCP the link puts in the node the handshake gave), a SID
// no answer can still come for.
std::vector<std::uint8_t> BridgeBackend::requestFrame(const Destination& to, std::span<const std::uint8_t> body) {
  fins::FinsUdpHeader header;
  header.dna = to.network;
  header.da1 = to.node;
  header.da2 = to.unit;
  header.sna = config_.localNetwork;
  header.sa1 = config_.localNode;
  header.sa2 = 0;
  header.sid = book_.freeSid(nextSid_);
  nextSid_ = static_cast<std::uint8_t>(header.sid + 1);
  return fins::encodeFinsUdp(header, body);
}

bool BridgeBackend::transmit(std::uint32_t endpoint, const std::vector<std::uint8_t>& frame, std::int32_t& error) {
  Link& link = links_[endpoint];
  if (link.transport == Transport::udp) {
    if (udp_.sendTo(link.peer, frame.data(), frame.size())) return true;
    error = error::sendFailed;
    return false;
  }
  link.tcp->dropIfClosedByPeer();
  const std::uint32_t before = link.tcp->connections();
  const bool sent = link.tcp->send(frame, error);
  if (link.tcp->connections() > before && before > 0) ++counters_->reconnects;
  return sent;
}

std::int32_t BridgeBackend::send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error) {
  const auto endpoint = endpointFor(to);
  if (!endpoint) {
    error = error::noRoute;
    return -1;
  }
  if (failure_ && failure_->endpoint == *endpoint) {
    // Nobody received since that connection failed: its requests just end.
    book_.finishEndpoint(*endpoint);
    failure_.reset();
  }
  std::vector<std::uint8_t> frame = requestFrame(to, body);
  const std::uint8_t sid = frame[9];
  if (!transmit(*endpoint, frame, error)) return -1;
  awaitRequest(RequestKey{sid, to, *endpoint}, std::move(frame));
  waitForTraffic(Clock::now());  // a connection moves on as far as it can without waiting
  return 0;
}

void BridgeBackend::awaitRequest(const RequestKey& key, std::vector<std::uint8_t> frame) {
  if (book_.awaited().size() >= maxAwaited) {
    finishAwaited(0);
    ++counters_->timedOut;
  }
  book_.await(key);
  ++counters_->sent;
  if (links_[key.endpoint].transport == Transport::udp && config_.retries > 0) {
    const auto next = Clock::now() + std::chrono::milliseconds(config_.retryAfterMs);
    resends_[key.sid] = Resend{key.endpoint, std::move(frame), config_.retries, next};
  }
}

void BridgeBackend::finishAwaited(std::size_t index) {
  resends_.erase(book_.awaited()[index].sid);
  book_.finish(index);
}

std::optional<std::int32_t> BridgeBackend::take(std::span<const std::uint8_t> frame, std::uint32_t from,
                                                ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                                std::int32_t& error) {
  const Acceptance a = acceptResponse(frame, from, book_.awaited(), book_.finished());
  if (a.verdict == Verdict::stray) ++counters_->straysDropped;
  if (a.verdict == Verdict::late) ++counters_->lateDropped;
  if (a.verdict != Verdict::answer) return std::nullopt;
  finishAwaited(a.awaitedIndex);
  ++counters_->answered;
  header = ClkMessageHeader{0, a.source.network, a.source.node, a.source.unit, clkKindFins};
  return handOver(a.text, buffer, error);
}

std::optional<std::int32_t> BridgeBackend::takeTcpFrames(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                                         std::int32_t& error) {
  for (std::uint32_t endpoint = 0; endpoint < links_.size(); ++endpoint) {
    TcpLink* tcp = links_[endpoint].tcp.get();
    while (tcp != nullptr) {
      const auto frame = tcp->nextFrame();
      if (!frame) break;
      if (const auto handed = take(*frame, endpoint, header, buffer, error)) return handed;
    }
  }
  return std::nullopt;
}

std::optional<std::int32_t> BridgeBackend::takeDatagram(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                                        std::int32_t& error) {
  while (udpReadable_) {
    std::uint8_t datagram[maxDatagram];
    platform::UdpPeer from;
    const long got = udp_.receiveFrom(datagram, sizeof datagram, 0, from);
    if (got < 0) {
      udpReadable_ = false;
    } else if (static_cast<std::size_t>(got) > sizeof datagram) {
      ++counters_->straysDropped;  // larger than any FINS frame
    } else {
      const std::span<const std::uint8_t> frame(datagram, static_cast<std::size_t>(got));
      if (const auto handed = take(frame, udpEndpointAt(from), header, buffer, error)) return handed;
    }
  }
  return std::nullopt;
}

// A connection failed: the requests in flight on it fail with its reason.
bool BridgeBackend::reportFailure(std::int32_t& error) {
  if (!failure_) return false;
  const Failure failure = *failure_;
  failure_.reset();
  if (book_.finishEndpoint(failure.endpoint) == 0) return false;
  error = failure.error;
  return true;
}

// The receive ran out of time: every awaited request is given up. A connection
// that is still being made is closed, so that the next send starts afresh.
std::int32_t BridgeBackend::giveUp(std::int32_t& error) {
  error = error::timeout;
  for (const RequestKey& r : book_.awaited()) {
    TcpLink* tcp = links_[r.endpoint].tcp.get();
    if (tcp == nullptr || tcp->state() == TcpLink::State::ready || tcp->state() == TcpLink::State::closed) continue;
    error = tcp->state() == TcpLink::State::connecting ? error::connectFailed : error::handshakeFailed;
    tcp->close();
  }
  counters_->timedOut += static_cast<std::uint32_t>(book_.finishAll());
  resends_.clear();
  return -1;
}

std::int32_t BridgeBackend::receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                    Clock::time_point deadline, std::int32_t& error) {
  for (;;) {
    if (const auto handed = takeTcpFrames(header, buffer, error)) return *handed;
    if (const auto handed = takeDatagram(header, buffer, error)) return *handed;
    if (reportFailure(error)) return -1;
    const auto now = Clock::now();
    if (now >= deadline) return giveUp(error);
    retransmitDue(now);
    waitForTraffic(nextRetransmission(deadline));
  }
}

void BridgeBackend::retransmitDue(Clock::time_point now) {
  for (auto it = resends_.begin(); it != resends_.end();) {
    Resend& r = it->second;
    if (r.nextAt > now) {
      ++it;
      continue;
    }
    udp_.sendTo(links_[r.endpoint].peer, r.datagram.data(), r.datagram.size());
    ++counters_->retransmitted;
    r.nextAt = now + std::chrono::milliseconds(config_.retryAfterMs);
    it = --r.retriesLeft > 0 ? std::next(it) : resends_.erase(it);
  }
}

Clock::time_point BridgeBackend::nextRetransmission(Clock::time_point deadline) const {
  Clock::time_point next = deadline;
  for (const auto& [sid, r] : resends_) next = std::min(next, r.nextAt);
  return next;
}

void BridgeBackend::waitForTraffic(Clock::time_point until) {
  std::vector<platform::PollEntry> entries{platform::PollEntry{udp_.handle(), true, false}};
  for (const Link& link : links_) entries.push_back(link.tcp ? link.tcp->pollEntry() : platform::PollEntry{});
  const int timeout = until <= Clock::now() ? 0 : millisecondsUntil(until);
  if (platform::pollSockets(entries, timeout) < 0) return;
  udpReadable_ = udpReadable_ || entries[0].readable;
  for (std::size_t k = 0; k < links_.size(); ++k) {
    std::int32_t why = error::none;
    TcpLink* tcp = links_[k].tcp.get();
    if (tcp != nullptr && !tcp->advance(entries[k + 1], why) && !failure_) {
      failure_ = Failure{static_cast<std::uint32_t>(k), why};
    }
  }
}

}  // namespace clk
