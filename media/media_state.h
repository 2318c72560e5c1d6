#pragma once
// The media library's process-wide state: its Logger, the CLK handle and the
// address table.

#include <cstdint>
#include <optional>

#include "log/logger.h"
#include "media/addr_table.h"

namespace quellon {

diag::Logger& mediaLog() noexcept;
void attachMedia() noexcept;
void detachMedia() noexcept;

// CLK_ERROR while no session is open.
std::int32_t& clkHandle() noexcept;
AddrTable& addrTable();

// Where the session's last WriteMedia sent its request: the only source a
// reply may come from. Empty from the start of a session to its first send.
std::optional<ClkAddress>& lastDestination() noexcept;

}  // namespace quellon
