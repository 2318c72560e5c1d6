/*
 * Loopback FINS peers that a test drives step by step: the UDP peer drains waiting datagrams into
 * Requests and answers each at its sender. The TCP server accepts connections, answers their node
 * address request and queues FINS requests tagged with the connection index. Both build answers
 * through responseTo.
 */
#include "tests/clk/scripted_peers.h"

#include <string>

#include "fins/fins_tcp.h"
#include "wire/bytes.h"

namespace clktest {
namespace {

// Sent as client and server node in the answer to a connection's first node address request.
constexpr std::uint32_t clientNode = 42;
constexpr std::uint32_t serverNode = 7;

}  // namespace

// For text {1,1,0x82,0,100,0,0,128} and end code 0 this gives the two command bytes, two end code
// bytes and 128 copies of value, 260 bytes in all; a write or a nonzero end code gives only the
// four bytes.
Bytes responseTo(const Request& request, std::uint16_t value, std::uint16_t endCode) {
  const Bytes& text = request.text;
  Bytes response{text.size() > 0 ? text[0] : std::uint8_t{0}, text.size() > 1 ? text[1] : std::uint8_t{0}, 0, 0};
  wire::storeBE16(&response[2], endCode);
  const bool read = text.size() >= 8 && wire::loadBE16(text.data()) == 0x0101;
  for (std::uint16_t w = 0; read && endCode == 0 && w < wire::loadBE16(text.data() + 6); ++w) {
    response.push_back(static_cast<std::uint8_t>(value >> 8));
    response.push_back(static_cast<std::uint8_t>(value));
  }
  // The header is derived from the request's, so the addresses and SID follow the request.
  return fins::encodeFinsFrame(fins::responseHeaderFor(request.header), response);
}

ScriptedUdpPeer::ScriptedUdpPeer() {
  std::string why;
  socket_.bind("127.0.0.1", 0, why);
}

std::vector<Request> ScriptedUdpPeer::take() {
  std::vector<Request> got;
  std::uint8_t buffer[2048];
  platform::Ipv4Endpoint from;
  // Stops at the first negative return; frames that decodeFinsFrame rejects are dropped.
  for (long n; (n = socket_.receiveFrom(buffer, sizeof buffer, 0, from)) >= 0;) {
    std::span<const std::uint8_t> text;
    const auto header = fins::decodeFinsFrame(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), text);
    if (header) got.push_back(Request{*header, Bytes(text.begin(), text.end()), from, 0});
  }
  return got;
}

void ScriptedUdpPeer::answer(const Request& request, std::uint16_t value, std::uint16_t endCode) {
  sendTo(request.from, responseTo(request, value, endCode));
}

void ScriptedUdpPeer::sendTo(const platform::Ipv4Endpoint& to, const Bytes& datagram) {
  socket_.sendTo(to, datagram.data(), datagram.size());
}

ScriptedTcpServer::ScriptedTcpServer() {
  std::string why;
  listener_.listen("127.0.0.1", 0, why);
}

bool ScriptedTcpServer::step() {
  bool moved = false;
  for (;;) {
    platform::Ipv4Endpoint from;
    platform::TcpStream stream = listener_.accept(from);
    if (!stream.isOpen()) break;
    clients_.push_back(Client{std::move(stream), {}, false});
    moved = true;
  }
  // read is evaluated first so every client is read even once moved is already true.
  for (std::size_t k = 0; k < clients_.size(); ++k) moved = read(k) || moved;
  return moved;
}

bool ScriptedTcpServer::read(std::size_t k) {
  Client& c = clients_[k];
  // A closed connection keeps its slot, so the indices held in queued Requests stay valid.
  if (!c.stream.isOpen()) return false;
  std::uint8_t chunk[4096];
  bool moved = false;
  // Buffers all bytes that arrive now; a partial frame stays in c.in until a later step completes
  // it.
  for (long n; (n = c.stream.receiveSome(chunk, sizeof chunk)) > 0;) c.in.insert(c.in.end(), chunk, chunk + n);
  for (;;) {
    const fins::FrameDecode d = fins::decodeFinsTcpFrame(c.in);
    if (d.status != fins::FrameStatus::complete) return moved;
    const Bytes data(d.frame.data.begin(), d.frame.data.end());
    const std::uint32_t command = d.frame.command;
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    moved = true;
    // Only the first node address request is answered; repeats and unknown commands are consumed
    // with no effect.
    if (command == fins::tcpcommand::clientNodeAddress && !c.greeted) {
      sendRaw(k, fins::encodeServerNodeResponse(clientNode, serverNode, fins::tcperror::normal));
      c.greeted = true;
    } else if (command == fins::tcpcommand::finsFrame) {
      std::span<const std::uint8_t> text;
      const auto header = fins::decodeFinsFrame(data, text);
      if (header) requests_.push_back(Request{*header, Bytes(text.begin(), text.end()), {}, k});
    }
  }
}

std::vector<Request> ScriptedTcpServer::take() {
  std::vector<Request> got;
  got.swap(requests_);
  return got;
}

void ScriptedTcpServer::answer(const Request& request, std::uint16_t value, std::uint16_t endCode) {
  sendFins(request.connection, responseTo(request, value, endCode));
}

void ScriptedTcpServer::sendFins(std::size_t connection, const Bytes& finsFrame) {
  sendRaw(connection, fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, fins::tcperror::normal, finsFrame));
}

void ScriptedTcpServer::sendRaw(std::size_t connection, const Bytes& bytes) {
  clients_[connection].stream.sendSome(bytes.data(), bytes.size());
}

void ScriptedTcpServer::close(std::size_t connection) { clients_[connection].stream.close(); }

}  // namespace clktest
