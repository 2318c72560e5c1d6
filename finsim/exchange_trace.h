#pragma once
// One line per datagram for finsim --verbose: who asked whom for what, and
// the end code of the answer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "finsim/fins_server.h"

namespace finsim {

// e.g. "0.9.0 -> 1.7.0 sid 12: 01 01 memory area read, D100 (area 0x82
// address 0x0064.00) count 1: 00 00 normal completion", the word spelled as
// the destination's controller (in the server, after serving) holds it; a
// dropped datagram is named with its length and the reason.
std::string describeExchange(const FinsServer& server, std::span<const std::uint8_t> datagram,
                             const std::optional<std::vector<std::uint8_t>>& response);

}  // namespace finsim
