/*
 * Runs a FINS/UDP responder on its own thread. serve loops: it sends every queued answer whose
 * time has come, then waits up to 1 ms for a datagram and passes it to answer. answer records the
 * request under mutex_, releases matching held answers, and queues this reply in due_. Only the
 * server thread touches due_; requests_ is shared with the test through mutex_.
 */
#include "tests/support/fins_responder.h"

#include <algorithm>
#include <string>

#include "fins/fins_header.h"
#include "wire/bytes.h"

namespace testsupport {

FinsResponder::FinsResponder(Options options) : options_(std::move(options)) {
  std::string why;
  // Port 0 lets the system pick a free port; port_ stays 0 if the bind fails.
  if (socket_.bind("127.0.0.1", 0, why)) port_ = socket_.localPort();
  // thread_ is the last member, so socket_ and port_ are ready before serve runs.
  thread_ = std::thread([this] { serve(); });
}

FinsResponder::~FinsResponder() {
  // serve sees stop_ within about one receive timeout, so the join returns quickly.
  stop_ = true;
  thread_.join();
}

std::vector<FinsResponder::Request> FinsResponder::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FinsResponder::serve() {
  std::uint8_t buffer[2048];
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = due_.begin(); it != due_.end();) {
      // A held answer waits for its `latest` fallback here; before then only springHeld sends it.
      if ((it->held ? it->latest : it->at) > now) {
        ++it;
        continue;
      }
      socket_.sendTo(it->to, it->datagram.data(), it->datagram.size());
      it = due_.erase(it);
    }
    platform::Ipv4Endpoint from;
    const long got = socket_.receiveFrom(buffer, sizeof buffer, 1, from);  // answers go out within a millisecond of due
    if (got > 0 && static_cast<std::size_t>(got) <= sizeof buffer) answer(buffer, static_cast<std::size_t>(got), from);
  }
}

void FinsResponder::answer(const std::uint8_t* datagram, std::size_t size, const platform::Ipv4Endpoint& from) {
  std::span<const std::uint8_t> text;
  const auto header = fins::decodeFinsFrame(std::span<const std::uint8_t>(datagram, size), text);
  // Needs 8 text bytes: the command word, area and address, plus the word count at bytes 6 and 7
  // used for reads.
  if (!header || text.size() < 8) return;
  const Request request{header->dna, header->da1, header->da2, header->sna, header->sa1, header->sid,
                        wire::loadBE16(text.data()), text[2], wire::loadBE16(text.data() + 3)};
  int number = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    // number is the 1-based arrival order. With defaults, the third datagram is number 3, and its
    // words read back 1003.
    number = static_cast<int>(requests_.size());
  }
  // This runs before the drop check and before this reply is queued, so even a dropped request
  // releases a held answer, and the held answer goes out first.
  springHeld(datagram, from);
  if (options_.drop.count(number) != 0) return;
  // The reply echoes the command code and carries two zero bytes as the end code; only reads add
  // data.
  std::vector<std::uint8_t> response{text[0], text[1], 0, 0};
  if (request.command == 0x0101) {
    const std::uint16_t count = wire::loadBE16(text.data() + 6);
    for (std::uint16_t k = 0; k < count; ++k) {
      response.push_back(static_cast<std::uint8_t>(valueOf(number) >> 8));
      response.push_back(static_cast<std::uint8_t>(valueOf(number)));
    }
  }
  const auto reply = fins::encodeFinsFrame(fins::responseHeaderFor(*header), response);
  const auto delay = options_.delayMs.count(number) != 0 ? options_.delayMs.at(number) : options_.answerAfterMs;
  // For twice, two identical entries with the same time go out in the same pass.
  const int copies = options_.twice.count(number) != 0 ? 2 : 1;
  const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
  const bool held = options_.heldForSid.count(number) != 0;
  for (int k = 0; k < copies; ++k) {
    due_.push_back(Due{reply, from, at, held, at + std::chrono::milliseconds(options_.holdAtMostMs)});
  }
}

// A held answer names the request's destination as its source (bytes 6 to 8)
// and carries its SID (byte 9); the request names it as its destination (3 to 5).
void FinsResponder::springHeld(const std::uint8_t* header, const platform::Ipv4Endpoint& from) {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = due_.begin(); it != due_.end();) {
    const std::uint8_t* late = it->datagram.data();
    // A held answer not yet due is left alone, so a matching request that arrives before its delay
    // has passed does not release it.
    if (!it->held || it->at > now || !(it->to == from) || late[9] != header[9] ||
        !std::equal(late + 6, late + 9, header + 3)) {
      ++it;
      continue;
    }
    socket_.sendTo(it->to, it->datagram.data(), it->datagram.size());
    it = due_.erase(it);
  }
}

}  // namespace testsupport
