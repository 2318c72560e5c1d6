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

std::string statusName(std::uint8_t status) {
  switch (status) {
    case controllerStatus::stopped: return "stopped";
    case controllerStatus::running: return "running";
    case controllerStatus::standby: return "standby";
    default: return codeText("status", status);
  }
}

}  // namespace fins
