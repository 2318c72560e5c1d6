#pragma once
// clkhost --scan and --doctor as commands: one line (or JSON object) an entry
// of the address table, on standard output.

#include <functional>

#include "host/host_session.h"

namespace commission {

struct ScanSettings {
  bool doctor = false;  // say what is wrong with each entry and what to change
  bool json = false;
  std::function<host::StopRequest()> stopQuery;  // asked before each request
};

// The exit code: 0 when every entry answered (and, for the doctor, no
// problem was found), 1 otherwise, 2 when the session could not start, 3 when
// standard output could not be written.
int runScan(const ScanSettings& settings);

}  // namespace commission
