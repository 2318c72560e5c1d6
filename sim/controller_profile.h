#pragma once
// What a simulated controller tells about itself: its model and the model text
// controller data read (05 01) reports, its operating mode, status byte and the
// CPU errors controller status read (06 01) reports, which may also be flagged
// in the end code of every answer, as a controller with such errors does.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fins/controller_data.h"
#include "sim/area_map.h"

namespace sim {

enum class RunMode : std::uint8_t { program, monitor, run };

struct RunModeInfo {
  RunMode mode;
  std::string_view name;  // as --mode takes it
  std::uint8_t status;    // 06 01 status byte (fins::controllerStatus)
  std::uint8_t modeByte;  // 06 01 mode byte (fins::controllerMode)
};
std::span<const RunModeInfo> runModeTable() noexcept;
const RunModeInfo& runModeInfo(RunMode mode) noexcept;
std::optional<RunMode> runModeByName(std::string_view name) noexcept;

// The longest model text controller data read carries.
inline constexpr std::size_t reportedNameLength = fins::controllerDataTextSize;

struct ControllerProfile {
  ModelId model = ModelId::cv;
  std::string reportedName;  // empty: the model's own
  RunMode mode = RunMode::monitor;
  // 06 01 status byte, bits: 0 running, 1 flash memory being written, 2 battery
  // present, 7 CPU on standby; none: the mode's own (00 or 01).
  std::optional<std::uint8_t> statusByte;
  std::uint16_t fatalErrors = 0;     // 06 01 fatal error data
  std::uint16_t nonFatalErrors = 0;  // 06 01 non-fatal error data
  bool flagEndCodes = false;         // the end code of every answer carries the errors' flag bits

  std::string_view nameReported() const noexcept;
  std::uint8_t statusReported() const noexcept;
  // The end code as this controller sends it: with the CPU error flags when it flags them.
  std::uint16_t flagged(std::uint16_t endCode) const noexcept;
};

}  // namespace sim
