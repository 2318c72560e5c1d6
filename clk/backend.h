#pragma once
// What a session of the stand-in delegates to: the embedded simulator or the
// bridge. Both keep the one rule of the receive through their request book
// (clk/request_book.h): it hands over only the answer to a request that is
// still awaited, and drops everything else, late answers included.

#include <cstdint>
#include <span>
#include <string>

#include "clk/api/clk_api.h"
#include "clk/clk_config.h"
#include "clk/counters.h"
#include "clk/request_book.h"
#include "clk/time_source.h"

namespace clk {

class Backend {
 public:
  virtual ~Backend() = default;

  // Sends body to the destination. The ClkSendMessage result: 0 sent, -1 with
  // error set, or the other result a simulated fault asks for. via: how it
  // went ("udp 192.0.2.8:9600", "embedded simulator"); empty without a route.
  virtual std::int32_t send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error,
                            std::string& via) = 0;

  // The next message for an awaited request: its whole length, of which at
  // most buffer.size() bytes are stored; or -1 with error set. When deadline
  // passes first, every awaited request is given up.
  virtual std::int32_t receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                               std::int32_t& error) = 0;

  // What the latest receive dropped.
  virtual const Drops& drops() const = 0;
};

// Copies message into buffer, as much as fits; the whole length, for the caller
// to see what it missed, and buffer_too_small when it did not fit.
std::int32_t handOver(std::span<const std::uint8_t> message, std::span<std::uint8_t> buffer, std::int32_t& error);

}  // namespace clk
