// clkhost, run from a copy of the stage folder, through the stand-in's bridge
// over FINS/TCP to finsim: every area row written and read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/clkhost/stage_copy.h"
#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class HostOverTcp : public hosttest::StageCopy {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StageCopy::SetUp());
    ASSERT_NO_FATAL_FAILURE(startFinsim());
    port_ = std::to_string(finsim_->port());
  }

  std::string port_;
};

TEST_F(HostOverTcp, ValuesWrittenToEveryAreaRowReadBackEqual) {
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\ngateway tcp 127.0.0.1:" + port_ + "\n");
  dir_.write("items.txt", hosttest::everyRowItems());
  const auto result = run({"items.txt", "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  for (int row = 0; row < 28; ++row) {
    EXPECT_NE(result.out.find(hosttest::everyRowReadBack(row)), std::string::npos) << "row " << row << "\n" << result.out;
  }
  EXPECT_NE(dir_.read("quellon.log").find("info:    ReadMedia: from addr=1.7.0"), std::string::npos);
}

// Both transports in one configuration: unit 0 (0.1.0) over UDP, unit 1 (1.7.0) over TCP, one finsim.
TEST_F(HostOverTcp, UdpAndTcpRoutesServeOneHost) {
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\ngateway udp 127.0.0.1:" + port_ + "\nnode 1.7 tcp 127.0.0.1:" +
                                 port_ + "\n");
  dir_.write("items.txt", "a_w 0 dm 3 111\na 0 dm 3\nb_w 1 dm 3 222\nb 1 dm 3\n");
  const auto result = run({"items.txt", "--json", "--cycles", "3", "--interval", "0"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(result.out.find("{\"name\":\"a\",\"value\":111,\"status\":\"ok\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("{\"name\":\"b\",\"value\":222,\"status\":\"ok\""), std::string::npos) << result.out;
}

}  // namespace
