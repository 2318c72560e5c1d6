#include "finsim/text_fields.h"

#include <algorithm>

#include "numbers/number_text.h"

namespace finsim {

std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max) noexcept {
  return numbers::parseUnsigned(text, 0, max);
}

std::vector<std::string_view> splitFields(std::string_view line) {
  line = line.substr(0, line.find('#'));
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r", pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    fields.push_back(line.substr(start, end - start));
    pos = end;
  }
  return fields;
}

std::optional<NodeAddress> parseNode(std::string_view text) noexcept {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto network = parseNumber(text.substr(0, dot), 255);
  const auto node = parseNumber(text.substr(dot + 1), 255);
  if (!network || !node) return std::nullopt;
  return NodeAddress{static_cast<std::uint8_t>(*network), static_cast<std::uint8_t>(*node)};
}

std::span<const std::string_view> readFormat(std::span<const std::string_view> fields, tags::TagFormat& format,
                                             bool& given) {
  given = !fields.empty() && tags::parseFormatWord(fields[0], format);
  if (!given) return fields;
  fields = fields.subspan(1);
  if (!fields.empty() && tags::parseOrderWordFor(fields[0], format)) {
    fields = fields.subspan(1);
  }
  return fields;
}

}  // namespace finsim
