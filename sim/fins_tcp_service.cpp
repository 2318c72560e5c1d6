/*
 * Serves FINS/TCP clients from a listening socket inside the caller's poll loop. addPollEntries
 * lists the listener first and then each client in clients_ order, and advance relies on that
 * order, because it pairs entries[k + 1] with clients_[k]. A client must first ask for a node
 * address (greet, pickNode); after that, each FINS frame goes to handler_, and any response is
 * framed and queued in the client's out buffer. Errors go through refuse, which queues an error
 * frame, marks the client closing, and leaves advance to drop the client once that frame has gone.
 * Incoming bytes collect in the client's in buffer until a whole frame has arrived.
 */
#include "sim/fins_tcp_service.h"

#include <algorithm>
#include <cstdio>

#include "common/bytes.h"
#include "common/fins_tcp.h"

namespace sim {
namespace {

// Highest node a client can hold; pickNode hands out automatic nodes from here downward.
constexpr std::uint32_t highestNode = 254;

std::string addressText(const platform::UdpPeer& p) {
  return std::to_string(p.address >> 24) + "." + std::to_string((p.address >> 16) & 0xFF) + "." +
         std::to_string((p.address >> 8) & 0xFF) + "." + std::to_string(p.address & 0xFF) + ":" + std::to_string(p.port);
}

}  // namespace

// Puts UDP and TCP on one port. With port 0, UDP gets a free port and TCP is tried on that same
// port; if the listen fails, UDP is bound again, for up to 20 tries. With a fixed port, a failed
// listen ends the function at once.
bool bindUdpAndTcp(const std::string& host, std::uint16_t port, platform::UdpSocket& udp,
                   platform::TcpListener& listener, std::string& error) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (!udp.bind(host, port, error)) return false;
    if (listener.listen(host, udp.localPort(), error)) return true;
    if (port != 0) return false;
  }
  return false;
}

FinsTcpService::FinsTcpService(platform::TcpListener& listener, Handler handler, TcpServiceSettings settings)
    : listener_(listener), handler_(std::move(handler)), settings_(settings) {}

void FinsTcpService::addPollEntries(std::vector<platform::PollEntry>& entries) const {
  // Entry 0 is always the listener, polled for reading only; advance reads it from that position.
  entries.push_back(platform::PollEntry{listener_.handle(), true, false});
  // Writable interest is asked for only while output is queued, so poll does not keep reporting a
  // writable socket with nothing to send.
  for (const Client& c : clients_) entries.push_back(platform::PollEntry{c.stream.handle(), true, !c.out.empty()});
}

std::uint64_t FinsTcpService::advance(std::span<const platform::PollEntry> entries) {
  std::uint64_t served = 0;
  // The bound on entries.size() keeps a shorter entry list from being read past its end; the erase
  // below waits until the loop is done, so indices still match.
  for (std::size_t k = 0; k < clients_.size() && k + 1 < entries.size(); ++k) {
    if (entries[k + 1].readable || entries[k + 1].writable) served += serve(clients_[k]);
  }
  // Erasing closes: a refused client goes once it has its error frame.
  std::erase_if(clients_, [](const Client& c) { return !c.stream.isOpen() || (c.closing && c.out.empty()); });
  // Accepting comes last, so new clients have no entry in this round and are first served on the
  // next one.
  if (!entries.empty() && entries[0].readable) acceptClients();
  return served;
}

void FinsTcpService::acceptClients() {
  for (;;) {
    Client client;
    // The loop ends when accept gives back a stream that is not open.
    client.stream = listener_.accept(client.peer);
    if (!client.stream.isOpen()) return;
    note(client, "connected");
    clients_.push_back(std::move(client));
    // The client is added before the check so that it still gets an answer: the one past
    // maxClients is refused with all-connections-in-use and dropped once that frame is sent.
    if (clients_.size() > settings_.maxClients) refuse(clients_.back(), fins::tcpcommand::serverNodeAddress,
                                                         fins::tcperror::allConnectionsInUse);
  }
}

// Reads what the client sent, answers every whole frame, and sends what is due.
std::uint64_t FinsTcpService::serve(Client& client) {
  std::uint64_t served = 0;
  std::uint8_t chunk[4096];
  long got = -1;
  // A refused client's bytes are read and dropped: closing on unread bytes
  // would reset the connection and lose the error frame on its way out.
  while ((got = client.stream.receiveSome(chunk, sizeof chunk)) > 0) {
    if (!client.closing) client.in.insert(client.in.end(), chunk, chunk + got);
  }
  for (;;) {
    const fins::FrameDecode d = fins::decodeFinsTcpFrame(client.in);
    // Once closing is set, whole frames still left in in are not answered.
    if (d.status == fins::FrameStatus::incomplete || client.closing) break;
    if (d.status == fins::FrameStatus::malformed) {
      refuse(client, fins::tcpcommand::finsFrameError, fins::tcperror::notFinsHeader);
      break;
    }
    // The data and command are copied out before client.in is erased from, so they don't depend on
    // the buffer that the erase shifts.
    const std::vector<std::uint8_t> data(d.frame.data.begin(), d.frame.data.end());
    const std::uint32_t command = d.frame.command;
    client.in.erase(client.in.begin(), client.in.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    served += onFrame(client, command, data);
  }
  const bool gone = got == 0 || got == -2;
  // A failed send, a vanished peer, or a refused client whose error frame is fully sent all close
  // the stream; advance then erases the client, and its node is no longer counted as taken.
  if (!flush(client) || gone || (client.closing && client.out.empty())) {
    note(client, client.node != 0 ? "closed, node " + std::to_string(client.node) + " free again" : "closed");
    client.stream.close();
  }
  return served;
}

std::uint64_t FinsTcpService::onFrame(Client& client, std::uint32_t command, std::span<const std::uint8_t> data) {
  // Node 0 means the node address exchange hasn't happened yet; only clientNodeAddress is accepted
  // until then.
  if (client.node == 0) {
    if (command == fins::tcpcommand::clientNodeAddress) greet(client, data);
    else refuse(client, command, fins::tcperror::commandNotSupported);
    return 0;
  }
  if (command != fins::tcpcommand::finsFrame) {
    refuse(client, command, fins::tcperror::commandNotSupported);
    return 0;
  }
  // Once a client has its node, every FINS frame goes to handler_ and counts as served, even when
  // no response comes back.
  const auto response = handler_(data);
  if (response) {
    const auto frame = fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, fins::tcperror::normal, *response);
    client.out.insert(client.out.end(), frame.begin(), frame.end());
  }
  return 1;
}

// The node address exchange: the client's node and ours, or an error code and the end of the connection.
void FinsTcpService::greet(Client& client, std::span<const std::uint8_t> data) {
  // The parser takes a whole frame, so one is rebuilt from the data with error code 0.
  const auto asked = fins::parseClientNodeRequest(fins::FinsTcpFrame{fins::tcpcommand::clientNodeAddress, 0, data});
  std::uint32_t error = fins::tcperror::normal;
  const std::uint32_t node = asked ? pickNode(*asked, error) : 0;
  // A request that doesn't parse is refused with dataTooLong, even when pickNode was not called.
  if (!asked) error = fins::tcperror::dataTooLong;
  if (error != fins::tcperror::normal) {
    refuse(client, fins::tcpcommand::serverNodeAddress, error);
    return;
  }
  client.node = node;
  const auto frame = fins::encodeServerNodeResponse(node, settings_.serverNode, fins::tcperror::normal);
  client.out.insert(client.out.end(), frame.begin(), frame.end());
  // Reached only when the request parsed, so asked holds a value here.
  note(client, "node " + std::to_string(node) + (*asked == 0 ? " (automatic)" : ""));
}

// The node asked for, or for 0 the highest one free.
std::uint32_t FinsTcpService::pickNode(std::uint32_t asked, std::uint32_t& error) const {
  // The server's own node counts as taken, as does the node of every client still in clients_,
  // including one that is closing but not yet erased.
  const auto taken = [&](std::uint32_t n) {
    return n == settings_.serverNode ||
           std::any_of(clients_.begin(), clients_.end(), [&](const Client& c) { return c.node == n; });
  };
  if (asked == 0) {
    // Automatic choice: with serverNode 254 and no clients, n = 254 is taken and 253 is given. The
    // n >= 1 bound ends the loop before the unsigned n wraps below 0.
    for (std::uint32_t n = highestNode; n >= 1; --n) {
      if (!taken(n)) return n;
    }
    error = fins::tcperror::noNodeAddressLeft;
    return 0;
  }
  if (asked > highestNode) error = fins::tcperror::clientNodeOutOfRange;
  else if (asked == settings_.serverNode) error = fins::tcperror::sameNodeAsServer;
  else if (taken(asked)) error = fins::tcperror::nodeAlreadyConnected;
  // The asked node is returned even when error was set; greet looks at error and refuses without
  // using the node.
  return asked;
}

// Sends a frame with the error code, then closes the connection.
void FinsTcpService::refuse(Client& client, std::uint32_t command, std::uint32_t error) {
  const auto frame = fins::encodeFinsTcpFrame(command, error, {});
  client.out.insert(client.out.end(), frame.begin(), frame.end());
  // closing makes serve drop further input and advance erase the client once out is empty.
  client.closing = true;
  char code[8];
  // Two hex digits, for example error 3 prints "03".
  std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(error));
  note(client, std::string("refused with FINS/TCP error ") + code);
  // Sending at once lets the error frame leave before the connection is closed.
  flush(client);
}

bool FinsTcpService::flush(Client& client) {
  while (!client.out.empty()) {
    const long sent = client.stream.sendSome(client.out.data(), client.out.size());
    // A negative result is a failure, and serve then closes the client. A result of 0 means the
    // socket takes no more for now, so the rest waits for a later writable poll.
    if (sent < 0) return false;
    if (sent == 0) break;
    // A partial send removes only the bytes that went out; the rest stays in order.
    client.out.erase(client.out.begin(), client.out.begin() + sent);
  }
  return true;
}

void FinsTcpService::note(const Client& client, const std::string& what) const {
  if (!settings_.verbose) return;
  std::printf("tcp client %s: %s\n", addressText(client.peer).c_str(), what.c_str());
  std::fflush(stdout);
}

}  // namespace sim
