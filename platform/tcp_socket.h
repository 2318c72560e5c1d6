#pragma once
// TCP over IPv4 for the FINS/TCP bridge and the finsim server, and one wait
// over several sockets. Every call returns at once; only pollSockets and
// receiveWaiting wait.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/ipv4_endpoint.h"

namespace platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle noSocket = -1;

// One socket to wait for, what to wait for, and (out) what it is ready for.
struct PollEntry {
  SocketHandle socket = noSocket;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;  // data, a close by the peer, or an error to collect
  bool writable = false;  // room to send, or a connect that finished (well or not)
};

// Waits at most timeoutMs until one of the entries is ready as asked; entries
// with noSocket are skipped. The number ready, 0 when none, -1 on error.
int pollSockets(std::span<PollEntry> entries, int timeoutMs);

class TcpStream {
 public:
  TcpStream() = default;
  ~TcpStream();
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Starts connecting to `to`, without waiting; false with error when it failed at once.
  bool startConnect(const Ipv4Endpoint& to, std::string& error);
  // Once the socket is writable after startConnect: whether the connection stands.
  bool connectResult(std::string& error);
  // Whether the latest connect failed because the peer refused it: nothing
  // listens at that address and port.
  bool connectRefused() const noexcept { return refused_; }
  // Sends what the socket takes without waiting: that many bytes (0 when it
  // takes none now), or -1 when the connection is broken.
  long sendSome(const std::uint8_t* data, std::size_t size);
  // Tells the peer that nothing more will be sent (its reads end), while
  // what it still sends can be read.
  void shutdownSend();
  // Reads what is there without waiting: the bytes read, 0 when the peer
  // closed, -1 when nothing is there, -2 when the connection is broken.
  long receiveSome(std::uint8_t* buffer, std::size_t capacity);
  // The same, waiting at most timeoutMs for bytes inside the receive itself
  // (no wait for readiness first); -1 also when a signal came.
  long receiveWaiting(std::uint8_t* buffer, std::size_t capacity, int timeoutMs);

  bool isOpen() const noexcept { return handle_ != noSocket; }
  SocketHandle handle() const noexcept { return handle_; }
  void close();

 private:
  friend class TcpListener;
  SocketHandle handle_ = noSocket;
  bool waitsInReceive_ = false;  // the socket blocks in a receive without MSG_DONTWAIT
  int receiveTimeoutMs_ = 0;     // the wait set on the socket for receives, 0 for none yet
  bool refused_ = false;
};

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on host:port (port 0: any free port); host an IPv4 address or
  // name, or an IPv6 literal ("::", "::1"); false with error.
  bool listen(const std::string& host, std::uint16_t port, std::string& error);
  std::uint16_t localPort() const;
  // A connection that is waiting, without waiting for one; an unopened stream
  // when none. from: the peer (address 0 for an IPv6 peer).
  TcpStream accept(Ipv4Endpoint& from);

  SocketHandle handle() const noexcept { return handle_; }
  void close();

 private:
  SocketHandle handle_ = noSocket;
};

}  // namespace platform
