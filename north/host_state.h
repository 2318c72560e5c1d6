#pragma once
// The primary host application as an edge node follows it: the STATE it
// publishes about itself (retained, on spBv1.0/STATE/HOST_ID, JSON
// {"online":true|false,"timestamp":MS}) and the rule for which STATE to take.
// The payload comes from anyone who may publish to the broker: it is read
// within a bound and refused unless it has exactly that shape.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace north {

struct HostState {
  bool online = false;
  std::uint64_t timestampMs = 0;  // the host's own time of the change
};

// The longest STATE payload read: the shape needs about 40 bytes, with room for spaces.
inline constexpr std::size_t hostStateMaxBytes = 256;

// The STATE in a payload; none, with the reason, unless it is one JSON object
// with the members "online" (true or false) and "timestamp" (a whole number),
// each once, and no other.
std::optional<HostState> parseHostState(std::span<const std::uint8_t> payload, std::string& why);

// The topic of a primary host's STATE.
std::string hostStateTopic(std::string_view hostId);

// Whether the primary host is online on the current connection, from the
// STATE messages taken: one older than the last taken is stale and ignored,
// and each new connection waits for a STATE of its own.
class PrimaryHost {
 public:
  enum class Change { none, cameOnline, wentOffline, stale };

  Change take(const HostState& state);
  // A new connection: the host counts as offline until a STATE on it says otherwise.
  void newConnection() noexcept { online_ = false; }
  // Another broker: its STATE messages carry times of their own.
  void newBroker() noexcept { online_ = false, lastTimestampMs_.reset(); }
  bool online() const noexcept { return online_; }

 private:
  bool online_ = false;
  std::optional<std::uint64_t> lastTimestampMs_;
};

}  // namespace north
