#pragma once
// The two FINS commands clkhost builds itself to find out what answers at an
// address: controller data read (05 01) and controller status read (06 01).
// The driver builds memory area reads and writes only; these travel through
// the media library like any request, as the UnitID byte and the command.
//
// ReadMedia takes a reply of one exact length only, so the length is fixed
// here for the controllers of the CS/CJ and CV series, which answer both
// commands with the layouts below. A controller of another family answers
// with another length: the reply is then refused for it, and the link
// library's channel (when there is one) tells the length that came.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fins/fins_commands.h"

namespace fins {

// 05 01 with parameter 00: the model, the version and the area data.
inline constexpr std::array<std::uint8_t, 3> controllerDataReadCommand{fins::command::controllerDataRead.mrc,
                                                                       fins::command::controllerDataRead.src, 0x00};
// Command and end code, model (20 bytes of text), version (20), for system
// use (40), area data (12).
inline constexpr std::size_t controllerDataTextSize = 20;
inline constexpr std::size_t controllerDataSystemUseSize = 40;
inline constexpr std::size_t controllerDataAreaSize = 12;
inline constexpr std::size_t controllerDataReplyLength = fins::responseHeadLength + 2 * controllerDataTextSize +
                                                         controllerDataSystemUseSize + controllerDataAreaSize;

// 06 01: the operating status, the mode and the error flags.
inline constexpr std::array<std::uint8_t, 2> controllerStatusReadCommand{fins::command::controllerStatusRead.mrc,
                                                                         fins::command::controllerStatusRead.src};
// Command and end code, status (1), mode (1), fatal error flags (2),
// non-fatal error flags (2), message flags (2), FAL/FALS number (2), error message (16).
inline constexpr std::size_t controllerStatusMessageSize = 16;
inline constexpr std::size_t controllerStatusReplyLength =
    fins::responseHeadLength + 1 + 1 + 2 + 2 + 2 + 2 + controllerStatusMessageSize;

// The status byte of 06 01: bits, 3 to 6 undefined.
namespace controllerStatus {
inline constexpr std::uint8_t stopped = 0x00;
inline constexpr std::uint8_t running = 0x01;        // clear: the program is not being executed
inline constexpr std::uint8_t flashWriting = 0x02;   // the built-in flash memory is being written
inline constexpr std::uint8_t batteryPresent = 0x04;
inline constexpr std::uint8_t standby = 0x80;        // CPU on standby, waiting for a signal from a device
}  // namespace controllerStatus

// The mode byte of 06 01.
namespace controllerMode {
inline constexpr std::uint8_t program = 0x00;
inline constexpr std::uint8_t debug = 0x01;
inline constexpr std::uint8_t monitor = 0x02;  // the program runs and memory may be changed from outside
inline constexpr std::uint8_t run = 0x04;
}  // namespace controllerMode

struct ControllerData {
  std::string model;    // trailing blanks and NULs taken off
  std::string version;
};

struct ControllerStatus {
  std::uint8_t status = 0;  // controllerStatus:: bits
  std::uint8_t mode = 0;    // controllerMode::
  std::uint16_t fatalErrors = 0;
  std::uint16_t nonFatalErrors = 0;
  std::uint16_t messages = 0;    // which messages are set, one bit each
  std::uint16_t falNumber = 0;   // of the FAL or FALS instruction that set the error, 0 for none
  std::string errorMessage;      // trailing blanks and NULs taken off

  bool anyErrorFlag() const noexcept { return fatalErrors != 0 || nonFatalErrors != 0; }
};

// The data of a reply, behind its command and end code; nothing unless it has
// exactly the length of the layout above.
std::optional<ControllerData> decodeControllerData(std::span<const std::uint8_t> data);
std::optional<ControllerStatus> decodeControllerStatus(std::span<const std::uint8_t> data);

// "program", "debug", "monitor", "run", or "mode 0x07" for another code.
std::string modeName(std::uint8_t mode);

// The named bits of the status byte.
struct StatusBit {
  std::uint8_t mask;
  std::string_view text;  // as the scan line shows it
  std::string_view key;   // as JSON names it
};
inline constexpr std::array<StatusBit, 4> statusBits{{
    {controllerStatus::running, "running", "running"},
    {controllerStatus::flashWriting, "flash memory being written", "flash_memory_writing"},
    {controllerStatus::batteryPresent, "battery present", "battery_present"},
    {controllerStatus::standby, "CPU on standby", "cpu_standby"},
}};
// "running" or "stopped": bit 0.
std::string_view runState(std::uint8_t status) noexcept;
// The run state, then each further bit set: "running, battery present",
// "stopped, CPU on standby", "running, undefined bit 3".
std::string statusName(std::uint8_t status);
// The JSON keys of the bits set: running, battery_present, ..., bit_3 for an undefined one.
std::vector<std::string> statusBitKeys(std::uint8_t status);

}  // namespace fins
