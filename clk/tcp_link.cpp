#include "clk/tcp_link.h"

#include <string>

#include "clk/api/clk_errors.h"
#include "fins/fins_header.h"
#include "fins/fins_tcp.h"

namespace clk {
namespace {

constexpr std::size_t readChunk = 4096;
constexpr std::size_t maxFramesKept = 1024;  // a peer that floods us loses its oldest frames

}  // namespace

TcpLink::TcpLink(platform::Ipv4Endpoint peer, std::uint8_t askedNode) : peer_(peer), askedNode_(askedNode) {}

bool TcpLink::connect(std::int32_t& error) {
  std::string why;
  ++connections_;
  latestMade_ = false;
  if (!socket_.startConnect(peer_, why)) {
    error = connectError();
    ++events_.connectsFailed;
    return false;
  }
  state_ = State::connecting;
  bytes_.clear();
  return true;
}

std::int32_t TcpLink::connectError() const noexcept {
  return socket_.connectRefused() ? error::connectRefused : error::connectFailed;
}

bool TcpLink::send(std::vector<std::uint8_t> finsFrame, const Destination& to, std::int32_t& error) {
  if (state_ == State::closed && !connect(error)) return false;
  queueFinsFrame(std::move(finsFrame), to);
  return state_ != State::ready || flush(error);
}

void TcpLink::queueFinsFrame(std::vector<std::uint8_t> finsFrame, const Destination& to) {
  if (state_ != State::ready) {
    waiting_.push_back(Held{std::move(finsFrame), to});
    return;
  }
  if (finsFrame.size() > fins::headerbyte::sa1) finsFrame[fins::headerbyte::sa1] = ourNode_;
  bytes_.queueFrame(fins::tcpcommand::finsFrame, fins::tcperror::normal, finsFrame);
  goingOut_.push_back(to);
}

// A frame went out when the socket took its last byte: what was queued before
// all went out when nothing is left queued.
bool TcpLink::flush(std::int32_t& error) {
  const fins::FlushResult result = bytes_.flush(socket_);
  if (result == fins::FlushResult::sent) {
    events_.sent.insert(events_.sent.end(), goingOut_.begin(), goingOut_.end());
    goingOut_.clear();
  }
  if (result != fins::FlushResult::broken) return true;
  error = error::connectionLost;
  close();
  return false;
}

platform::PollEntry TcpLink::pollEntry() const {
  platform::PollEntry entry;
  if (state_ == State::closed) return entry;
  entry.socket = socket_.handle();
  entry.wantRead = state_ != State::connecting;
  entry.wantWrite = state_ == State::connecting || bytes_.hasQueued();
  return entry;
}

bool TcpLink::advance(const platform::PollEntry& ready, std::int32_t& error) {
  if (state_ == State::closed) return true;
  if (state_ == State::connecting) return !ready.writable || onConnected(error);
  if (ready.writable && !flush(error)) return false;
  return !ready.readable || readAvailable(error);
}

bool TcpLink::onConnected(std::int32_t& error) {
  std::string why;
  if (!socket_.connectResult(why)) {
    error = connectError();
    close();
    return false;
  }
  state_ = State::handshaking;
  bytes_.queueEncoded(fins::encodeClientNodeRequest(askedNode_));
  return flush(error);
}

bool TcpLink::readAvailable(std::int32_t& error) {
  for (;;) {
    const Read r = readWaiting(0, error);
    if (r == Read::failed) return false;
    if (r == Read::nothing) break;
  }
  // All that came before the frames held back during the handshake is read:
  // they go out now, and what arrives from here on may answer them.
  beforeOurFrames_ = false;
  return flush(error);
}

TcpLink::Read TcpLink::readWaiting(int waitMs, std::int32_t& error) {
  std::uint8_t chunk[readChunk];
  const long got = socket_.receiveWaiting(chunk, sizeof chunk, waitMs);
  if (got == -1) return Read::nothing;
  if (got <= 0) {
    // Closed or broken: what came before still counts.
    const bool framesOk = takeFrames(error);
    if (framesOk) error = state_ == State::handshaking ? error::handshakeFailed : error::connectionLost;
    close();
    return Read::failed;
  }
  bytes_.received(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)));
  return takeFrames(error) ? Read::some : Read::failed;
}

bool TcpLink::takeFrames(std::int32_t& error) {
  for (;;) {
    const fins::FrameDecode d = bytes_.nextFrame();
    if (d.status == fins::FrameStatus::incomplete) return true;
    if (d.status == fins::FrameStatus::malformed) {
      error = error::badFrame;
      close();
      return false;
    }
    // The frame's data is a view into bytes_: taken once it is handled. A frame
    // that closes the link leaves nothing to take.
    if (!onFrame(d.frame.command, d.frame.error, d.frame.data, error)) return false;
    bytes_.take(d);
  }
}

bool TcpLink::onFrame(std::uint32_t command, std::uint32_t headerError, std::span<const std::uint8_t> data,
                      std::int32_t& error) {
  if (headerError != fins::tcperror::normal) {
    error = error::fromFinsTcpError(headerError);
    close();
    return false;
  }
  if (state_ == State::handshaking) {
    const auto nodes = fins::parseServerNodeResponse(fins::FinsTcpFrame{command, headerError, data});
    if (!nodes || nodes->client < fins::lowestNode || nodes->client > fins::highestNode) {
      error = error::handshakeFailed;
      close();
      return false;
    }
    ourNode_ = static_cast<std::uint8_t>(nodes->client);
    state_ = State::ready;
    if (wasUp_) ++events_.reconnects;
    wasUp_ = latestMade_ = true;
    for (Held& held : waiting_) queueFinsFrame(std::move(held.finsFrame), held.to);
    waiting_.clear();
    beforeOurFrames_ = true;
    return true;
  }
  if (command == fins::tcpcommand::finsFrame) {
    if (frames_.size() >= maxFramesKept) frames_.pop_front();
    // A frame the server sent before it had any of ours answers none of them.
    const auto stamp = beforeOurFrames_ ? std::optional<std::uint64_t>(0) : std::nullopt;
    frames_.push_back(ReceivedFrame{std::vector<std::uint8_t>(data.begin(), data.end()), connections_, stamp});
  }
  return true;  // confirmations and anything else carry nothing for us
}

std::optional<TcpLink::ReceivedFrame> TcpLink::nextFrame() {
  if (frames_.empty()) return std::nullopt;
  auto frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

void TcpLink::stampFrames(std::uint64_t stamp) {
  for (auto it = frames_.rbegin(); it != frames_.rend() && !it->stamp; ++it) it->stamp = stamp;
}

bool TcpLink::dropIfClosedByPeer(std::int32_t& error) { return state_ != State::ready || readAvailable(error); }

void TcpLink::close() {
  if (state_ == State::connecting || state_ == State::handshaking) ++events_.connectsFailed;
  socket_.close();
  state_ = State::closed;
  beforeOurFrames_ = false;
  waiting_.clear();
  goingOut_.clear();
  bytes_.clear();
}

}  // namespace clk
