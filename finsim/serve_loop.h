#pragma once
// finsim's transport: FINS/UDP datagrams from a socket, and FINS frames from
// the FINS/TCP clients, through a FinsServer and back, until told to stop.

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "finsim/fins_server.h"
#include "finsim/fins_tcp_service.h"
#include "platform/udp_socket.h"

namespace finsim {

struct ServeSettings {
  std::uint64_t maxRequests = 0;      // 0: no limit
  std::uint64_t durationSeconds = 0;  // 0: no limit
  bool verbose = false;               // one line per datagram on standard output
  std::function<void()> beforeRequest;  // e.g. the script's values brought up to date
};

// One datagram through the server, as the UDP socket and the TCP clients both
// hand them in: the script brought up to date first, the exchange traced.
std::optional<std::vector<std::uint8_t>> serveDatagram(FinsServer& server, const ServeSettings& settings,
                                                       std::span<const std::uint8_t> datagram);
// The same into response, whose room is kept; false when nothing is answered.
bool serveDatagram(FinsServer& server, const ServeSettings& settings, std::span<const std::uint8_t> datagram,
                   std::vector<std::uint8_t>& response);

// Serves until stop is set, or a limit is reached; with tcp, its clients too,
// in a thread of their own (the server serves one request at a time, so
// settings.beforeRequest and the handler of tcp run one at a time too; the two
// loops take the server in the order they ask, so neither starves the other). A
// datagram costs one receive and one send. Between two looks at stop and the
// limits lies one round of bounded work, so finsim stops within 200 ms
// whatever its clients send. The number of requests served.
std::uint64_t serveFins(platform::UdpSocket& socket, FinsServer& server, const ServeSettings& settings,
                       const volatile std::sig_atomic_t& stop, FinsTcpService* tcp = nullptr);

}  // namespace finsim
