#pragma once
// A host must never wait on the dead: after `demote-after` requests in a row
// given up unanswered (their receive ran out of time, or their connection
// failed), a destination is demoted for `demote-for`, and its sends fail at
// once with `demoted`. The first request after that probes it: answered, the
// destination is well again; given up, it is demoted again at once. Any answer
// clears the count.
//
// Per destination (network.node.unit), never per endpoint: a gateway serving
// several controllers keeps its live ones when one behind it is dead.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "clk/api/clk_diagnostics.h"
#include "clk/clk_config.h"
#include "clk/counters.h"
#include "clk/request_book.h"
#include "clk/time_source.h"

namespace clk {

class Demotions {
 public:
  struct Settings {
    std::uint32_t after = 0;  // misses in a row that demote; 0: never
    std::chrono::milliseconds period{0};
  };
  enum class Admission { send, probe, refuse };
  struct View {
    ClkHealthState state = ClkHealthState::ok;
    std::uint32_t missesInARow = 0;
    std::int32_t msLeft = 0;
  };

  // book: whether a probe is still out.
  Demotions(Settings settings, const RequestBook& book) : settings_(settings), book_(book) {}

  // Whether a request to `to` may go out now: refused while it is demoted, and
  // while its probe is out.
  Admission admit(const Destination& to, Clock::time_point now) const;
  // A request to `to` went out as admitted, with the book's serial.
  void sent(const Destination& to, Admission how, std::uint64_t serial);
  // A request to `to` was given up unanswered; true when that demoted it (again).
  bool missed(const Destination& to, Clock::time_point now);
  // A request to `to` was answered: it is well.
  void answered(const Destination& to) { entries_.erase(to); }

  View view(const Destination& to, Clock::time_point now) const;

 private:
  struct Entry {
    std::uint32_t misses = 0;
    std::optional<Clock::time_point> demotedUntil;
    std::optional<std::uint64_t> probe;  // the serial of the request that probes it
  };

  Settings settings_;
  const RequestBook& book_;
  std::map<Destination, Entry> entries_;  // the destinations with a miss since their last answer
};

// Writes how each destination stands at `now` into the health the diagnostic channel shows.
void showDemotions(const Demotions& demotions, Clock::time_point now, Counters& counters);

}  // namespace clk
