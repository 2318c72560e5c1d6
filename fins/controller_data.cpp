#include "fins/controller_data.h"

#include <cstdio>

#include "wire/bytes.h"

namespace fins {
namespace {

std::string trimmedText(std::span<const std::uint8_t> bytes) {
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

bool getText(wire::ByteReader& in, std::size_t size, std::string& out) {
  std::span<const std::uint8_t> bytes;
  if (!in.getBytes(size, bytes)) return false;
  out = trimmedText(bytes);
  return true;
}

std::string codeText(const char* what, std::uint8_t code) {
  char text[24];
  std::snprintf(text, sizeof text, "%s 0x%02X", what, static_cast<unsigned>(code));
  return text;
}

}  // namespace

std::optional<ControllerData> decodeControllerData(std::span<const std::uint8_t> data) {
  if (data.size() != controllerDataReplyLength - fins::responseHeadLength) return std::nullopt;
  wire::ByteReader in(data);
  ControllerData out;
  std::span<const std::uint8_t> skipped;
  if (!getText(in, controllerDataTextSize, out.model) || !getText(in, controllerDataTextSize, out.version) ||
      !in.getBytes(controllerDataSystemUseSize + controllerDataAreaSize, skipped) || !in.atEnd()) {
    return std::nullopt;
  }
  return out;
}

std::optional<ControllerStatus> decodeControllerStatus(std::span<const std::uint8_t> data) {
  if (data.size() != controllerStatusReplyLength - fins::responseHeadLength) return std::nullopt;
  wire::ByteReader in(data);
  ControllerStatus s;
  if (!in.getU8(s.status) || !in.getU8(s.mode) || !in.getBE16(s.fatalErrors) || !in.getBE16(s.nonFatalErrors) ||
      !in.getBE16(s.messages) || !in.getBE16(s.falNumber) || !getText(in, controllerStatusMessageSize, s.errorMessage) ||
      !in.atEnd()) {
    return std::nullopt;
  }
  return s;
}

std::string modeName(std::uint8_t mode) {
  switch (mode) {
    case controllerMode::program: return "program";
    case controllerMode::debug: return "debug";
    case controllerMode::monitor: return "monitor";
    case controllerMode::run: return "run";
    default: return codeText("mode", mode);
  }
}

namespace {

// The status bit of mask, or none for an undefined one.
const StatusBit* statusBit(std::uint8_t mask) {
  for (const StatusBit& b : statusBits) {
    if (b.mask == mask) return &b;
  }
  return nullptr;
}

}  // namespace

std::string_view runState(std::uint8_t status) noexcept {
  return (status & controllerStatus::running) != 0 ? statusBit(controllerStatus::running)->text
                                                   : std::string_view("stopped");
}

std::string statusName(std::uint8_t status) {
  std::string text(runState(status));
  for (int bit = 1; bit < 8; ++bit) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    if ((status & mask) == 0) continue;
    const StatusBit* known = statusBit(mask);
    text += ", " + (known != nullptr ? std::string(known->text) : "undefined bit " + std::to_string(bit));
  }
  return text;
}

std::vector<std::string> statusBitKeys(std::uint8_t status) {
  std::vector<std::string> keys;
  for (int bit = 0; bit < 8; ++bit) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    if ((status & mask) == 0) continue;
    const StatusBit* known = statusBit(mask);
    keys.push_back(known != nullptr ? std::string(known->key) : "bit_" + std::to_string(bit));
  }
  return keys;
}

}  // namespace fins
