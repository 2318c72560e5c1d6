#include "clk/bridge_backend.h"

#include <algorithm>

#include "clk/bridge_routes.h"
#include "common/fins_udp.h"
#include "interface/clk_errors.h"

namespace clk {
namespace {

constexpr std::size_t maxDatagram = 2048;

}  // namespace

BridgeBackend::BridgeBackend(ClkConfig config, std::shared_ptr<Counters> counters)
    : config_(std::move(config)), counters_(std::move(counters)) {}

bool BridgeBackend::open(std::string& why) { return udp_.bind("0.0.0.0", 0, why); }

std::optional<std::uint32_t> BridgeBackend::endpointFor(const Destination& to) {
  const Endpoint* endpoint = routeFor(config_, to);
  if (endpoint == nullptr) return std::nullopt;
  if (const auto known = resolved_.find(*endpoint); known != resolved_.end()) return known->second;
  platform::UdpPeer peer{0, endpoint->port};
  if (!platform::resolveIpv4(endpoint->host, peer.address)) return std::nullopt;
  // Two names of one address are one endpoint: its answers are told apart by address.
  auto same = std::find(peers_.begin(), peers_.end(), peer);
  if (same == peers_.end()) same = peers_.insert(peers_.end(), peer);
  const auto number = static_cast<std::uint32_t>(same - peers_.begin());
  resolved_[*endpoint] = number;
  return number;
}

std::uint32_t BridgeBackend::endpointAt(const platform::UdpPeer& peer) const {
  const auto it = std::find(peers_.begin(), peers_.end(), peer);
  return it == peers_.end() ? unknownEndpoint : static_cast<std::uint32_t>(it - peers_.begin());
}

void BridgeBackend::awaitRequest(const RequestKey& key) {
  if (book_.awaited().size() >= maxAwaited) {
    book_.finish(0);
    ++counters_->timedOut;
  }
  book_.await(key);
  ++counters_->sent;
}

std::int32_t BridgeBackend::send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error) {
  const auto endpoint = endpointFor(to);
  if (!endpoint) {
    error = error::noRoute;
    return -1;
  }
  fins::FinsUdpHeader header;
  header.dna = to.network;
  header.da1 = to.node;
  header.da2 = to.unit;
  header.sna = config_.localNetwork;
  header.sa1 = config_.localNode;
  header.sa2 = 0;
  header.sid = book_.freeSid(nextSid_);
  nextSid_ = static_cast<std::uint8_t>(header.sid + 1);
  const auto datagram = fins::encodeFinsUdp(header, body);
  if (!udp_.sendTo(peers_[*endpoint], datagram.data(), datagram.size())) {
    error = error::sendFailed;
    return -1;
  }
  awaitRequest(RequestKey{header.sid, to, *endpoint});
  return 0;
}

std::optional<std::int32_t> BridgeBackend::take(std::span<const std::uint8_t> frame, std::uint32_t from,
                                                ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                                std::int32_t& error) {
  const Acceptance a = acceptResponse(frame, from, book_.awaited(), book_.finished());
  if (a.verdict == Verdict::stray) ++counters_->straysDropped;
  if (a.verdict == Verdict::late) ++counters_->lateDropped;
  if (a.verdict != Verdict::answer) return std::nullopt;
  book_.finish(a.awaitedIndex);
  ++counters_->answered;
  header = ClkMessageHeader{0, a.source.network, a.source.node, a.source.unit, clkKindFins};
  return handOver(a.text, buffer, error);
}

std::int32_t BridgeBackend::receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                    Clock::time_point deadline, std::int32_t& error) {
  std::uint8_t datagram[maxDatagram];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) break;
    platform::UdpPeer from;
    const long got = udp_.receiveFrom(datagram, sizeof datagram, static_cast<int>(left), from);
    if (got == -1) break;
    if (got < 0) continue;
    if (static_cast<std::size_t>(got) > sizeof datagram) {
      ++counters_->straysDropped;  // larger than any FINS frame
      continue;
    }
    const std::span<const std::uint8_t> frame(datagram, static_cast<std::size_t>(got));
    if (const auto handed = take(frame, endpointAt(from), header, buffer, error)) return *handed;
  }
  counters_->timedOut += static_cast<std::uint32_t>(book_.finishAll());
  error = error::timeout;
  return -1;
}

}  // namespace clk
