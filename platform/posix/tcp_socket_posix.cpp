#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/tcp_socket.h"
#include "platform/ipv4_address.inc"
#include "platform/listen_address.inc"
#include "platform/posix/waiting_receive.h"
#include "platform/socket_calls.h"

namespace platform {
namespace {

int fdOf(SocketHandle handle) { return static_cast<int>(handle); }

// Sets or clears O_NONBLOCK. Sends and receives say MSG_DONTWAIT anyway; only
// a connect and an accept go by it, and receiveWaiting needs it cleared.
void setNonBlocking(int fd, bool on) {
  detail::countSocketCall();
  const int flags = ::fcntl(fd, F_GETFL, 0);
  detail::countSocketCall();
  ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// A TCP socket that never blocks, sends small frames at once, and never raises SIGPIPE.
int openStreamSocket(std::string& error, int family = AF_INET) {
  detail::countSocketCall();
  const int fd = ::socket(family, SOCK_STREAM, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  setNonBlocking(fd, true);
  return fd;
}

void sendAtOnce(int fd) {
  const int on = 1;
  detail::countSocketCall();
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void closeSocket(int fd) {
  detail::countSocketCall();
  ::close(fd);
}

}  // namespace

int pollSockets(std::span<PollEntry> entries, int timeoutMs) {
  // A wait over a few sockets allocates nothing.
  pollfd few[32];
  std::vector<pollfd> many(entries.size() > std::size(few) ? entries.size() : 0);
  pollfd* fds = many.empty() ? few : many.data();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const PollEntry& e = entries[k];
    const short events = static_cast<short>((e.wantRead ? POLLIN : 0) | (e.wantWrite ? POLLOUT : 0));
    fds[k] = pollfd{e.socket == noSocket ? -1 : fdOf(e.socket), events, 0};
  }
  detail::countSocketCall();
  const int ready = ::poll(fds, entries.size(), timeoutMs < 0 ? 0 : timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const short got = fds[k].revents;
    const bool trouble = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    entries[k].readable = entries[k].wantRead && ((got & POLLIN) != 0 || trouble);
    entries[k].writable = entries[k].wantWrite && ((got & POLLOUT) != 0 || trouble);
  }
  return ready;
}

bool TcpStream::startConnect(const Ipv4Endpoint& to, std::string& error) {
  close();
  refused_ = false;
  const int fd = openStreamSocket(error);
  if (fd < 0) return false;
  sendAtOnce(fd);
  const sockaddr_in a = detail::toSockaddr(to);
  detail::countSocketCall();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    refused_ = errno == ECONNREFUSED;
    error = std::strerror(errno);
    closeSocket(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

bool TcpStream::connectResult(std::string& error) {
  int problem = 0;
  socklen_t size = sizeof problem;
  detail::countSocketCall();
  if (handle_ == noSocket || ::getsockopt(fdOf(handle_), SOL_SOCKET, SO_ERROR, &problem, &size) != 0) {
    problem = errno;
  }
  if (problem == 0) return true;
  error = std::strerror(problem);
  refused_ = problem == ECONNREFUSED;
  return false;
}

long TcpStream::sendSome(const std::uint8_t* data, std::size_t size) {
  if (handle_ == noSocket) return -1;
  detail::countSocketCall();
  const ssize_t sent = ::send(fdOf(handle_), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent >= 0) return static_cast<long>(sent);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

long TcpStream::receiveSome(std::uint8_t* buffer, std::size_t capacity) {
  return receiveWaiting(buffer, capacity, 0);
}

long TcpStream::receiveWaiting(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) {
  if (handle_ == noSocket) return -2;
  const int fd = fdOf(handle_);
  if (timeoutMs > 0 && !waitsInReceive_) {
    setNonBlocking(fd, false);  // once a connection: its receive timeout is the wait from here on
    waitsInReceive_ = true;
  }
  return detail::receiveWithin(fd, timeoutMs, receiveTimeoutMs_,
                               [&](int flags) { return ::recv(fd, buffer, capacity, flags); });
}

void TcpStream::shutdownSend() {
  if (handle_ == noSocket) return;
  detail::countSocketCall();
  ::shutdown(fdOf(handle_), SHUT_WR);
}

void TcpStream::close() {
  if (handle_ != noSocket) closeSocket(fdOf(handle_));
  handle_ = noSocket;
  waitsInReceive_ = false;
  receiveTimeoutMs_ = 0;
}

bool TcpListener::listen(const std::string& host, std::uint16_t port, std::string& error) {
  close();
  detail::ListenAddress local;
  if (!detail::listenAddressOf(host, port, local)) {
    error = "cannot resolve " + host;
    return false;
  }
  const int fd = openStreamSocket(error, local.family);
  if (fd < 0) return false;
  const int on = 1;
  detail::countSocketCall();
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  detail::countSocketCall();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local.address), static_cast<socklen_t>(local.size)) != 0 ||
      ::listen(fd, 16) != 0) {
    error = std::strerror(errno);
    closeSocket(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

std::uint16_t TcpListener::localPort() const {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  detail::countSocketCall();
  if (handle_ == noSocket || ::getsockname(fdOf(handle_), reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  return detail::portOf(a);
}

TcpStream TcpListener::accept(Ipv4Endpoint& from) {
  TcpStream stream;
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  detail::countSocketCall();
  const int fd = handle_ == noSocket ? -1 : ::accept(fdOf(handle_), reinterpret_cast<sockaddr*>(&a), &size);
  if (fd < 0) return stream;
  setNonBlocking(fd, true);
  sendAtOnce(fd);
  from = detail::peerOf(a);
  stream.handle_ = fd;
  return stream;
}

void TcpListener::close() {
  if (handle_ != noSocket) closeSocket(fdOf(handle_));
  handle_ = noSocket;
}

}  // namespace platform
