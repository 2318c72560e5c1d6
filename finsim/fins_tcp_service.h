#pragma once
// finsim's FINS/TCP side: a listener beside the UDP socket, on the same port
// number, serving several clients at once. Each connection starts with the node
// address exchange (a fixed node, or 0 for one the server picks), then carries
// FINS frames inside FINS/TCP frames; the requests go through the same request
// handling as the datagrams. A client that goes is closed and its node freed.
//
// No client can hold up the others or grow finsim without end: in one round of
// the wait each client has at most framesPerTurn of its requests served; at
// most maxQueuedInput bytes are read ahead of what is served; and while
// maxQueuedOutput bytes of answers wait for it to take them, none of its
// requests is served and nothing more is read from it, so that TCP holds its
// further sends back. Its requests are served again as soon as it reads.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fins/fins_tcp_stream.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"

namespace finsim {

struct TcpServiceSettings {
  std::uint32_t serverNode = 1;  // our own FINS node, told to every client
  std::size_t maxClients = 16;
  bool verbose = false;          // one line per client that comes or goes
  // The bounds on one client (see above).
  std::size_t framesPerTurn = 64;
  std::size_t maxQueuedInput = 64 * 1024;
  std::size_t maxQueuedOutput = 64 * 1024;
  // A fault to show: the node address exchange refused with error 21 (node in
  // use) for a client asking for this node, or for every client when 0.
  std::optional<std::uint32_t> nodeInUse;
};

// The UDP socket and the TCP listener on one port number (with port 0, the
// first free number both can have); false with error.
bool bindUdpAndTcp(const std::string& host, std::uint16_t port, platform::UdpSocket& udp,
                   platform::TcpListener& listener, std::string& error);

class FinsTcpService {
 public:
  // A FINS request datagram in, the response datagram (or nothing) out.
  using Handler = std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)>;

  FinsTcpService(platform::TcpListener& listener, Handler handler, TcpServiceSettings settings);

  // The sockets to wait for: the listener, then every client.
  void addPollEntries(std::vector<platform::PollEntry>& entries) const;
  // After the wait, with this service's entries (as added): accepts, reads,
  // answers, writes, each client within its bounds. The number of FINS
  // requests served.
  std::uint64_t advance(std::span<const platform::PollEntry> entries);
  // Whether a client has a frame read and ready to serve: the next wait
  // should then not wait.
  bool hasFramesWaiting() const;

  std::size_t clientCount() const noexcept { return clients_.size(); }
  // The bytes read and not yet served plus the answers not yet sent, over all clients.
  std::size_t queuedBytes() const noexcept;

 private:
  struct Client {
    platform::TcpStream stream;
    platform::Ipv4Endpoint peer;
    fins::FinsTcpStream bytes;  // requests read and not yet served, answers not yet sent
    std::uint32_t node = 0;     // 0 until the node address exchange
    bool closing = false;       // refused: close once out is sent
    bool inputEnded = false;    // the client sent its last byte: serve what was read, then close
    bool broken = false;        // nothing can be sent any more: answers are dropped
  };

  void acceptClients();
  std::uint64_t serve(Client& client, bool readable);
  void receive(Client& client);
  std::uint64_t answer(Client& client);
  bool frameWaiting(const Client& client) const;
  bool finished(const Client& client) const;
  std::uint64_t onFrame(Client& client, std::uint32_t command, std::span<const std::uint8_t> data);
  void greet(Client& client, std::span<const std::uint8_t> data);
  std::uint32_t pickNode(std::uint32_t asked, std::uint32_t& error) const;
  void refuse(Client& client, std::uint32_t command, std::uint32_t error);
  void flush(Client& client);
  void note(const Client& client, const std::string& what) const;

  platform::TcpListener& listener_;
  Handler handler_;
  TcpServiceSettings settings_;
  std::vector<Client> clients_;
};

}  // namespace finsim
