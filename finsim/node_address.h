#pragma once
// A FINS destination as finsim tells its controllers apart: network and node.

#include <compare>
#include <cstdint>

namespace finsim {

struct NodeAddress {
  std::uint8_t network = 0;
  std::uint8_t node = 0;
  friend auto operator<=>(const NodeAddress&, const NodeAddress&) = default;
};

}  // namespace finsim
