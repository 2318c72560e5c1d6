#pragma once
// clkhost --scan: which controllers answer. Every entry of the address table
// is asked for its controller data (05 01) and its status (06 01); a UnitID
// that does not answer the first is not asked the second.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fins/controller_data.h"
#include "host/address_book.h"
#include "host/failure.h"
#include "host/host_session.h"

namespace commission {

// What the scan (and the doctor's probes) found out about one entry.
struct ScanEntry {
  std::uint8_t unitId = 0;
  std::string address;                      // "1.7.0"
  host::Failure dataFailure;                      // of the controller data read (05 01)
  std::optional<fins::ControllerData> data;
  host::Failure statusFailure;                    // of the controller status read (06 01)
  std::optional<fins::ControllerStatus> status;
  bool nonFatalCpuError = false;            // a reply's end code flagged it
  // The doctor's reads through the driver of DM 0 (area code 0x82, the same
  // in every mode) and CIO 0 (0x80, a CV-mode code); none when not probed.
  std::optional<host::Failure> dmProbe;
  std::optional<host::Failure> cioProbe;
};

// True when a reply came from the controller itself, whatever its end code:
// not when nothing came, nor when a relay or the network answered for it.
bool controllerReplied(const host::Failure& failure) noexcept;
// The controller replied to the scan's commands or to one of the doctor's reads.
bool answered(const ScanEntry& entry) noexcept;

// Asks every entry of the session's address table, in one cycle.
std::vector<ScanEntry> scanAddressTable(host::HostSession& session);
// Reads DM 0 and CIO 0 of every entry, answered or not, through the driver.
void probeMemory(host::HostSession& session, std::vector<ScanEntry>& entries);

// "UnitID 1 (1.7.0): answered; model FINSIM, version 1.0.0; monitor mode, running; no error flags"
std::string formatScanLine(const ScanEntry& entry);
// {"unit":1,"address":"1.7.0","answered":true,"model":"FINSIM","mode":"monitor",...} without the closing brace.
std::string scanJsonFields(const ScanEntry& entry);
std::string formatScanJson(const ScanEntry& entry);

}  // namespace commission
