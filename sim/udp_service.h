#pragma once
// finsim's transport: FINS/UDP datagrams from a socket through a FinsServer
// and back, until told to stop.

#include <csignal>
#include <cstdint>
#include <functional>

#include "platform/udp_socket.h"
#include "sim/fins_server.h"

namespace sim {

struct UdpServiceSettings {
  std::uint64_t maxRequests = 0;      // 0: no limit
  std::uint64_t durationSeconds = 0;  // 0: no limit
  bool verbose = false;               // one line per datagram on standard output
  std::function<void()> beforeRequest;  // e.g. the script's values brought up to date
};

// Serves until stop is set, or a limit is reached; the number of requests served.
std::uint64_t serveUdp(platform::UdpSocket& socket, FinsServer& server, const UdpServiceSettings& settings,
                       const volatile std::sig_atomic_t& stop);

}  // namespace sim
