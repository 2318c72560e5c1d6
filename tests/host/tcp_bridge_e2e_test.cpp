// clkhost, run from a copy of the stage folder, through the stand-in's bridge
// over FINS/TCP to finsim: every area row written and read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class HostOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : fs::directory_iterator(TARVIK_STAGE_DIR)) {
      if (entry.is_regular_file() && entry.path().extension() != ".log") {
        fs::copy_file(entry.path(), dir_.path() / entry.path().filename());
      }
    }
    finsim_ = std::make_unique<testsupport::FinsimProcess>(dir_.file("finsim"));
    ASSERT_NE(finsim_->port(), 0);
    port_ = std::to_string(finsim_->port());
  }
  testsupport::RunResult run(const std::vector<std::string>& args) const {
    return testsupport::runProgram(dir_.file("clkhost"), args, dir_.path(), 60);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::FinsimProcess> finsim_;
  std::string port_;
};

// A write and a read-back tag at offset 50 of every row of the area table
// (offset 2 of the register rows, which reach IR0-IR2 and DR0-DR15);
// the rows of one byte per value hold a byte, the completion flags 0 or 1.
long rowValue(int row) {
  const bool flagRow = row == 6 || row == 8;
  const bool byteRow = row == 11 || row == 12 || row == 27;
  return flagRow ? 1 : byteRow ? (row * 5 + 11) % 256 : (row * 3119 + 29) % 65536;
}

TEST_F(HostOverTcp, ValuesWrittenToEveryAreaRowReadBackEqual) {
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\ngateway tcp 127.0.0.1:" + port_ + "\n");
  std::string items;
  for (int row = 0; row < 28; ++row) {
    const std::string offset = row == 13 || row == 14 ? " 2" : " 50";
    items += "w" + std::to_string(row) + " 1 " + std::to_string(row) + offset + " " + std::to_string(rowValue(row)) + "\n";
    items += "r" + std::to_string(row) + " 1 " + std::to_string(row) + offset + "\n";
  }
  dir_.write("items.txt", items);
  const auto result = run({"items.txt", "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  for (int row = 0; row < 28; ++row) {
    const std::string shown = "{\"name\":\"r" + std::to_string(row) + "\",\"value\":" + std::to_string(rowValue(row)) +
                              ",\"status\":\"ok\"";
    EXPECT_NE(result.out.find(shown), std::string::npos) << "row " << row << "\n" << result.out;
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
