#pragma once
// What a session of the stand-in delegates to: the embedded simulator or the
// bridge. Both keep the one rule of the receive: it hands over only a message
// for a request that is still awaited. A request is awaited from its send until
// a receive hands over its answer or a receive runs out of time; its answer
// arriving after that is dropped like a stray.

#include <chrono>
#include <cstdint>
#include <span>

#include "clk/clk_config.h"
#include "interface/clk_api.h"

namespace clk {

using Clock = std::chrono::steady_clock;

// How many requests may be awaited at once; the oldest is given up beyond.
// The host has one outstanding at a time; 255 keeps every bridge SID distinct.
inline constexpr std::size_t maxAwaited = 255;

// What a session's back end counted since ClkOpen, for the diagnostic channel.
struct Counters {
  std::uint32_t sent = 0;           // requests sent (not counting retransmissions)
  std::uint32_t answered = 0;       // answers handed over
  std::uint32_t timedOut = 0;       // requests given up when a receive ran out of time
  std::uint32_t retransmitted = 0;  // requests sent again for want of an answer
  std::uint32_t straysDropped = 0;  // messages that answer no request of ours
  std::uint32_t lateDropped = 0;    // answers to requests no longer awaited
  std::uint32_t reconnects = 0;     // connections made again after one dropped
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Sends body to the destination. The ClkSendMessage result: 0 sent, -1 with
  // error set, or the other result a simulated fault asks for.
  virtual std::int32_t send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error) = 0;

  // The next message for an awaited request: its whole length, of which at
  // most buffer.size() bytes are stored; or -1 with error set. When deadline
  // passes first, every awaited request is given up.
  virtual std::int32_t receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                               std::int32_t& error) = 0;
};

// Copies message into buffer, as much as fits; the whole length, for the caller
// to see what it missed, and buffer_too_small when it did not fit.
std::int32_t handOver(std::span<const std::uint8_t> message, std::span<std::uint8_t> buffer, std::int32_t& error);

}  // namespace clk
