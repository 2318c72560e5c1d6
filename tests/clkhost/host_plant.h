#pragma once
// clkhost run from a copy of the stage folder, with an address table of three
// controllers (UnitID 0 at 0.1.0, 1 at 1.7.0, 2 at 1.8.0) and, when a test
// asks, finsim beside it on a free loopback port.

#include <gtest/gtest.h>

#include "tests/clkhost/stage_copy.h"

namespace hosttest {

class HostPlant : public StageCopy {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StageCopy::SetUp());
    dir_.write("omron_clk_addr_tab", "0\t0.1.0\n1\t1.7.0\n2\t1.8.0\n");
  }
};

}  // namespace hosttest
