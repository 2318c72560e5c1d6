#pragma once
// Small readers for finsim's text inputs: its command line, memory files and
// scripts.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "finsim/node_address.h"
#include "tags/value_format.h"

namespace finsim {

// A decimal number, or a hexadecimal one after "0x"; nothing for anything
// else or a value above max.
std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max) noexcept;

// The blank-separated words of a line, up to a '#' that starts a comment.
std::vector<std::string_view> splitFields(std::string_view line);

// "network.node", each 0 to 255.
std::optional<NodeAddress> parseNode(std::string_view text) noexcept;

// FORMAT and, after a two-word format, ORDER (lh, hl) when the fields begin
// with them, as clkhost's items file writes them; given says whether they did.
// The fields that follow.
std::span<const std::string_view> readFormat(std::span<const std::string_view> fields, tags::TagFormat& format,
                                             bool& given);

}  // namespace finsim
