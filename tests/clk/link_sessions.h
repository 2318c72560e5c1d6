#pragma once
// Sessions of the stand-in link library opened under a clk_lib.conf text of the
// test's own (named by CLK_LIB_CONF), closed again when the test ends; on the
// wall clock, or on a clock the test sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clk/api/clk_diagnostics.h"
#include "clk/time_source.h"
#include "tests/support/test_support.h"

namespace clktest {

// Opens one session under config, written into dir as file; CLK_ERROR when
// ClkOpen refuses it, with its code in *openError when given.
std::int32_t openUnder(const testsupport::TempDir& dir, const std::string& config,
                       const std::string& file = "clk_lib.conf", std::int32_t* openError = nullptr);

// The stand-in's diagnostic record as it stands now.
ClkDiagnostics readDiagnostics();
// Every row of the stand-in's health list, read until the export says there is no more.
std::vector<ClkEndpointDiagnostics> readHealthRows();

class LinkSessions : public ::testing::Test {
 protected:
  // A session under config; refused ones are not kept, their code is in openError_.
  std::int32_t open(const std::string& config, const std::string& file = "clk_lib.conf");
  // The sessions opened from now on go by clock_, which moves only when told
  // or when a wait finds nothing to do (after giving clock_.onIdle a turn).
  void useSettableClock();
  void TearDown() override;

  testsupport::TempDir dir_;
  clk::SettableClock clock_;
  std::vector<std::int32_t> handles_;
  std::int32_t openError_ = 0;
};

}  // namespace clktest
