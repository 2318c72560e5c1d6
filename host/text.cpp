/*
 * Makes outside text fit to show. visible keeps printable ASCII, writes every other byte and the
 * backslash as \xNN, and cuts the text at 40 input bytes with "..." added. jsonString wraps text
 * in quotes with JSON escapes.
 */
#include "host/text.h"

#include <cstdio>

namespace host {
namespace {

constexpr std::size_t maxShownWordLength = 40;

}  // namespace

std::string visible(std::string_view word) {
  std::string out;
  for (const char c : word.substr(0, maxShownWordLength)) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped too, so an input "\x41" shows as \x5cx41 and cannot pass for an
    // escaped byte.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(b));
      out += escaped;
    }
  }
  if (word.size() > maxShownWordLength) out += "...";
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace host
