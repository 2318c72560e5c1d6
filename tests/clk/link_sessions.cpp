#include "tests/clk/link_sessions.h"

#include <cstdlib>

#include "clk/api/clk_api.h"

namespace clktest {

std::int32_t openUnder(const testsupport::TempDir& dir, const std::string& config, const std::string& file,
                       std::int32_t* openError) {
  dir.write(file, config);
  ::setenv("CLK_LIB_CONF", dir.file(file).c_str(), 1);
  std::int32_t code = 0;
  const std::int32_t handle = ClkOpen(0, &code);
  ::unsetenv("CLK_LIB_CONF");
  if (openError != nullptr) *openError = code;
  return handle;
}

ClkDiagnostics readDiagnostics() {
  ClkDiagnostics d{};
  d.size = sizeof d;
  EXPECT_EQ(ClkReadDiagnostics(&d), 0);
  return d;
}

std::vector<ClkEndpointDiagnostics> readHealthRows() {
  std::vector<ClkEndpointDiagnostics> rows;
  for (std::uint32_t index = 0;; ++index) {
    ClkEndpointDiagnostics row{};
    row.size = sizeof row;
    if (ClkReadEndpointDiagnostics(index, &row) != 0) return rows;
    rows.push_back(row);
  }
}

std::int32_t LinkSessions::open(const std::string& config, const std::string& file) {
  const std::int32_t handle = openUnder(dir_, config, file, &openError_);
  if (handle != CLK_ERROR) handles_.push_back(handle);
  return handle;
}

void LinkSessions::useSettableClock() { clk::useTimeSourceForNewSessions(&clock_); }

void LinkSessions::TearDown() {
  for (const std::int32_t h : handles_) ClkClose(h);
  clk::useTimeSourceForNewSessions(nullptr);
  ::unsetenv("CLK_LIB_CONF");
}

}  // namespace clktest
