#pragma once
// What a session's back end counted since ClkOpen, for the diagnostic channel.

#include <cstdint>

namespace clk {

struct Counters {
  std::uint32_t sent = 0;           // requests sent (not counting retransmissions)
  std::uint32_t answered = 0;       // answers handed over
  std::uint32_t timedOut = 0;       // requests given up when a receive ran out of time (or for room)
  std::uint32_t retransmitted = 0;  // requests sent again for want of an answer
  std::uint32_t straysDropped = 0;  // messages that answer no request of ours
  std::uint32_t lateDropped = 0;    // answers to requests no longer awaited
  std::uint32_t reconnects = 0;     // connections made again after one dropped or was retired
};

}  // namespace clk
