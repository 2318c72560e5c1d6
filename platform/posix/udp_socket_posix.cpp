#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/udp_socket.h"
#include "platform/ipv4_address.inc"
#include "platform/posix/waiting_receive.h"
#include "platform/socket_calls.h"

namespace platform {

bool resolveIpv4(const std::string& host, std::uint32_t& address) {
  return detail::lookupIpv4(host, address);
}

UdpSocket::~UdpSocket() { close(); }

bool UdpSocket::bind(const std::string& host, std::uint16_t port, std::string& error) {
  close();
  Ipv4Endpoint local{0, port};
  if (!host.empty() && !resolveIpv4(host, local.address)) {
    error = "cannot resolve " + host;
    return false;
  }
  detail::countSocketCall();
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const sockaddr_in a = detail::toSockaddr(local);
  detail::countSocketCall();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

std::uint16_t UdpSocket::localPort() const {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  detail::countSocketCall();
  if (handle_ < 0 || ::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  return ntohs(a.sin_port);
}

bool UdpSocket::sendTo(const Ipv4Endpoint& to, const std::uint8_t* data, std::size_t size) {
  if (handle_ < 0) return false;
  const sockaddr_in a = detail::toSockaddr(to);
  detail::countSocketCall();
  return ::sendto(static_cast<int>(handle_), data, size, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(size);
}

long UdpSocket::receiveFrom(std::uint8_t* buffer, std::size_t capacity, int timeoutMs, Ipv4Endpoint& from) {
  if (handle_ < 0) return -2;
  const int fd = static_cast<int>(handle_);
  sockaddr_in a{};
  socklen_t size = sizeof a;
  // MSG_TRUNC: the datagram's real size, even when the buffer is smaller.
  const long got = detail::receiveWithin(fd, timeoutMs, receiveTimeoutMs_, [&](int flags) {
    size = sizeof a;
    return ::recvfrom(fd, buffer, capacity, MSG_TRUNC | flags, reinterpret_cast<sockaddr*>(&a), &size);
  });
  if (got < 0) return got;
  from = Ipv4Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
  return got;
}

void UdpSocket::close() {
  if (handle_ >= 0) {
    detail::countSocketCall();
    ::close(static_cast<int>(handle_));
  }
  handle_ = -1;
  receiveTimeoutMs_ = 0;
}

}  // namespace platform
