#pragma once
// The bytes of one FINS/TCP connection, for the bridge's link and finsim's
// service alike: what came in, taken frame by frame however the stream was cut,
// and what is to go out, sent as the socket takes it. The buffers move each
// byte about once (wire/byte_queue.h), so a stream cut in many pieces costs no
// more than one cut in few.
//
// No socket lives here: flush takes any socket whose sendSome(data, size)
// returns the bytes it took, 0 when it takes none now, or less than 0 when the
// connection is broken.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fins/fins_tcp.h"
#include "wire/byte_queue.h"

namespace fins {

enum class FlushResult {
  sent,     // everything queued went out
  blocked,  // the socket takes no more now: the rest waits for the next flush
  broken,   // the connection is broken: nothing more can be sent
};

class FinsTcpStream {
 public:
  // Bytes read from the connection.
  void received(std::span<const std::uint8_t> bytes) { in_.append(bytes); }
  std::size_t receivedSize() const noexcept { return in_.size(); }
  // What was received and not taken yet.
  std::span<const std::uint8_t> receivedBytes() const noexcept { return in_.pending(); }
  // The frame at the front of what was received (see decodeFinsTcpFrame); its
  // data is a view into this stream, valid until take or a clear.
  FrameDecode nextFrame() const { return decodeFinsTcpFrame(in_.pending()); }
  // Takes a complete frame that nextFrame gave.
  void take(const FrameDecode& frame) { in_.take(frame.consumed); }

  // Queues a FINS/TCP frame, or frame bytes encoded already, to be sent.
  void queueFrame(std::uint32_t command, std::uint32_t error, std::span<const std::uint8_t> data) {
    queueEncoded(encodeFinsTcpFrame(command, error, data));
  }
  void queueEncoded(std::span<const std::uint8_t> frame) { out_.append(frame); }
  std::size_t queuedSize() const noexcept { return out_.size(); }
  bool hasQueued() const noexcept { return !out_.empty(); }

  // Sends what the socket takes of the queued bytes, without waiting.
  template <class Socket>
  FlushResult flush(Socket& socket) {
    while (!out_.empty()) {
      const long sent = socket.sendSome(out_.pending().data(), out_.size());
      if (sent < 0) return FlushResult::broken;
      if (sent == 0) return FlushResult::blocked;
      out_.take(static_cast<std::size_t>(sent));
    }
    return FlushResult::sent;
  }

  void clearQueued() noexcept { out_.clear(); }
  void clear() noexcept {
    in_.clear();
    out_.clear();
  }

 private:
  wire::ByteQueue in_;
  wire::ByteQueue out_;
};

}  // namespace fins
