#include "clk/demotion.h"

namespace clk {

Demotions::Admission Demotions::admit(const Destination& to, Clock::time_point now) const {
  const auto found = entries_.find(to);
  if (found == entries_.end() || !found->second.demotedUntil) return Admission::send;
  const Entry& e = found->second;
  if (now < *e.demotedUntil) return Admission::refuse;
  // One probe at a time: a second request waits for the first one's fate.
  if (e.probe && book_.awaits(*e.probe)) return Admission::refuse;
  return Admission::probe;
}

void Demotions::sent(const Destination& to, Admission how, std::uint64_t serial) {
  if (how == Admission::probe) entries_[to].probe = serial;
}

bool Demotions::missed(const Destination& to, Clock::time_point now) {
  Entry& e = entries_[to];
  ++e.misses;
  if (settings_.after == 0 || e.misses < settings_.after) return false;
  // Requests that went out before the demotion and are given up with it demote nothing more.
  if (e.demotedUntil && now < *e.demotedUntil) return false;
  e.demotedUntil = now + settings_.period;
  e.probe.reset();
  return true;
}

Demotions::View Demotions::view(const Destination& to, Clock::time_point now) const {
  const auto found = entries_.find(to);
  if (found == entries_.end()) return {};
  const Entry& e = found->second;
  if (!e.demotedUntil) return {ClkHealthState::ok, e.misses, 0};
  if (now >= *e.demotedUntil) return {ClkHealthState::probing, e.misses, 0};
  // Rounded up: a demotion with any time left never reads as 0 ms.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*e.demotedUntil - now).count();
  return {ClkHealthState::demoted, e.misses, static_cast<std::int32_t>(left)};
}

void showDemotions(const Demotions& demotions, Clock::time_point now, Counters& counters) {
  for (auto& [to, health] : counters.destinations) {
    const Demotions::View v = demotions.view(to, now);
    health.state = v.state;
    health.missesInARow = v.missesInARow;
    health.demotedMsLeft = v.msLeft;
  }
}

}  // namespace clk
