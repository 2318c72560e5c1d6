#include "clk/backend.h"

#include <algorithm>

#include "clk/api/clk_errors.h"

namespace clk {

std::int32_t handOver(std::span<const std::uint8_t> message, std::span<std::uint8_t> buffer, std::int32_t& error) {
  const std::size_t stored = std::min(message.size(), buffer.size());
  if (message.size() > buffer.size()) error = error::bufferTooSmall;
  std::copy_n(message.begin(), stored, buffer.begin());
  return static_cast<std::int32_t>(message.size());
}

}  // namespace clk
