#include "finsim/fins_tcp_service.h"

#include <algorithm>
#include <cstdio>

#include "fins/fins_header.h"
#include "fins/fins_tcp.h"
#include "wire/bytes.h"

namespace finsim {
namespace {

constexpr std::size_t acceptsPerTurn = 16;

}  // namespace

bool bindUdpAndTcp(const std::string& host, std::uint16_t port, platform::UdpSocket& udp,
                   platform::TcpListener& listener, std::string& error) {
  const auto failed = [&](const char* transport, std::uint16_t number, const std::string& why) {
    error = std::string("cannot bind ") + transport + " " + host + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  std::string why;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (!udp.bind(host, port, why)) return failed("UDP", port, why);
    if (listener.listen(host, udp.localPort(), why)) return true;
    if (port != 0) return failed("TCP", port, why);
  }
  return failed("TCP", udp.localPort(), why + " (no port number found free for both UDP and TCP)");
}

FinsTcpService::FinsTcpService(platform::TcpListener& listener, Handler handler, TcpServiceSettings settings)
    : listener_(listener), handler_(std::move(handler)), settings_(settings) {}

void FinsTcpService::addPollEntries(std::vector<platform::PollEntry>& entries) const {
  entries.push_back(platform::PollEntry{listener_.handle(), true, false});
  for (const Client& c : clients_) {
    const bool wantRead = !c.inputEnded && (c.closing || c.bytes.receivedSize() < settings_.maxQueuedInput);
    entries.push_back(platform::PollEntry{c.stream.handle(), wantRead, c.bytes.hasQueued()});
  }
}

std::uint64_t FinsTcpService::advance(std::span<const platform::PollEntry> entries) {
  std::uint64_t served = 0;
  // Every client gets its turn, ready or not: one may have frames left from its last turn.
  for (std::size_t k = 0; k < clients_.size() && k + 1 < entries.size(); ++k) {
    served += serve(clients_[k], entries[k + 1].readable);
  }
  std::erase_if(clients_, [](const Client& c) { return !c.stream.isOpen(); });
  if (!entries.empty() && entries[0].readable) acceptClients();
  return served;
}

bool FinsTcpService::hasFramesWaiting() const {
  return std::any_of(clients_.begin(), clients_.end(), [&](const Client& c) {
    return frameWaiting(c) && (c.broken || c.bytes.queuedSize() < settings_.maxQueuedOutput);
  });
}

std::size_t FinsTcpService::queuedBytes() const noexcept {
  std::size_t bytes = 0;
  for (const Client& c : clients_) bytes += c.bytes.receivedSize() + c.bytes.queuedSize();
  return bytes;
}

// A burst of connections is taken a few at a time, between the other work.
void FinsTcpService::acceptClients() {
  for (std::size_t k = 0; k < acceptsPerTurn; ++k) {
    Client client;
    client.stream = listener_.accept(client.peer);
    if (!client.stream.isOpen()) return;
    note(client, "connected");
    clients_.push_back(std::move(client));
    if (clients_.size() > settings_.maxClients) refuse(clients_.back(), fins::tcpcommand::serverNodeAddress,
                                                         fins::tcperror::allConnectionsInUse);
  }
}

// One turn of a client: what it sent, its next frames answered, what is due sent.
std::uint64_t FinsTcpService::serve(Client& client, bool readable) {
  if (readable) receive(client);
  const std::uint64_t served = answer(client);
  flush(client);
  if (finished(client)) {
    note(client, client.node != 0 ? "closed, node " + std::to_string(client.node) + " free again" : "closed");
    client.stream.close();
  }
  return served;
}

// Reads up to the bound on bytes read ahead. A refused client's bytes are read
// and dropped (as many a turn): closing on unread bytes would reset the
// connection and lose the error frame on its way out.
void FinsTcpService::receive(Client& client) {
  const std::size_t bound = settings_.maxQueuedInput;
  std::size_t budget = client.closing ? bound : bound - std::min(bound, client.bytes.receivedSize());
  std::uint8_t chunk[4096];
  while (budget > 0 && !client.inputEnded) {
    const std::size_t asked = std::min(budget, sizeof chunk);
    const long got = client.stream.receiveSome(chunk, asked);
    if (got == -1) return;
    if (got <= 0) {
      client.inputEnded = true;
      client.broken = got == -2;
      return;
    }
    budget -= static_cast<std::size_t>(got);
    if (!client.closing) client.bytes.received(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)));
    // Less than asked: all there was is read; what comes later the next wait tells.
    if (static_cast<std::size_t>(got) < asked) return;
  }
}

// Serves the client's next whole frames, at most framesPerTurn, and none while
// its answers wait to be taken.
std::uint64_t FinsTcpService::answer(Client& client) {
  std::uint64_t served = 0;
  for (std::size_t n = 0; n < settings_.framesPerTurn && frameWaiting(client); ++n) {
    if (!client.broken && client.bytes.queuedSize() >= settings_.maxQueuedOutput) break;
    const fins::FrameDecode d = client.bytes.nextFrame();
    if (d.status == fins::FrameStatus::malformed) {
      refuse(client, fins::tcpcommand::finsFrameError, fins::tcperror::notFinsHeader);
      break;
    }
    served += onFrame(client, d.frame.command, d.frame.data);
    client.bytes.take(d);  // d.frame.data points into the stream: taken only once served
  }
  if (client.broken) client.bytes.clearQueued();
  return served;
}

// A whole frame, or bytes that can be no frame, ready for the next turn.
bool FinsTcpService::frameWaiting(const Client& client) const {
  return !client.closing && client.bytes.nextFrame().status != fins::FrameStatus::incomplete;
}

// A client is closed once nothing more can come from it and all it is owed is sent:
// a refused one after its error frame, one that sent its last byte after the
// answers to every whole frame it sent, a broken one once its frames are carried out.
bool FinsTcpService::finished(const Client& client) const {
  if (client.broken) return !frameWaiting(client);
  if (client.bytes.hasQueued()) return false;
  return client.closing || (client.inputEnded && !frameWaiting(client));
}

std::uint64_t FinsTcpService::onFrame(Client& client, std::uint32_t command, std::span<const std::uint8_t> data) {
  if (client.node == 0) {
    if (command == fins::tcpcommand::clientNodeAddress) greet(client, data);
    else refuse(client, command, fins::tcperror::commandNotSupported);
    return 0;
  }
  if (command != fins::tcpcommand::finsFrame) {
    refuse(client, command, fins::tcperror::commandNotSupported);
    return 0;
  }
  const auto response = handler_(data);
  if (response) {
    client.bytes.queueFrame(fins::tcpcommand::finsFrame, fins::tcperror::normal, *response);
  }
  return 1;
}

// The node address exchange: the client's node and ours, or an error code and the end of the connection.
void FinsTcpService::greet(Client& client, std::span<const std::uint8_t> data) {
  const auto asked = fins::parseClientNodeRequest(fins::FinsTcpFrame{fins::tcpcommand::clientNodeAddress, 0, data});
  std::uint32_t error = fins::tcperror::normal;
  const std::uint32_t node = asked ? pickNode(*asked, error) : 0;
  if (!asked) error = fins::tcperror::dataTooLong;
  if (error != fins::tcperror::normal) {
    refuse(client, fins::tcpcommand::serverNodeAddress, error);
    return;
  }
  client.node = node;
  client.bytes.queueEncoded(fins::encodeServerNodeResponse(node, settings_.serverNode, fins::tcperror::normal));
  note(client, "node " + std::to_string(node) + (*asked == 0 ? " (automatic)" : ""));
}

// The node asked for, or for 0 the highest one free.
std::uint32_t FinsTcpService::pickNode(std::uint32_t asked, std::uint32_t& error) const {
  const auto taken = [&](std::uint32_t n) {
    return n == settings_.serverNode ||
           std::any_of(clients_.begin(), clients_.end(), [&](const Client& c) { return c.node == n; });
  };
  if (settings_.nodeInUse && (*settings_.nodeInUse == 0 || *settings_.nodeInUse == asked)) {
    error = fins::tcperror::nodeAlreadyConnected;
    return asked;
  }
  if (asked == 0) {
    for (std::uint32_t n = fins::highestNode; n >= fins::lowestNode; --n) {
      if (!taken(n)) return n;
    }
    error = fins::tcperror::noNodeAddressLeft;
    return 0;
  }
  if (asked > fins::highestNode) error = fins::tcperror::clientNodeOutOfRange;
  else if (asked == settings_.serverNode) error = fins::tcperror::sameNodeAsServer;
  else if (taken(asked)) error = fins::tcperror::nodeAlreadyConnected;
  return asked;
}

// Sends a frame with the error code, then closes the connection.
void FinsTcpService::refuse(Client& client, std::uint32_t command, std::uint32_t error) {
  client.bytes.queueFrame(command, error, {});
  client.closing = true;
  char code[8];
  std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(error));
  note(client, std::string("refused with FINS/TCP error ") + code);
  flush(client);
}

// Sends what the socket takes; a connection that takes nothing any more is broken.
void FinsTcpService::flush(Client& client) {
  if (client.broken || client.bytes.flush(client.stream) != fins::FlushResult::broken) return;
  client.broken = client.inputEnded = true;
  client.bytes.clearQueued();
}

void FinsTcpService::note(const Client& client, const std::string& what) const {
  if (!settings_.verbose) return;
  std::printf("tcp client %s: %s\n", platform::endpointText(client.peer).c_str(), what.c_str());
  std::fflush(stdout);
}

}  // namespace finsim
