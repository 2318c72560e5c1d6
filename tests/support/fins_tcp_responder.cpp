/*
 * Runs a FINS/TCP server on its own thread. Each serve round sends due answers, polls the listener
 * and clients for up to 5 ms, accepts new clients, and reads the readable ones. readClient splits
 * the buffered bytes into frames. onFrame handles the node address exchange and accepts FINS
 * requests only once the client is greeted. Answers wait in due_ under the client's index. Clients
 * are closed but never removed, so those indices stay valid. seen_ is shared with the test under
 * mutex_; requests_ is used only by the thread.
 */
#include "tests/support/fins_tcp_responder.h"

#include <algorithm>
#include <string>

#include "fins/fins_header.h"
#include "fins/fins_tcp.h"
#include "wire/bytes.h"

namespace testsupport {

FinsTcpResponder::FinsTcpResponder(Options options) : options_(std::move(options)) {
  std::string why;
  // Port 0 picks a free port; port_ stays 0 if listening fails.
  if (listener_.listen("127.0.0.1", 0, why)) port_ = listener_.localPort();
  thread_ = std::thread([this] { serve(); });
}

FinsTcpResponder::~FinsTcpResponder() {
  stop_ = true;
  thread_.join();
}

FinsTcpResponder::Seen FinsTcpResponder::seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

void FinsTcpResponder::serve() {
  while (!stop_) {
    sendDue();
    std::vector<platform::PollEntry> entries{platform::PollEntry{listener_.handle(), true, false}};
    // Entry 0 is the listener, and entry k + 1 belongs to clients_[k].
    for (const Client& c : clients_) entries.push_back(platform::PollEntry{c.stream.handle(), c.stream.isOpen(), false});
    // With the 5 ms poll timeout, due answers and stop_ are checked at least that often.
    if (platform::pollSockets(entries, 5) <= 0) continue;
    if (entries[0].readable) acceptClients();
    // The bound uses entries, not clients_, because clients accepted this round were not polled.
    for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
      if (entries[k + 1].readable && !readClient(k)) clients_[k].stream.close();
    }
  }
}

void FinsTcpResponder::sendDue() {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = due_.begin(); it != due_.end();) {
    if ((it->held ? it->latest : it->at) > now) {
      ++it;
      continue;
    }
    send(*it);
    it = due_.erase(it);
  }
}

void FinsTcpResponder::send(const Due& due) {
  // Without byteByByte the whole frame goes in one call; with it, a 30-byte frame takes about 30
  // sends and 30 ms.
  const std::size_t step = options_.byteByByte ? 1 : due.bytes.size();
  for (std::size_t at = 0; at < due.bytes.size(); at += step) {
    // Loopback takes a few bytes at once; the pause makes each its own segment.
    clients_[due.client].stream.sendSome(due.bytes.data() + at, std::min(step, due.bytes.size() - at));
    if (options_.byteByByte) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A held answer (FINS/TCP header, then the FINS header) names the request's
// destination as its source and carries its SID.
void FinsTcpResponder::springHeld(std::size_t k, const std::vector<std::uint8_t>& request) {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = due_.begin(); it != due_.end();) {
    // Skips the FINS/TCP header to reach the FINS header. The request passed in is the bare FINS
    // frame, and client == k confines matches to the same connection.
    const std::uint8_t* late = it->bytes.data() + fins::finsTcpHeaderLength;
    if (!it->held || it->at > now || it->client != k || late[9] != request[9] ||
        !std::equal(late + 6, late + 9, request.begin() + 3)) {
      ++it;
      continue;
    }
    send(*it);
    it = due_.erase(it);
  }
}

void FinsTcpResponder::acceptClients() {
  // Accepts until no connection is pending.
  for (;;) {
    platform::Ipv4Endpoint from;
    platform::TcpStream stream = listener_.accept(from);
    if (!stream.isOpen()) return;
    // Not greeted yet, so FINS frames from this client are ignored until the exchange succeeds.
    clients_.push_back(Client{std::move(stream), {}, false});
    std::lock_guard<std::mutex> lock(mutex_);
    ++seen_.connections;
  }
}

bool FinsTcpResponder::readClient(std::size_t k) {
  std::uint8_t chunk[4096];
  const long got = clients_[k].stream.receiveSome(chunk, sizeof chunk);
  // -1 keeps the connection with nothing read; 0 and other negatives make serve close it.
  if (got == -1) return true;
  if (got <= 0) return false;
  clients_[k].in.insert(clients_[k].in.end(), chunk, chunk + got);
  // A single chunk may hold several frames; an incomplete one stays buffered for the next read.
  for (;;) {
    const fins::FrameDecode d = fins::decodeFinsTcpFrame(clients_[k].in);
    if (d.status == fins::FrameStatus::malformed) return false;
    if (d.status == fins::FrameStatus::incomplete) return true;
    // Data and command are copied out before the erase, so the handler does not depend on the
    // decode result once the buffer shifts.
    const std::vector<std::uint8_t> data(d.frame.data.begin(), d.frame.data.end());
    const std::uint32_t command = d.frame.command;
    clients_[k].in.erase(clients_[k].in.begin(), clients_[k].in.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    if (!onFrame(k, command, data)) return false;
  }
}

bool FinsTcpResponder::onFrame(std::size_t k, std::uint32_t command, const std::vector<std::uint8_t>& data) {
  // A node address request must carry exactly 4 bytes; other sizes fall through and are ignored.
  if (command == fins::tcpcommand::clientNodeAddress && data.size() == 4) {
    const std::uint32_t asked = wire::loadBE32(data.data());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.askedNodes.push_back(asked);
    }
    // The request is recorded but never answered, so greeted stays false.
    if (options_.silentHandshake) return true;
    // An asked node of 0 gets assignNode (42 by default); any other value is echoed back.
    const std::uint32_t client = asked == 0 ? options_.assignNode : asked;
    sendTo(k, fins::encodeServerNodeResponse(client, options_.serverNode, options_.handshakeError));
    clients_[k].greeted = options_.handshakeError == 0;
    // With a non-zero handshakeError, returning false closes the connection. sendTo has already
    // sent the response, so the client sees it first.
    return clients_[k].greeted;
  }
  // FINS frames before a successful exchange are dropped without closing the connection.
  if (command == fins::tcpcommand::finsFrame && clients_[k].greeted) return onFinsRequest(k, data);
  return true;
}

bool FinsTcpResponder::onFinsRequest(std::size_t k, const std::vector<std::uint8_t>& frame) {
  std::span<const std::uint8_t> text;
  const auto header = fins::decodeFinsFrame(frame, text);
  if (!header || text.size() < 8) return true;
  // The count runs across all connections and includes only decodable requests with at least 8
  // text bytes.
  const int number = ++requests_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.sourceNodes.push_back(header->sa1);
    seen_.requests.push_back(FinsResponder::Request{header->dna, header->da1, header->da2, header->sna, header->sa1,
                                                    header->sid, wire::loadBE16(text.data()), text[2],
                                                    wire::loadBE16(text.data() + 3)});
  }
  // A closeOn request is recorded in seen_ but releases no held answer and gets no reply.
  if (options_.closeOn.count(number) != 0) return false;
  springHeld(k, frame);
  std::vector<std::uint8_t> response{text[0], text[1], 0, 0};
  if (wire::loadBE16(text.data()) == 0x0101) {
    for (std::uint16_t w = 0; w < wire::loadBE16(text.data() + 6); ++w) {
      response.push_back(static_cast<std::uint8_t>(valueOf(number) >> 8));
      response.push_back(static_cast<std::uint8_t>(valueOf(number)));
    }
  }
  const auto reply = fins::encodeFinsFrame(fins::responseHeaderFor(*header), response);
  const auto delay = options_.delayMs.count(number) != 0 ? options_.delayMs.at(number) : options_.answerAfterMs;
  const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
  due_.push_back(Due{k, fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, reply), at,
                     options_.heldForSid.count(number) != 0, at + std::chrono::milliseconds(options_.holdAtMostMs)});
  return true;
}

void FinsTcpResponder::sendTo(std::size_t k, const std::vector<std::uint8_t>& bytes) {
  // Queued with the current time and sent at once, together with any other answers already due.
  due_.push_back(Due{k, bytes, std::chrono::steady_clock::now(), false, {}});
  sendDue();
}

}  // namespace testsupport
