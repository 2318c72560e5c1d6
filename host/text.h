#pragma once
// Text from outside shown safely: escaped for a terminal and for JSON.

#include <string>
#include <string_view>

namespace host {

// Printable characters as they are, other bytes escaped (\x00), cut short when long.
std::string visible(std::string_view word);
// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace host
