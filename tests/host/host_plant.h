#pragma once
// clkhost run from a copy of the stage folder, with an address table of three
// controllers (UnitID 0 at 0.1.0, 1 at 1.7.0, 2 at 1.8.0) and, when a test
// asks, finsim beside it on a free loopback port.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/host/running_host.h"
#include "tests/support/finsim_process.h"
#include "tests/support/program_launch.h"
#include "tests/support/test_support.h"

namespace hosttest {

class HostPlant : public ::testing::Test {
 protected:
  void SetUp() override {
    copyStageFolder(dir_.path());
    dir_.write("omron_clk_addr_tab", "0\t0.1.0\n1\t1.7.0\n2\t1.8.0\n");
  }

  testsupport::RunResult run(const std::vector<std::string>& args, int timeoutSeconds = 60) const {
    return testsupport::runProgram(dir_.file("clkhost"), args, dir_.path(), timeoutSeconds);
  }

  // finsim's options besides its port: a plant's models, modes and faults.
  void startFinsim(const std::vector<std::string>& options = {}) {
    finsim_ = std::make_unique<testsupport::FinsimProcess>(dir_.file("finsim"), options);
    ASSERT_NE(finsim_->port(), 0);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::FinsimProcess> finsim_;
};

}  // namespace hosttest
