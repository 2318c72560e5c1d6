#include "fins/fins_end_codes.h"

#include <cstdio>

namespace fins {

std::string codeDigits(std::uint16_t code) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02x %02x", static_cast<unsigned>(code >> 8), static_cast<unsigned>(code & 0xFF));
  return digits;
}

std::string flaggedEndCodeName(std::uint16_t code) {
  std::string text(endCodeName(code));
  const auto main = static_cast<std::uint8_t>(code >> 8);
  const auto sub = static_cast<std::uint8_t>(code);
  if ((main & relayErrorFlag) != 0) text += ", reported by a relay";
  if ((sub & fatalCpuErrorFlag) != 0) text += ", fatal CPU unit error";
  if ((sub & nonFatalCpuErrorFlag) != 0) text += ", non-fatal CPU unit error";
  return text;
}

std::string describeEndCode(std::uint16_t code) { return codeDigits(code) + ' ' + flaggedEndCodeName(code); }

}  // namespace fins
