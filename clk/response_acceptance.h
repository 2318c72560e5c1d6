#pragma once
// What the bridge makes of one FINS message that came back from an endpoint,
// decided from the bytes and the requests alone, with no socket (so that a
// fuzzer can drive it).
//
// The property: acceptResponse hands over (Verdict::answer) only the answer to
// a request that is awaited: a FINS response that came from the endpoint the
// request was sent to, with the request's SID, from the request's destination
// as its source (a request to network 0, the local network, takes any source
// network). A response that would have matched a request no longer
// awaited (answered already, or given up when its receive ran out of time) is
// late; anything else is a stray. Neither is ever handed over.

#include <cstdint>
#include <span>
#include <vector>

#include "clk/clk_config.h"

namespace clk {

// A request the bridge sent: its SID, its destination and the endpoint
// (controller, gateway, finsim) it went to, numbered by the bridge.
struct RequestKey {
  std::uint8_t sid = 0;
  Destination to;
  std::uint32_t endpoint = 0;
  friend bool operator==(const RequestKey&, const RequestKey&) = default;
};

// An endpoint number that no request is sent to: a datagram from an address
// the bridge never sent to.
inline constexpr std::uint32_t unknownEndpoint = 0xFFFFFFFF;

enum class Verdict { answer, late, stray };

struct Acceptance {
  Verdict verdict = Verdict::stray;
  std::size_t awaitedIndex = 0;           // with answer: which awaited request it answers
  Destination source;                     // with answer: the controller that answered
  std::span<const std::uint8_t> text;     // with answer: the FINS response text (command, end code, data)
};

// finsFrame: a FINS header and text as received; fromEndpoint: where it came from.
Acceptance acceptResponse(std::span<const std::uint8_t> finsFrame, std::uint32_t fromEndpoint,
                          std::span<const RequestKey> awaited, std::span<const RequestKey> finished);

// The requests a bridge is waiting for, and the last ones it stopped waiting
// for (to tell a late answer from a stray).
class RequestBook {
 public:
  static constexpr std::size_t finishedKept = 64;

  std::span<const RequestKey> awaited() const noexcept { return awaited_; }
  std::span<const RequestKey> finished() const noexcept { return finished_; }
  // A SID that is neither awaited nor among the finished ones, from `from` on:
  // a late answer to an older request then never matches a new one.
  std::uint8_t freeSid(std::uint8_t from) const noexcept;

  void await(const RequestKey& key) { awaited_.push_back(key); }
  // Stops waiting for awaited()[index] (answered or given up).
  void finish(std::size_t index);
  // Stops waiting for every request; how many there were.
  std::size_t finishAll();
  // Stops waiting for the requests sent to one endpoint; how many there were.
  std::size_t finishEndpoint(std::uint32_t endpoint);

 private:
  void remember(const RequestKey& key);

  std::vector<RequestKey> awaited_;
  std::vector<RequestKey> finished_;
};

}  // namespace clk
