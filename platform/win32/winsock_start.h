#pragma once
// Winsock must be started once per process before the first socket; every
// socket of platform/win32 asks for it.

namespace platform::detail {

bool startWinsock();

// The words for the two errors a bind to a fixed port meets (" (address already
// in use)"), empty for any other: a person reads them when a listen or bind fails.
const char* bindErrorMeaning(int error) noexcept;

}  // namespace platform::detail
