#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/udp_socket.h"
#include "platform/ipv4_address.inc"
#include "platform/posix/waiting_receive.h"
#include "platform/socket_calls.h"

namespace platform {

bool resolveIpv4(const std::string& host, std::uint32_t& address) {
  return detail::lookupIpv4(host, address);
}

namespace {

// An ICMP port unreachable, as the error queue holds it.
bool isPortUnreachable(const sock_extended_err& e) {
  return e.ee_origin == SO_EE_ORIGIN_ICMP && e.ee_type == ICMP_DEST_UNREACH && e.ee_code == ICMP_PORT_UNREACH;
}

// Takes one report of an earlier datagram from the socket's error queue:
// receivedPortUnreachable with the datagram's destination in `to`, -1 for a
// report of another kind, or nothing when the queue is empty.
std::optional<long> takeReport(int fd, Ipv4Endpoint& to) {
  sockaddr_in destination{};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(sock_extended_err) + sizeof(sockaddr_in))];
  // Room for a byte of the datagram the report is about: qemu-user reads no
  // report into a message without any.
  std::uint8_t first = 0;
  iovec payload{&first, 1};
  msghdr m{};
  m.msg_iov = &payload;
  m.msg_iovlen = 1;
  m.msg_name = &destination;
  m.msg_namelen = sizeof destination;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  detail::countSocketCall();
  if (::recvmsg(fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
    sock_extended_err e{};
    std::memcpy(&e, CMSG_DATA(c), sizeof e);
    if (!isPortUnreachable(e) || destination.sin_family != AF_INET) continue;
    to = Ipv4Endpoint{ntohl(destination.sin_addr.s_addr), ntohs(destination.sin_port)};
    return receivedPortUnreachable;
  }
  return -1;
}

}  // namespace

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
  // The system's reports of earlier datagrams (port unreachable), queued with their destinations.
  const int on = 1;
  detail::countSocketCall();
  ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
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

// A report of an earlier datagram fails the next send or receive once (and
// stays in the error queue): the send is made again, and the report is left
// for the next receive.
bool UdpSocket::sendTo(const Ipv4Endpoint& to, const std::uint8_t* data, std::size_t size) {
  if (handle_ < 0) return false;
  const sockaddr_in a = detail::toSockaddr(to);
  for (int attempt = 0; attempt < 2; ++attempt) {
    detail::countSocketCall();
    const ssize_t sent =
        ::sendto(static_cast<int>(handle_), data, size, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) return sent == static_cast<ssize_t>(size);
    reportsHeld_ = true;
  }
  return false;
}

long UdpSocket::receiveFrom(std::uint8_t* buffer, std::size_t capacity, int timeoutMs, Ipv4Endpoint& from) {
  if (handle_ < 0) return -2;
  const int fd = static_cast<int>(handle_);
  if (reportsHeld_) {
    // One report a call: one of another kind is dropped, and the datagrams still come.
    const auto report = takeReport(fd, from);
    reportsHeld_ = report.has_value();
    if (report == receivedPortUnreachable) return *report;
  }
  sockaddr_in a{};
  socklen_t size = sizeof a;
  // MSG_TRUNC: the datagram's real size, even when the buffer is smaller.
  const long got = detail::receiveWithin(fd, timeoutMs, receiveTimeoutMs_, [&](int flags) {
    size = sizeof a;
    return ::recvfrom(fd, buffer, capacity, MSG_TRUNC | flags, reinterpret_cast<sockaddr*>(&a), &size);
  });
  if (got == -2) {
    // A report of an earlier datagram fails the receive: what it says, and then any more held.
    const auto report = takeReport(fd, from);
    reportsHeld_ = report.has_value();
    return report.value_or(-2);
  }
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
  reportsHeld_ = false;
}

}  // namespace platform
