#pragma once
// A receive that waits inside its own system call, for the POSIX sockets: the
// socket's receive timeout is the wait, so that a request and its answer cost
// one send and one receive, with no wait for readiness before the receive.

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/socket_calls.h"

namespace platform::detail {

// The receive timeout of fd fits a wait of waitMs when it is no longer and not
// far shorter; otherwise it is set a little below waitMs, so that a steady
// run of like waits (each a little shorter or longer than the last) sets it
// once. setMs: the timeout set on fd, 0 for none yet.
inline bool fitReceiveTimeout(int fd, int waitMs, int& setMs) {
  if (setMs > 0 && setMs <= waitMs && setMs >= waitMs / 2) return true;
  const int ms = std::max(1, waitMs - waitMs / 8);
  timeval t{};
  t.tv_sec = ms / 1000;
  t.tv_usec = (ms % 1000) * 1000;
  countSocketCall();
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0) return false;
  setMs = ms;
  return true;
}

// Calls receive(flags) (one recv or recvfrom on fd, a blocking socket) until
// it brings something or timeoutMs has passed; with timeoutMs 0 or less, once
// without waiting. A wait the timeout cut short is taken up again for the
// rest. Its result when it brought something, -1 when nothing came in time or
// a signal came (the caller then looks at its flags), -2 on error.
template <class Receive>
long receiveWithin(int fd, int timeoutMs, int& setMs, Receive receive) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (int left = timeoutMs;;) {
    const bool wait = left > 0;
    if (wait && !fitReceiveTimeout(fd, left, setMs)) return -2;
    countSocketCall();
    const auto got = receive(wait ? 0 : MSG_DONTWAIT);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno == EINTR ? -1 : -2;
    if (!wait) return -1;
    left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0) return -1;
  }
}

}  // namespace platform::detail
