/*
 * Runs the receive-and-answer loop. Each datagram from the socket goes to
 * FinsServer::handleDatagram, any answer goes back to the sender, and with verbose a trace line is
 * printed. The stop flag, maxRequests and the duration are checked before each receive, and the
 * 200 ms receive timeout makes those checks run even when no traffic arrives.
 */
#include "sim/udp_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "sim/exchange_trace.h"

namespace sim {
namespace {

constexpr int receiveTimeoutMs = 200;  // how soon a stop request is noticed

bool isRequest(DatagramKind kind) { return kind == DatagramKind::request || kind == DatagramKind::silentRequest; }

}  // namespace

std::uint64_t serveUdp(platform::UdpSocket& socket, FinsServer& server, const UdpServiceSettings& settings,
                       const volatile std::sig_atomic_t& stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.durationSeconds);
  std::uint64_t served = 0;
  std::uint8_t buffer[4096];  // more than a FINS frame: a longer datagram is seen as too long
  while (stop == 0 && (settings.maxRequests == 0 || served < settings.maxRequests) &&
         (settings.durationSeconds == 0 || std::chrono::steady_clock::now() < deadline)) {
    platform::UdpPeer from;
    const long got = socket.receiveFrom(buffer, sizeof buffer, receiveTimeoutMs, from);
    // A negative result, such as a timeout, goes straight back to the limit checks.
    if (got < 0) continue;
    // The length is capped at the buffer size, so the span never reaches past buffer.
    const std::span<const std::uint8_t> datagram(buffer, std::min(static_cast<std::size_t>(got), sizeof buffer));
    // Only requests count toward maxRequests and call beforeRequest. Because this happens before
    // handleDatagram, scripted values are up to date when the controller reads memory.
    if (isRequest(classifyDatagram(datagram))) {
      ++served;
      if (settings.beforeRequest) settings.beforeRequest();
    }
    const auto response = server.handleDatagram(datagram);
    // The answer goes to the address the datagram came from.
    if (response) socket.sendTo(from, response->data(), response->size());
    if (settings.verbose) {
      std::printf("%s\n", describeExchange(datagram, response).c_str());
      std::fflush(stdout);
    }
  }
  return served;
}

}  // namespace sim
