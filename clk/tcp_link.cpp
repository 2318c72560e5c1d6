#include "clk/tcp_link.h"

#include <string>

#include "fins/fins_header.h"
#include "fins/fins_tcp.h"
#include "interface/clk_errors.h"

namespace clk {
namespace {

constexpr std::size_t readChunk = 4096;
constexpr std::size_t maxFramesKept = 1024;  // a peer that floods us loses its oldest frames

}  // namespace

TcpLink::TcpLink(platform::UdpPeer peer, std::uint8_t askedNode) : peer_(peer), askedNode_(askedNode) {}

bool TcpLink::connect(std::int32_t& error) {
  std::string why;
  ++connections_;
  if (!stream_.startConnect(peer_, why)) {
    error = error::connectFailed;
    return false;
  }
  state_ = State::connecting;
  in_.clear();
  out_.clear();
  return true;
}

bool TcpLink::send(std::vector<std::uint8_t> finsFrame, std::int32_t& error) {
  if (state_ == State::closed && !connect(error)) return false;
  queueFinsFrame(std::move(finsFrame));
  return state_ != State::ready || flush(error);
}

void TcpLink::queueFinsFrame(std::vector<std::uint8_t> finsFrame) {
  if (state_ != State::ready) {
    waiting_.push_back(std::move(finsFrame));
    return;
  }
  if (finsFrame.size() > fins::headerbyte::sa1) finsFrame[fins::headerbyte::sa1] = ourNode_;
  const auto frame = fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, fins::tcperror::normal, finsFrame);
  out_.insert(out_.end(), frame.begin(), frame.end());
}

bool TcpLink::flush(std::int32_t& error) {
  while (!out_.empty()) {
    const long sent = stream_.sendSome(out_.data(), out_.size());
    if (sent < 0) {
      error = error::connectionLost;
      close();
      return false;
    }
    if (sent == 0) break;
    out_.erase(out_.begin(), out_.begin() + sent);
  }
  return true;
}

platform::PollEntry TcpLink::pollEntry() const {
  platform::PollEntry entry;
  if (state_ == State::closed) return entry;
  entry.socket = stream_.handle();
  entry.wantRead = state_ != State::connecting;
  entry.wantWrite = state_ == State::connecting || !out_.empty();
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
  if (!stream_.connectResult(why)) {
    error = error::connectFailed;
    close();
    return false;
  }
  state_ = State::handshaking;
  out_ = fins::encodeClientNodeRequest(askedNode_);
  return flush(error);
}

bool TcpLink::readAvailable(std::int32_t& error) {
  std::uint8_t chunk[readChunk];
  for (;;) {
    const long got = stream_.receiveSome(chunk, sizeof chunk);
    if (got == -1) break;
    if (got <= 0) {
      // Closed or broken: what came before still counts.
      const bool framesOk = takeFrames(error);
      if (framesOk) error = state_ == State::handshaking ? error::handshakeFailed : error::connectionLost;
      close();
      return false;
    }
    in_.insert(in_.end(), chunk, chunk + got);
    if (!takeFrames(error)) return false;
  }
  // All that came before the frames held back during the handshake is read:
  // they go out now, and what arrives from here on may answer them.
  beforeOurFrames_ = false;
  return flush(error);
}

bool TcpLink::takeFrames(std::int32_t& error) {
  for (;;) {
    const fins::FrameDecode d = fins::decodeFinsTcpFrame(in_);
    if (d.status == fins::FrameStatus::incomplete) return true;
    if (d.status == fins::FrameStatus::malformed) {
      error = error::badFrame;
      close();
      return false;
    }
    const std::vector<std::uint8_t> data(d.frame.data.begin(), d.frame.data.end());
    const std::uint32_t command = d.frame.command, headerError = d.frame.error;
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    if (!onFrame(command, headerError, data, error)) return false;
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
    for (auto& frame : waiting_) queueFinsFrame(std::move(frame));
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
  stream_.close();
  state_ = State::closed;
  beforeOurFrames_ = false;
  waiting_.clear();
  out_.clear();
  in_.clear();
}

}  // namespace clk
