#pragma once
// What a session's back end counted since ClkOpen, for the diagnostic channel:
// in all, per endpoint it sends to, and per destination.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "clk/api/clk_diagnostics.h"
#include "clk/clk_config.h"

namespace clk {

struct Tally {
  std::uint32_t sent = 0;           // requests sent (not counting retransmissions)
  std::uint32_t answered = 0;       // answers handed over
  std::uint32_t timedOut = 0;       // requests given up when a receive ran out of time (or for room)
  std::uint32_t retransmitted = 0;  // requests sent again for want of an answer
  std::uint32_t straysDropped = 0;  // messages that answer no request of ours
  std::uint32_t lateDropped = 0;    // answers to requests no longer awaited
  std::uint32_t reconnects = 0;     // connections made again after one dropped or was retired
  std::uint32_t demotions = 0;      // destinations demoted, again after a probe that went unanswered
  std::uint32_t demotedSends = 0;   // sends failed at once because their destination was demoted
};

// An endpoint the back end sends to, numbered by its place in Counters::endpoints.
struct EndpointHealth {
  std::string via;              // "udp 192.0.2.8:9600", "tcp 192.0.2.8:9600", "embedded simulator"
  bool connectionDown = false;  // its FINS/TCP connection failed and is not made again yet
  Tally tally;
};

// A destination, as the latest call into its session left it.
struct DestinationHealth {
  std::uint32_t endpoint = 0;  // where its requests go
  Tally tally;
  ClkHealthState state = ClkHealthState::ok;
  std::uint32_t missesInARow = 0;
  std::int32_t demotedMsLeft = 0;
};

// The session's tally is the Counters itself.
struct Counters : Tally {
  std::vector<EndpointHealth> endpoints;
  std::map<Destination, DestinationHealth> destinations;

  // Counts n of one event in the session's tally, and in its endpoint's (when
  // it is one of endpoints) and its destination's (when given).
  void add(std::uint32_t Tally::*event, std::uint32_t endpoint, const Destination* to = nullptr, std::uint32_t n = 1);
};

}  // namespace clk
