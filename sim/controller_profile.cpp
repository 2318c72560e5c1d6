#include "sim/controller_profile.h"

#include <array>

#include "fins/controller_data.h"
#include "fins/fins_end_codes.h"

namespace sim {
namespace {

constexpr std::array<RunModeInfo, 3> runModes{{
    {RunMode::program, "program", fins::controllerStatus::stopped, fins::controllerMode::program},
    {RunMode::monitor, "monitor", fins::controllerStatus::running, fins::controllerMode::monitor},
    {RunMode::run, "run", fins::controllerStatus::running, fins::controllerMode::run},
}};

}  // namespace

std::span<const RunModeInfo> runModeTable() noexcept { return runModes; }

const RunModeInfo& runModeInfo(RunMode mode) noexcept { return runModes[static_cast<std::size_t>(mode)]; }

std::optional<RunMode> runModeByName(std::string_view name) noexcept {
  for (const RunModeInfo& m : runModes) {
    if (m.name == name) return m.mode;
  }
  return std::nullopt;
}

std::string_view ControllerProfile::nameReported() const noexcept {
  return reportedName.empty() ? modelInfo(model).reportedName : std::string_view(reportedName);
}

std::uint8_t ControllerProfile::statusReported() const noexcept {
  return statusByte.value_or(runModeInfo(mode).status);
}

std::uint16_t ControllerProfile::flagged(std::uint16_t endCode) const noexcept {
  if (!flagEndCodes) return endCode;
  if (fatalErrors != 0) endCode |= fins::fatalCpuErrorFlag;
  if (nonFatalErrors != 0) endCode |= fins::nonFatalCpuErrorFlag;
  return endCode;
}

}  // namespace sim
