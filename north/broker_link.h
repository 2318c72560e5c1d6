#pragma once
// The broker connection as an operator reads it: one line for each change
// (connected, lost with the reason, connected again), and the likely cause
// when the broker keeps dropping us right after it accepted us: another
// client with our client id, which the broker prefers to the older one.
// Times come from the caller, so the rule can be tried with any clock.

#include <cstdint>
#include <string>

namespace north {

class BrokerLink {
 public:
  // A connection that ends sooner than this after the broker accepted it was dropped right away.
  static constexpr std::int64_t shortConnectionMs = 5000;
  // This many such connections in a row name the likely cause.
  static constexpr int shortConnectionsToName = 2;

  BrokerLink(std::string endpoint, std::string clientId);

  // The line to say when the broker accepted us at nowMs.
  std::string connected(std::int64_t nowMs);
  // The line to say when the connection is gone at nowMs; why: the library's reason.
  std::string lost(std::int64_t nowMs, const std::string& why);
  // The line to say when we closed the connection ourselves (why: our reason):
  // not a drop, so it counts toward no cause.
  std::string closed(const std::string& why);
  // Another broker from now on: its connections are told apart from the last one's.
  std::string movedTo(std::string endpoint, const std::string& why);
  bool up() const noexcept { return up_; }

 private:
  std::string endpoint_;
  std::string clientId_;
  bool up_ = false;
  bool everUp_ = false;
  std::int64_t upSinceMs_ = 0;
  int shortInRow_ = 0;
};

}  // namespace north
