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

// The counters of clk/api/clk_diagnostics.h, each from zero.
struct Tally {
#define CLK_TALLY_FIELD(field, words, key) std::uint32_t field = 0;
  CLK_COUNTERS(CLK_TALLY_FIELD)
#undef CLK_TALLY_FIELD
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
  // A destination a request was meant for is in the health list from then on,
  // with its endpoint, even when nothing of it is counted: the requests to a
  // FINS/TCP endpoint that never connected never go out.
  void track(const Destination& to, std::uint32_t endpoint) { destinations[to].endpoint = endpoint; }
};

}  // namespace clk
