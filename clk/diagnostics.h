#pragma once
// The stand-in's side of the diagnostic channel (clk/api/clk_diagnostics.h):
// what the latest session's back end is, what the latest send and receive did,
// and the back end's counters.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "clk/backend.h"
#include "clk/clk_config.h"

namespace clk {

// The text that tells a person which back end serves the values.
std::string describeBackend(const ConfigResult& loaded);

// A session was opened: its back end's text and counters are the ones shown from now on.
void recordOpen(const std::string& backendText, std::shared_ptr<const Counters> counters);
// to: the destination of the send's header; via: how the back end carried it.
void recordSend(std::int32_t result, std::int32_t error, const Destination& to, const std::string& via);
// received: the bytes placed in the caller's buffer (empty when none);
// dropped: the messages the receive dropped while it waited.
void recordReceive(std::int32_t result, std::int32_t error, std::int32_t waitedMs, std::span<const std::uint8_t> received,
                   const Drops& dropped);

}  // namespace clk
