#pragma once
// One line per datagram for finsim --verbose: who asked whom for what, and
// the end code of the answer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

// e.g. "0.9.0 -> 1.7.0 sid 12: 01 01 memory area read, area 0x82 (D) address
// 0x0064.00 count 1: 00 00 normal completion"; a dropped datagram is named
// with its length and the reason.
std::string describeExchange(std::span<const std::uint8_t> datagram,
                             const std::optional<std::vector<std::uint8_t>>& response);

}  // namespace sim
