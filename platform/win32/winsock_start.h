#pragma once
// Winsock must be started once per process before the first socket; every
// socket of platform/win32 asks for it.

namespace platform::detail {

bool startWinsock();

}  // namespace platform::detail
