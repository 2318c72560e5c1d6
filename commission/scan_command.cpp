#include "commission/scan_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "commission/doctor.h"
#include "commission/scan.h"
#include "host/exit.h"
#include "host/log_check.h"
#include "output/output.h"
#include "output/output_sink.h"
#include "platform/platform.h"

namespace commission {
namespace {

// One line (or JSON object) an entry of the address table.
std::string scanReport(const ScanSettings& s, const std::vector<ScanEntry>& entries, bool& allWell) {
  std::string text;
  allWell = true;
  if (s.doctor) return formatDoctorRun(entries, s.json, allWell);
  for (const ScanEntry& e : entries) {
    allWell = allWell && answered(e);
    text += s.json ? formatScanJson(e) : formatScanLine(e);
  }
  return text;
}

}  // namespace

int runScan(const ScanSettings& s) {
  host::HostSession session;
  session.setStopQuery(s.stopQuery);
  std::string why;
  const bool started = session.start(platform::directoryPart(platform::executablePath()), why);
  std::fputs(host::unwritableLogsNote().c_str(), stderr);
  if (!started) return host::setupFailure(why);
  if (session.addressBook().empty()) {
    return host::setupFailure("omron_clk_addr_tab beside the host program holds no entry to scan.");
  }
  std::vector<ScanEntry> entries = scanAddressTable(session);
  if (s.doctor) commission::probeMemory(session, entries);
  const std::string backend = s.json ? "" : output::formatBackendLine(session.diagnostics().backend());
  session.stop();
  bool allWell = true;
  output::OutputSink out = output::OutputSink::standardOutput();
  if (!out.write(backend + scanReport(s, entries, allWell)) || !out.close()) {
    std::fprintf(stderr, "clkhost: %s; the run was stopped.\n", out.failureText().c_str());
    return host::exitOutputFailed;
  }
  return allWell ? host::exitGood : host::exitErroneous;
}

}  // namespace commission
