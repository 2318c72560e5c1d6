#pragma once
// The stand-in's side of the diagnostic channel (interface/clk_diagnostics.h):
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
void recordSend(std::int32_t result, std::int32_t error);
// received: the bytes placed in the caller's buffer (empty when none).
void recordReceive(std::int32_t result, std::int32_t error, std::int32_t waitedMs, std::span<const std::uint8_t> received);

}  // namespace clk
