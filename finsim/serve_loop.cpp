#include "finsim/serve_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "finsim/exchange_trace.h"

namespace finsim {
namespace {

// The longest wait for the sockets: a stop request that comes just before the
// wait begins (rather than interrupting it) is noticed this late at most.
constexpr int waitMs = 100;

bool isRequest(DatagramKind kind) { return kind == DatagramKind::request || kind == DatagramKind::silentRequest; }

}  // namespace

std::optional<std::vector<std::uint8_t>> serveDatagram(FinsServer& server, const ServeSettings& settings,
                                                       std::span<const std::uint8_t> datagram) {
  if (isRequest(classifyDatagram(datagram)) && settings.beforeRequest) settings.beforeRequest();
  auto response = server.handleDatagram(datagram);
  if (settings.verbose) {
    std::printf("%s\n", describeExchange(server, datagram, response).c_str());
    std::fflush(stdout);
  }
  return response;
}

// Every round of the loop does a bounded amount of work (one datagram, and
// each TCP client's turn) between two looks at stop and the deadline, so
// finsim stops promptly whatever its clients send.
std::uint64_t serveFins(platform::UdpSocket& socket, FinsServer& server, const ServeSettings& settings,
                       const volatile std::sig_atomic_t& stop, FinsTcpService* tcp) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(settings.durationSeconds);
  const auto msLeft = [&] {
    if (settings.durationSeconds == 0) return std::chrono::milliseconds(waitMs);
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  };
  std::uint64_t served = 0;
  std::uint8_t buffer[4096];  // more than a FINS frame: a longer datagram is seen as too long
  while (stop == 0 && (settings.maxRequests == 0 || served < settings.maxRequests) && msLeft().count() > 0) {
    std::vector<platform::PollEntry> entries{platform::PollEntry{socket.handle(), true, false}};
    if (tcp != nullptr) tcp->addPollEntries(entries);
    const bool busy = tcp != nullptr && tcp->hasFramesWaiting();
    const auto wait = std::min<std::chrono::milliseconds::rep>(msLeft().count(), waitMs);
    if (platform::pollSockets(entries, busy ? 0 : static_cast<int>(wait)) < 0) continue;
    if (tcp != nullptr) served += tcp->advance(std::span<const platform::PollEntry>(entries).subspan(1));
    platform::Ipv4Endpoint from;
    const long got = entries[0].readable ? socket.receiveFrom(buffer, sizeof buffer, 0, from) : -1;
    if (got < 0) continue;
    const std::span<const std::uint8_t> datagram(buffer, std::min(static_cast<std::size_t>(got), sizeof buffer));
    if (isRequest(classifyDatagram(datagram))) ++served;
    const auto response = serveDatagram(server, settings, datagram);
    if (response) {
      socket.sendTo(platform::Ipv4Endpoint{from.address, server.answerPort(datagram, from.port)}, response->data(),
                    response->size());
    }
  }
  return served;
}

}  // namespace finsim
