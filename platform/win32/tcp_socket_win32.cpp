// Winsock's select, not WSAPoll: older Windows versions never report a failed
// connect through WSAPoll, select does (in the exception set).
#define FD_SETSIZE 256
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

#include "platform/tcp_socket.h"
#include "platform/ipv4_address.inc"
#include "platform/listen_address.inc"
#include "platform/socket_calls.h"
#include "platform/win32/winsock_start.h"

namespace platform {
namespace {

SOCKET socketOf(SocketHandle handle) { return static_cast<SOCKET>(handle); }

std::string winsockError(const char* what) { return std::string(what) + " failed with error " + std::to_string(::WSAGetLastError()); }

// Never blocks, and sends small frames at once.
void setStreamOptions(SOCKET s) {
  u_long nonBlocking = 1;
  ::ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking);
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

SOCKET openStreamSocket(std::string& error, int family = AF_INET) {
  if (!detail::startWinsock()) {
    error = "Winsock did not start";
    return INVALID_SOCKET;
  }
  const SOCKET s = ::socket(family, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    error = winsockError("socket");
    return INVALID_SOCKET;
  }
  setStreamOptions(s);
  return s;
}

bool wouldBlock() {
  const int e = ::WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINTR;
}

}  // namespace

int pollSockets(std::span<PollEntry> entries, int timeoutMs) {
  fd_set readSet, writeSet, failSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&failSet);
  u_int watched = 0;
  for (const PollEntry& e : entries) {
    if (e.socket == noSocket || watched >= FD_SETSIZE) continue;
    if (e.wantRead) FD_SET(socketOf(e.socket), &readSet);
    if (e.wantWrite) FD_SET(socketOf(e.socket), &writeSet);
    FD_SET(socketOf(e.socket), &failSet);
    ++watched;
  }
  if (watched == 0) {
    ::Sleep(static_cast<DWORD>(timeoutMs < 0 ? 0 : timeoutMs));
    return 0;
  }
  timeval wait{(timeoutMs < 0 ? 0 : timeoutMs) / 1000, ((timeoutMs < 0 ? 0 : timeoutMs) % 1000) * 1000};
  detail::countSocketCall();
  const int ready = ::select(0, &readSet, &writeSet, &failSet, &wait);
  if (ready < 0) return -1;
  for (PollEntry& e : entries) {
    const bool failed = e.socket != noSocket && FD_ISSET(socketOf(e.socket), &failSet);
    e.readable = e.wantRead && e.socket != noSocket && (FD_ISSET(socketOf(e.socket), &readSet) || failed);
    e.writable = e.wantWrite && e.socket != noSocket && (FD_ISSET(socketOf(e.socket), &writeSet) || failed);
  }
  return ready;
}

bool TcpStream::startConnect(const Ipv4Endpoint& to, std::string& error) {
  close();
  refused_ = false;
  const SOCKET s = openStreamSocket(error);
  if (s == INVALID_SOCKET) return false;
  const sockaddr_in a = detail::toSockaddr(to);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) {
    refused_ = ::WSAGetLastError() == WSAECONNREFUSED;
    error = winsockError("connect");
    ::closesocket(s);
    return false;
  }
  handle_ = static_cast<SocketHandle>(s);
  return true;
}

bool TcpStream::connectResult(std::string& error) {
  int problem = 0;
  int size = sizeof problem;
  if (handle_ == noSocket ||
      ::getsockopt(socketOf(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&problem), &size) != 0) {
    problem = ::WSAGetLastError();
  }
  if (problem == 0) return true;
  error = "connect failed with error " + std::to_string(problem);
  refused_ = problem == WSAECONNREFUSED;
  return false;
}

long TcpStream::sendSome(const std::uint8_t* data, std::size_t size) {
  if (handle_ == noSocket) return -1;
  detail::countSocketCall();
  const int sent = ::send(socketOf(handle_), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
  if (sent >= 0) return sent;
  return wouldBlock() ? 0 : -1;
}

long TcpStream::receiveSome(std::uint8_t* buffer, std::size_t capacity) {
  if (handle_ == noSocket) return -2;
  detail::countSocketCall();
  const int got = ::recv(socketOf(handle_), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
  if (got >= 0) return got;
  return wouldBlock() ? -1 : -2;
}

// Winsock's sockets stay non-blocking: the wait is a select before the receive.
long TcpStream::receiveWaiting(std::uint8_t* buffer, std::size_t capacity, int timeoutMs) {
  if (timeoutMs > 0 && handle_ != noSocket) {
    PollEntry entry{handle_, true, false};
    pollSockets(std::span<PollEntry>(&entry, 1), timeoutMs);
  }
  return receiveSome(buffer, capacity);
}

void TcpStream::shutdownSend() {
  if (handle_ != noSocket) ::shutdown(socketOf(handle_), SD_SEND);
}

void TcpStream::close() {
  if (handle_ != noSocket) ::closesocket(socketOf(handle_));
  handle_ = noSocket;
}

bool TcpListener::listen(const std::string& host, std::uint16_t port, std::string& error) {
  close();
  if (!detail::startWinsock()) {
    error = "Winsock did not start";
    return false;
  }
  detail::ListenAddress local;
  if (!detail::listenAddressOf(host, port, local)) {
    error = "cannot resolve " + host;
    return false;
  }
  const SOCKET s = openStreamSocket(error, local.family);
  if (s == INVALID_SOCKET) return false;
  if (local.family == AF_INET6) {
    // Winsock's IPv6 listener takes IPv6 alone unless told otherwise; Linux's takes
    // IPv4 too, so that "::" is every address on both.
    const DWORD v6Only = 0;
    ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6Only), sizeof v6Only);
  }
  if (::bind(s, reinterpret_cast<const sockaddr*>(&local.address), local.size) != 0 || ::listen(s, 16) != 0) {
    const int e = ::WSAGetLastError();
    error = "bind or listen failed with error " + std::to_string(e) + detail::bindErrorMeaning(e);
    ::closesocket(s);
    return false;
  }
  handle_ = static_cast<SocketHandle>(s);
  return true;
}

std::uint16_t TcpListener::localPort() const {
  sockaddr_storage a{};
  int size = sizeof a;
  if (handle_ == noSocket || ::getsockname(socketOf(handle_), reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  return detail::portOf(a);
}

TcpStream TcpListener::accept(Ipv4Endpoint& from) {
  TcpStream stream;
  sockaddr_storage a{};
  int size = sizeof a;
  const SOCKET s = handle_ == noSocket ? INVALID_SOCKET
                                       : ::accept(socketOf(handle_), reinterpret_cast<sockaddr*>(&a), &size);
  if (s == INVALID_SOCKET) return stream;
  setStreamOptions(s);
  from = detail::peerOf(a);
  stream.handle_ = static_cast<SocketHandle>(s);
  return stream;
}

void TcpListener::close() {
  if (handle_ != noSocket) ::closesocket(socketOf(handle_));
  handle_ = noSocket;
}

}  // namespace platform
