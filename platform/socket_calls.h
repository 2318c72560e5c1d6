#pragma once
// A count of the socket system calls each thread makes through this room, so
// that a test can tell how many a request or a datagram costs. One add to a
// thread's own counter a call: nothing beside a system call.

#include <cstdint>

namespace platform {

namespace detail {
inline thread_local std::uint64_t socketCalls = 0;
inline void countSocketCall() noexcept { ++socketCalls; }
}  // namespace detail

// The socket system calls the calling thread has made so far (waits included).
inline std::uint64_t socketCallsOfThisThread() noexcept { return detail::socketCalls; }

}  // namespace platform
