#pragma once
// One client connection's course, apart from its socket: the request read
// within a deadline counted from the connection's start (however slowly its
// bytes come), the answer sent within another, then a short wait for the
// client to close, so that our close does not cut the answer off with a
// reset. A connection past its deadline is closed; none can hold the server.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "north/http_request.h"

namespace north {

// From the connection's start to the end of its request's head.
inline constexpr std::int64_t requestDeadlineMs = 5000;
// From the answer's start to its last byte taken by the system.
inline constexpr std::int64_t answerDeadlineMs = 10000;
// After the answer, for the client to close first.
inline constexpr std::int64_t closeWaitMs = 1000;

class HttpConnection {
 public:
  enum class Phase { reading, sending, closing };

  explicit HttpConnection(std::int64_t startMs) : startMs_(startMs), deadlineMs_(startMs + requestDeadlineMs) {}

  Phase phase() const noexcept { return phase_; }
  std::int64_t startMs() const noexcept { return startMs_; }
  // reading: takes the bytes that came; true once the head is complete or refused.
  bool read(std::string_view bytes);
  const RequestReader& reader() const noexcept { return reader_; }
  // Begins sending the answer's bytes.
  void answer(std::string bytes, std::int64_t nowMs);
  // sending: what is left to send, and that n of it went; all sent, the connection is closing.
  std::string_view unsent() const noexcept;
  void sent(std::size_t n, std::int64_t nowMs);
  // Past the deadline of its phase: to be closed.
  bool overdue(std::int64_t nowMs) const noexcept { return nowMs > deadlineMs_; }
  // May be closed to make room for a new connection: it is not sending an answer.
  bool displaceable() const noexcept { return phase_ != Phase::sending; }

 private:
  Phase phase_ = Phase::reading;
  std::int64_t startMs_;
  std::int64_t deadlineMs_;
  RequestReader reader_;
  std::string out_;
  std::size_t sent_ = 0;
};

}  // namespace north
