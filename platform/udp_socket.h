#pragma once
// A UDP socket over IPv4 for the FINS/UDP bridge and the finsim server.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ipv4_endpoint.h"

namespace platform {

// What receiveFrom gives when the system reported that an earlier datagram to
// `from` found nothing listening at that address and port (an ICMP "port
// unreachable"). Linux: the socket asks for such reports (IP_RECVERR) and
// reads them from its error queue, which names the datagram's destination.
// Windows: SIO_UDP_CONNRESET keeps its default, on, and a receive then fails
// with WSAECONNRESET; it is taken only when its source address names the
// destination, and dropped otherwise. A send never fails for an earlier datagram's report.
inline constexpr long receivedPortUnreachable = -3;

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Binds to host:port (port 0: any free port); false with error set.
  bool bind(const std::string& host, std::uint16_t port, std::string& error);
  std::uint16_t localPort() const;
  bool sendTo(const Ipv4Endpoint& to, const std::uint8_t* data, std::size_t size);
  // Waits at most timeoutMs for one datagram (0: takes one that is there
  // already), the wait inside the receive itself: its size (at most capacity
  // bytes are stored, the rest is dropped), -1 when nothing came (or a signal
  // came), -2 on error, receivedPortUnreachable with the destination in from.
  long receiveFrom(std::uint8_t* buffer, std::size_t capacity, int timeoutMs, Ipv4Endpoint& from);
  void close();
  // For a wait over several sockets (platform/tcp_socket.h).
  std::intptr_t handle() const noexcept { return handle_; }

 private:
  std::intptr_t handle_ = -1;
  int receiveTimeoutMs_ = 0;  // the wait set on the socket for receives, 0 for none yet
  bool reportsHeld_ = false;  // the system may hold reports of earlier datagrams (Linux)
};

}  // namespace platform
