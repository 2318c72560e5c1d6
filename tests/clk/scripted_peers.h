#pragma once
// FINS peers on loopback that the test moves itself, in its own thread, for
// sessions on a settable clock: what a peer sends is there at once, and each
// wait of the session gives the test a turn (SettableClock::onIdle) before the
// clock jumps. Nothing depends on how fast anything runs.

#include <cstdint>
#include <vector>

#include "fins/fins_header.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"

namespace clktest {

using Bytes = std::vector<std::uint8_t>;

// A FINS request as a peer received it.
struct Request {
  fins::FinsHeader header;
  Bytes text;
  platform::Ipv4Endpoint from;  // over UDP: where it came from
  std::size_t connection;  // over TCP: which connection of the server
};

// The response to a request: a read answered with every word holding value, a
// write with end code `endCode`.
Bytes responseTo(const Request& request, std::uint16_t value, std::uint16_t endCode = 0);

class ScriptedUdpPeer {
 public:
  ScriptedUdpPeer();
  std::uint16_t port() const { return socket_.localPort(); }
  // The requests that came since the last call, in order.
  std::vector<Request> take();
  void answer(const Request& request, std::uint16_t value, std::uint16_t endCode = 0);
  void sendTo(const platform::Ipv4Endpoint& to, const Bytes& datagram);

 private:
  platform::UdpSocket socket_;
};

class ScriptedTcpServer {
 public:
  ScriptedTcpServer();
  std::uint16_t port() const { return listener_.localPort(); }
  // Accepts the waiting connections, answers their node address requests
  // (client node 42) and collects their FINS requests; true when it did anything.
  bool step();
  // The FINS requests that came since the last call, in order.
  std::vector<Request> take();
  std::size_t connections() const { return clients_.size(); }
  void answer(const Request& request, std::uint16_t value, std::uint16_t endCode = 0);
  // Writes a FINS frame in a FINS/TCP frame, or raw bytes, on a connection.
  void sendFins(std::size_t connection, const Bytes& finsFrame);
  void sendRaw(std::size_t connection, const Bytes& bytes);
  void close(std::size_t connection);

 private:
  struct Client {
    platform::TcpStream stream;
    Bytes in;
    bool greeted = false;
  };
  bool read(std::size_t k);

  platform::TcpListener listener_;
  std::vector<Client> clients_;
  std::vector<Request> requests_;
};

}  // namespace clktest
