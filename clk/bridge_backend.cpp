#include "clk/bridge_backend.h"

#include <algorithm>

#include "clk/api/clk_errors.h"
#include "clk/bridge_routes.h"
#include "fins/fins_header.h"

namespace clk {
namespace {

// Binds tried for a fresh UDP socket before giving up on a port unused for a quarantine.
constexpr int freshPortAttempts = 16;

// The command code of a request frame (header, then text); none when it has none.
std::optional<fins::CommandCode> commandOf(std::span<const std::uint8_t> frame) {
  if (frame.size() < fins::finsHeaderLength + fins::commandCodeLength) return std::nullopt;
  return fins::CommandCode{frame[fins::finsHeaderLength], frame[fins::finsHeaderLength + 1]};
}

}  // namespace

BridgeBackend::BridgeBackend(ClkConfig config, std::shared_ptr<Counters> counters, TimeSource& time)
    : config_(std::move(config)),
      counters_(std::move(counters)),
      time_(time),
      book_(time, *counters_),
      demotions_(Demotions::Settings{config_.demoteAfter, std::chrono::milliseconds(config_.demoteForMs)}, book_) {}

bool BridgeBackend::open(std::string& why) {
  udp_ = config_.localPort ? openFixedUdpCarrier(*config_.localPort, why) : openUdpCarrier(why);
  return udp_ != nullptr;
}

std::optional<std::uint32_t> BridgeBackend::endpointFor(const Destination& to) {
  const Endpoint* endpoint = routeFor(config_, to);
  if (endpoint == nullptr) return std::nullopt;
  if (const auto known = resolved_.find(*endpoint); known != resolved_.end()) return known->second;
  // Its address came with the configuration at ClkOpen: a send never waits on a name server.
  if (!endpoint->address) return std::nullopt;
  const platform::Ipv4Endpoint peer{*endpoint->address, endpoint->port};
  // Two names of one address are one endpoint: its answers are told apart by address.
  const auto same = std::find_if(links_.begin(), links_.end(), [&](const Link& l) {
    return l.transport == endpoint->transport && l.peer == peer;
  });
  auto number = static_cast<std::uint32_t>(same - links_.begin());
  if (same == links_.end()) {
    const std::uint8_t askedNode = config_.tcpNode.value_or(0);
    const bool tcp = endpoint->transport == Transport::tcp;
    links_.push_back(Link{endpoint->transport, peer, tcp ? std::make_unique<TcpLink>(peer, askedNode) : nullptr});
    if (tcp) book_.shareRoundAcrossCarriers(number);
    counters_->endpoints.push_back(EndpointHealth{viaText(number), false, {}});
  }
  resolved_[*endpoint] = number;
  return number;
}

std::uint32_t BridgeBackend::udpEndpointAt(const platform::Ipv4Endpoint& peer) const {
  const auto it = std::find_if(links_.begin(), links_.end(),
                               [&](const Link& l) { return l.transport == Transport::udp && l.peer == peer; });
  return it == links_.end() ? unknownEndpoint : static_cast<std::uint32_t>(it - links_.begin());
}

std::string BridgeBackend::viaText(std::uint32_t endpoint) const {
  const Link& link = links_[endpoint];
  return (link.transport == Transport::tcp ? "tcp " : "udp ") + platform::endpointText(link.peer);
}

// A UDP request goes out from the current socket; a TCP one over the link's
// connection, the next one when it is closed.
std::uint32_t BridgeBackend::carrierOf(std::uint32_t endpoint) const {
  const Link& link = links_[endpoint];
  return link.tcp ? link.tcp->connectionForNextSend() : udp_->number;
}

// Every SID of a UDP endpoint's round is awaited or retired: its requests go
// from a fresh socket, where no answer to an older request can arrive. A new
// FINS/TCP connection is no such place (its round goes on across connections),
// nor is the socket on a fixed port, which stays: the send fails until a SID
// is free again.
std::optional<RequestKey> BridgeBackend::keyFor(const Destination& to, std::uint32_t endpoint, std::int32_t& error) {
  const bool replaceable = !links_[endpoint].tcp && !config_.localPort;
  auto sid = book_.freeSid(endpoint, carrierOf(endpoint));
  if (!sid && replaceable && freshUdpCarrier()) sid = book_.freeSid(endpoint, carrierOf(endpoint));
  if (!sid) {
    error = replaceable ? error::sendFailed : error::noSidLeft;
    return std::nullopt;
  }
  return RequestKey{*sid, to, endpoint, carrierOf(endpoint)};
}

// The socket before the current one closes (its requests are given up, its
// port stays unused for a quarantine); the current one is still read for late
// answers; new requests go out from a fresh one.
bool BridgeBackend::freshUdpCarrier() {
  std::string why;
  auto fresh = openUdpCarrier(why);
  if (!fresh) return false;
  if (previousUdp_) {
    const std::uint32_t old = previousUdp_->number;
    for (std::uint32_t e = 0; e < links_.size(); ++e) {
      if (!links_[e].tcp) book_.giveUpCarrier(e, old);
    }
    dropWhatCame(*previousUdp_);  // late answers the receives did not watch for
    for (std::uint32_t e = 0; e < links_.size(); ++e) {
      if (!links_[e].tcp) book_.forgetCarrier(e, old);
    }
    std::erase_if(resends_, [&](const Resend& r) { return r.key.carrier == old; });  // UDP requests only
    closedPorts_.emplace_back(previousUdp_->socket.localPort(), time_.now() + RequestBook::quarantine);
  }
  previousUdp_ = std::move(udp_);
  udp_ = std::move(fresh);
  return true;
}

// A socket on a port that none of ours closed within a quarantine; the ports
// that were are kept bound meanwhile, so that the next bind cannot hand them out again.
std::unique_ptr<BridgeBackend::UdpCarrier> BridgeBackend::openUdpCarrier(std::string& why) {
  const auto now = time_.now();
  while (!closedPorts_.empty() && closedPorts_.front().second <= now) closedPorts_.pop_front();
  const auto closedLately = [&](std::uint16_t port) {
    return std::any_of(closedPorts_.begin(), closedPorts_.end(), [&](const auto& p) { return p.first == port; });
  };
  std::vector<std::unique_ptr<UdpCarrier>> held;
  for (int attempt = 0; attempt < freshPortAttempts; ++attempt) {
    auto fresh = std::make_unique<UdpCarrier>();
    if (!fresh->socket.bind("0.0.0.0", 0, why)) return nullptr;
    if (!closedLately(fresh->socket.localPort())) {
      fresh->number = nextUdpCarrier_++;
      return fresh;
    }
    held.push_back(std::move(fresh));
  }
  why = "no port is free that was not in use lately";
  return nullptr;
}

// The socket on the port clk_lib.conf names, on every address as the others.
std::unique_ptr<BridgeBackend::UdpCarrier> BridgeBackend::openFixedUdpCarrier(std::uint16_t port, std::string& why) {
  auto fixed = std::make_unique<UdpCarrier>();
  if (!fixed->socket.bind("0.0.0.0", port, why)) {
    why = "cannot bind UDP port " + std::to_string(port) + " (local-port in clk_lib.conf): " + why;
    return nullptr;
  }
  fixed->number = nextUdpCarrier_++;
  return fixed;
}

BridgeBackend::UdpCarrier* BridgeBackend::udpCarrier(std::uint32_t number) const {
  if (udp_ && udp_->number == number) return udp_.get();
  if (previousUdp_ && previousUdp_->number == number) return previousUdp_.get();
  return nullptr;
}

// Nobody received since those connections failed: their requests just end.
void BridgeBackend::endFailedConnections(std::uint32_t endpoint) {
  std::vector<RequestKey> ended;
  for (const Failure& f : failures_) {
    if (f.endpoint == endpoint) endFailed(f, maxAwaited, ended);
  }
  std::erase_if(failures_, [&](const Failure& f) { return f.endpoint == endpoint; });
  endResends(ended);
  missed(ended);
}

std::size_t BridgeBackend::endFailed(const Failure& f, std::size_t most, std::vector<RequestKey>& ended) {
  return f.carried ? book_.endCarrier(f.endpoint, f.connection, most, &ended)
                   : book_.withdrawCarrier(f.endpoint, f.connection, most, &ended);
}

void BridgeBackend::endResends(const std::vector<RequestKey>& ended) {
  std::erase_if(resends_, [&](const Resend& r) { return std::find(ended.begin(), ended.end(), r.key) != ended.end(); });
}

void BridgeBackend::missed(const std::vector<RequestKey>& requests) {
  const auto now = time_.now();
  for (const RequestKey& r : requests) {
    if (demotions_.missed(r.to, now)) counters_->add(&Tally::demotions, r.endpoint, &r.to);
  }
}

void BridgeBackend::refreshHealth() {
  showDemotions(demotions_, time_.now(), *counters_);
  for (std::uint32_t k = 0; k < links_.size(); ++k) {
    TcpLink* tcp = links_[k].tcp.get();
    if (tcp == nullptr) continue;
    if (tcp->state() == TcpLink::State::ready) counters_->endpoints[k].connectionDown = false;
    countLinkEvents(k, tcp->events());
  }
}

void BridgeBackend::countLinkEvents(std::uint32_t endpoint, TcpLink::Events& events) {
  for (const Destination& to : events.sent) counters_->add(&Tally::sent, endpoint, &to);
  counters_->add(&Tally::reconnects, endpoint, nullptr, events.reconnects);
  counters_->add(&Tally::connectsFailed, endpoint, nullptr, events.connectsFailed);
  events.sent.clear();
  events.reconnects = events.connectsFailed = 0;
}

// The FINS header: the destination from the address table, our own address
// from `local` (over TCP the link puts in the node the handshake gave), the
// SID the book gave.
std::vector<std::uint8_t> BridgeBackend::requestFrame(const RequestKey& key, std::span<const std::uint8_t> body) const {
  fins::FinsHeader header;
  header.dna = key.to.network;
  header.da1 = key.to.node;
  header.da2 = key.to.unit;
  header.sna = config_.localNetwork;
  header.sa1 = config_.localNode;
  header.sa2 = 0;
  header.sid = key.sid;
  return fins::encodeFinsFrame(header, body);
}

// A UDP request went out when the socket took it; a FINS/TCP one goes out
// when its connection is up, and the link tells when (refreshHealth counts it).
bool BridgeBackend::transmit(const RequestKey& key, const std::vector<std::uint8_t>& frame, std::int32_t& error) {
  Link& link = links_[key.endpoint];
  if (!link.tcp) {
    if (udp_->socket.sendTo(link.peer, frame.data(), frame.size())) {
      counters_->add(&Tally::sent, key.endpoint, &key.to);
      return true;
    }
    error = error::sendFailed;
    return false;
  }
  const bool sent = link.tcp->send(frame, key.to, error);
  if (!sent) counters_->endpoints[key.endpoint].connectionDown = true;
  return sent;
}

std::int32_t BridgeBackend::send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error,
                                 std::string& via) {
  const auto endpoint = endpointFor(to);
  if (!endpoint) {
    error = error::noRoute;
    return -1;
  }
  via = viaText(*endpoint);
  counters_->track(to, *endpoint);
  const std::int32_t result = sendRequest(to, *endpoint, body, error);
  refreshHealth();
  return result;
}

std::int32_t BridgeBackend::sendRequest(const Destination& to, std::uint32_t endpoint,
                                        std::span<const std::uint8_t> body, std::int32_t& error) {
  const Demotions::Admission admission = demotions_.admit(to, time_.now());
  if (admission == Demotions::Admission::refuse) {
    counters_->add(&Tally::demotedSends, endpoint, &to);
    error = error::demoted;
    return -1;
  }
  if (TcpLink* tcp = links_[endpoint].tcp.get()) {
    const std::uint32_t connection = tcp->connections();
    std::int32_t why = error::none;
    if (!tcp->dropIfClosedByPeer(why)) {
      failures_.push_back(Failure{endpoint, connection, why, true});
      counters_->endpoints[endpoint].connectionDown = true;
    }
    tcp->stampFrames(book_.nextSerial());
  }
  endFailedConnections(endpoint);
  const auto key = keyFor(to, endpoint, error);
  if (!key) return -1;
  std::vector<std::uint8_t> frame = requestFrame(*key, body);
  if (!transmit(*key, frame, error)) return -1;
  demotions_.sent(to, admission, awaitRequest(*key, std::move(frame)));
  if (connectionsMoving()) waitForTraffic(0);  // a connection moves on as far as it can without waiting
  return 0;
}

std::uint64_t BridgeBackend::awaitRequest(const RequestKey& key, std::vector<std::uint8_t> frame) {
  const bool udp = !links_[key.endpoint].tcp;
  const Answers answers = !udp                ? Answers::once
                          : config_.localPort ? Answers::repeatedWhenSentAgain
                                              : Answers::maybeRepeated;
  const std::uint64_t serial = book_.await(key, answers, commandOf(frame));
  if (udp && config_.retries > 0) {
    const auto next = time_.now() + std::chrono::milliseconds(config_.retryAfterMs);
    resends_.push_back(Resend{key, std::move(frame), config_.retries, next});
  }
  return serial;
}

std::optional<std::int32_t> BridgeBackend::take(std::span<const std::uint8_t> frame, Origin from,
                                                std::optional<std::uint64_t> readBefore, ClkMessageHeader& header,
                                                std::span<std::uint8_t> buffer, std::int32_t& error) {
  const Acceptance a = acceptResponse(book_, frame, from, readBefore);
  if (a.judgement.verdict != Verdict::answer) return std::nullopt;
  const RequestKey& answered = a.judgement.request;
  std::erase_if(resends_, [&](const Resend& r) { return r.key == answered; });
  demotions_.answered(answered.to);
  header = ClkMessageHeader{0, answered.to.network, answered.to.node, answered.to.unit, clkKindFins};
  return handOver(a.text, buffer, error);
}

std::optional<std::int32_t> BridgeBackend::takeTcpFrames(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                                         std::int32_t& error) {
  for (std::uint32_t endpoint = 0; endpoint < links_.size(); ++endpoint) {
    TcpLink* tcp = links_[endpoint].tcp.get();
    while (tcp != nullptr) {
      const auto frame = tcp->nextFrame();
      if (!frame) break;
      const Origin origin{endpoint, frame->connection};
      if (const auto handed = take(frame->bytes, origin, frame->stamp, header, buffer, error)) return handed;
    }
  }
  return std::nullopt;
}

std::optional<std::int32_t> BridgeBackend::takeDatagrams(UdpCarrier& carrier, int waitMs, bool& received,
                                                         ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                                         std::int32_t& error) {
  for (;; waitMs = 0) {
    std::uint8_t datagram[fins::maxFrameLength];
    platform::Ipv4Endpoint from;
    const long got = carrier.socket.receiveFrom(datagram, sizeof datagram, waitMs, from);
    if (got == platform::receivedPortUnreachable) {
      received = true;
      nothingListens(carrier, from);
      continue;
    }
    if (got < 0) {
      carrier.readable = false;
      return std::nullopt;
    }
    received = true;
    const Origin origin{udpEndpointAt(from), carrier.number};
    if (static_cast<std::size_t>(got) > sizeof datagram) {
      Reply reply;  // larger than any FINS frame
      reply.endpoint = origin.endpoint;
      reply.carrier = origin.carrier;
      book_.dropUnreadable(reply);
    } else {
      const std::span<const std::uint8_t> frame(datagram, static_cast<std::size_t>(got));
      if (const auto handed = take(frame, origin, std::nullopt, header, buffer, error)) return handed;
    }
  }
}

// The system said that a datagram from the carrier to `peer` found nothing
// listening there: the requests to that endpoint from that carrier fail, one a
// receive, each at once. Only that endpoint's: the report names where the
// datagram went.
void BridgeBackend::nothingListens(const UdpCarrier& carrier, const platform::Ipv4Endpoint& peer) {
  const std::uint32_t endpoint = udpEndpointAt(peer);
  if (endpoint != unknownEndpoint) failures_.push_back(Failure{endpoint, carrier.number, error::portUnreachable, true});
}

// Nothing over the carrier is awaited, so nothing it brings is handed over.
void BridgeBackend::dropWhatCame(UdpCarrier& carrier) {
  ClkMessageHeader header{};
  std::int32_t error = error::none;
  bool received = false;
  takeDatagrams(carrier, 0, received, header, {}, error);
}

// A connection failed, or nothing listens where a carrier's datagrams went:
// the requests in flight on it fail with its reason, one a receive, each at once.
bool BridgeBackend::reportFailure(std::int32_t& error) {
  while (!failures_.empty()) {
    const Failure& f = failures_.front();
    std::vector<RequestKey> ended;
    if (endFailed(f, 1, ended) == 1) {
      error = f.error;
      endResends(ended);
      missed(ended);
      return true;
    }
    failures_.pop_front();
  }
  return false;
}

// The receive ran out of time: every awaited request is given up. A connection
// that is still being made is closed, so that the next send starts afresh; its
// requests never went out, so they just end (no timeout of theirs).
std::int32_t BridgeBackend::giveUp(std::int32_t& error) {
  error = error::timeout;
  std::vector<RequestKey> givenUp;
  std::vector<RequestKey> neverSent;
  for (const AwaitedRequest& r : book_.awaited()) {
    givenUp.push_back(r.key);
    const TcpLink* tcp = links_[r.key.endpoint].tcp.get();
    if (tcp != nullptr && tcp->state() != TcpLink::State::ready && tcp->state() != TcpLink::State::closed) {
      neverSent.push_back(r.key);
    }
  }
  for (const RequestKey& key : neverSent) {
    TcpLink& tcp = *links_[key.endpoint].tcp;
    if (tcp.state() != TcpLink::State::closed) {
      error = tcp.state() == TcpLink::State::connecting ? error::connectFailed : error::handshakeFailed;
      tcp.close();
      counters_->endpoints[key.endpoint].connectionDown = true;
    }
    book_.withdrawCarrier(key.endpoint, key.carrier);
  }
  book_.giveUpAll();
  resends_.clear();
  missed(givenUp);
  return -1;
}

std::int32_t BridgeBackend::receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                    Clock::time_point deadline, std::int32_t& error) {
  const std::int32_t result = awaitAnswer(header, buffer, deadline, error);
  refreshHealth();
  return result;
}

std::int32_t BridgeBackend::awaitAnswer(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                        Clock::time_point deadline, std::int32_t& error) {
  book_.beginReceive();
  for (;;) {
    if (const auto handed = takeTcpFrames(header, buffer, error)) return *handed;
    for (UdpCarrier* carrier : {previousUdp_.get(), udp_.get()}) {
      if (carrier == nullptr || !carrier->readable) continue;
      bool received = false;
      if (const auto handed = takeDatagrams(*carrier, 0, received, header, buffer, error)) return *handed;
    }
    if (reportFailure(error)) return -1;
    const auto now = time_.now();
    if (now >= deadline) return giveUp(error);
    retransmitDue(now);
    const auto until = nextRetransmission(deadline);
    const int waitMs = time_.blockingMs(until);
    bool moved = false;
    if (UdpCarrier* sole = soleUdpCarrier()) {
      if (const auto handed = takeDatagrams(*sole, waitMs, moved, header, buffer, error)) return *handed;
    } else if (const auto link = soleTcpLink()) {
      moved = readSoleLink(*link, waitMs);
    } else {
      moved = waitForTraffic(waitMs);
    }
    if (!moved) time_.idledUntil(until);
  }
}

void BridgeBackend::retransmitDue(Clock::time_point now) {
  for (auto it = resends_.begin(); it != resends_.end();) {
    Resend& r = *it;
    UdpCarrier* carrier = udpCarrier(r.key.carrier);
    if (carrier == nullptr) {
      it = resends_.erase(it);
      continue;
    }
    if (r.nextAt > now) {
      ++it;
      continue;
    }
    carrier->socket.sendTo(links_[r.key.endpoint].peer, r.datagram.data(), r.datagram.size());
    book_.sentAgain(r.key);
    counters_->add(&Tally::retransmitted, r.key.endpoint, &r.key.to);
    r.nextAt = now + std::chrono::milliseconds(config_.retryAfterMs);
    it = --r.retriesLeft > 0 ? std::next(it) : resends_.erase(it);
  }
}

Clock::time_point BridgeBackend::nextRetransmission(Clock::time_point deadline) const {
  Clock::time_point next = deadline;
  for (const Resend& r : resends_) next = std::min(next, r.nextAt);
  return next;
}

bool BridgeBackend::waitForTraffic(int timeoutMs) {
  std::vector<platform::PollEntry> entries;
  for (const UdpCarrier* carrier : {udp_.get(), previousUdp_.get()}) {
    entries.push_back(carrier ? platform::PollEntry{carrier->socket.handle(), true, false} : platform::PollEntry{});
  }
  for (const Link& link : links_) entries.push_back(link.tcp ? link.tcp->pollEntry() : platform::PollEntry{});
  if (platform::pollSockets(entries, timeoutMs) <= 0) return false;
  if (udp_) udp_->readable = udp_->readable || entries[0].readable;
  if (previousUdp_) previousUdp_->readable = previousUdp_->readable || entries[1].readable;
  for (std::size_t k = 0; k < links_.size(); ++k) {
    std::int32_t why = error::none;
    TcpLink* tcp = links_[k].tcp.get();
    if (tcp == nullptr) continue;
    if (!tcp->advance(entries[k + 2], why)) connectionFailed(static_cast<std::uint32_t>(k), why);
    tcp->stampFrames(book_.nextSerial());  // what was read now answers no request sent later
  }
  return true;
}

// The socket before the current one is watched only while a request sent
// from it is awaited: after that all it can bring is dropped, and it is read
// before it closes.
BridgeBackend::UdpCarrier* BridgeBackend::soleUdpCarrier() const {
  if (!udp_) return nullptr;
  if (previousUdp_) {
    const std::uint32_t previous = previousUdp_->number;
    const auto awaited = book_.awaited();
    if (std::any_of(awaited.begin(), awaited.end(), [&](const AwaitedRequest& r) {
          return r.key.carrier == previous && !links_[r.key.endpoint].tcp;
        })) {
      return nullptr;
    }
  }
  const bool connectionOpen = std::any_of(links_.begin(), links_.end(), [](const Link& l) {
    return l.tcp && l.tcp->state() != TcpLink::State::closed;
  });
  return connectionOpen ? nullptr : udp_.get();
}

std::optional<std::uint32_t> BridgeBackend::soleTcpLink() const {
  std::optional<std::uint32_t> sole;
  for (std::uint32_t k = 0; k < links_.size(); ++k) {
    const TcpLink* tcp = links_[k].tcp.get();
    if (tcp == nullptr) return std::nullopt;  // a UDP endpoint: its socket is watched too
    if (tcp->state() == TcpLink::State::closed) continue;
    if (sole || !tcp->settled()) return std::nullopt;
    sole = k;
  }
  return sole;
}

bool BridgeBackend::readSoleLink(std::uint32_t endpoint, int waitMs) {
  TcpLink& tcp = *links_[endpoint].tcp;
  std::int32_t why = error::none;
  const TcpLink::Read read = tcp.readWaiting(waitMs, why);
  if (read == TcpLink::Read::failed) connectionFailed(endpoint, why);
  tcp.stampFrames(book_.nextSerial());  // what was read now answers no request sent later
  return read != TcpLink::Read::nothing;
}

bool BridgeBackend::connectionsMoving() const {
  return std::any_of(links_.begin(), links_.end(), [](const Link& l) {
    return l.tcp && l.tcp->state() != TcpLink::State::closed && !l.tcp->settled();
  });
}

void BridgeBackend::connectionFailed(std::uint32_t endpoint, std::int32_t why) {
  const TcpLink& tcp = *links_[endpoint].tcp;
  failures_.push_back(Failure{endpoint, tcp.connections(), why, tcp.latestMade()});
  counters_->endpoints[endpoint].connectionDown = true;
}

}  // namespace clk
