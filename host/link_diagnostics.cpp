#include "host/link_diagnostics.h"

#include <cstring>

namespace host {
namespace {

// More rows than any plant has (each of 255 UnitIDs behind an endpoint of its
// own): a library that never ends its list cannot keep the host reading.
constexpr std::uint32_t maxHealthRows = 1024;

}  // namespace

void LinkDiagnostics::attach(const std::string& folder) {
  detach();
  const std::string path = folder + platform::sharedLibraryFileName(clkLibBaseName);
  if (!library_.load(path)) {
    origin_ = "no diagnostic channel: the link library " + path + " could not be opened (" + library_.error() + ")";
    return;
  }
  read_ = reinterpret_cast<ClkReadDiagnosticsFn>(library_.symbol(clkDiagnosticsExportName));
  origin_ = read_ != nullptr ? std::string("diagnostic channel ") + clkDiagnosticsExportName + " in " + path
                             : "no diagnostic channel: " + path + " has no export " + clkDiagnosticsExportName;
  if (read_ == nullptr) {
    library_.unload();
    return;
  }
  // An older stand-in may serve the record without the health list.
  readHealth_ = reinterpret_cast<ClkReadEndpointDiagnosticsFn>(library_.symbol(clkEndpointDiagnosticsExportName));
  if (readHealth_ != nullptr) origin_ += std::string(", with ") + clkEndpointDiagnosticsExportName;
}

void LinkDiagnostics::confirm() {
  ClkDiagnostics d{};
  d.size = sizeof d;
  // A channel whose library instance never saw ClkOpen names no back end: it
  // is not the instance that carries our messages, so it is not used.
  present_ = read_ != nullptr && read_(&d) == 0 && d.size >= sizeof d && d.backend[0] != '\0';
  if (present_) {
    d.backend[clkBackendTextSize - 1] = '\0';
    backend_ = d.backend;
  } else {
    backend_ = noChannelBackend;
    if (read_ != nullptr) origin_ += ", but it names no back end for this session; not used";
  }
}

bool LinkDiagnostics::read(ClkDiagnostics& out) const {
  if (!present_) return false;
  std::memset(&out, 0, sizeof out);
  out.size = sizeof out;
  return read_(&out) == 0 && out.size >= sizeof out;
}

std::vector<ClkEndpointDiagnostics> LinkDiagnostics::healthRows() const {
  std::vector<ClkEndpointDiagnostics> rows;
  if (!present_ || readHealth_ == nullptr) return rows;
  for (std::uint32_t index = 0; index < maxHealthRows; ++index) {
    ClkEndpointDiagnostics row{};
    row.size = sizeof row;
    if (readHealth_(index, &row) != 0 || row.size < sizeof row) break;
    row.via[clkViaTextSize - 1] = '\0';
    rows.push_back(row);
  }
  return rows;
}

void LinkDiagnostics::detach() {
  present_ = false;
  read_ = nullptr;
  readHealth_ = nullptr;
  backend_.clear();
  library_.unload();
}

}  // namespace host
