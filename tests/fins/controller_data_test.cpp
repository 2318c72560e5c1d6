// The controller data read (05 01) and status read (06 01) that --scan sends:
// the command bytes, the reply lengths ReadMedia is asked for, and the
// decoding of hand-annotated replies; and that the simulated controllers
// answer with exactly those lengths.

#include "fins/controller_data.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/controller.h"

namespace {

std::vector<std::uint8_t> text(const std::string& s, std::size_t width) {
  std::vector<std::uint8_t> out(s.begin(), s.end());
  out.resize(width, ' ');
  return out;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Model "CS1H-CPU66H", version "V3.0", 40 bytes for system use, 12 of area data.
const std::vector<std::uint8_t> controllerData =
    text("CS1H-CPU66H", 20) + text("V3.0", 20) + std::vector<std::uint8_t>(40, 0) + std::vector<std::uint8_t>(12, 0x11);

// Running in run mode; fatal flags 0x0100, non-fatal 0x0020; messages 0x0001; FAL 0x0123; a message padded with NULs.
const std::vector<std::uint8_t> controllerStatus =
    std::vector<std::uint8_t>{0x01, 0x04, 0x01, 0x00, 0x00, 0x20, 0x00, 0x01, 0x01, 0x23} +
    std::vector<std::uint8_t>{'B', 'A', 'T', 'T', 'E', 'R', 'Y', ' ', 'L', 'O', 'W', 0, 0, 0, 0, 0};

TEST(ControllerCommands, AreTheCommandCodesAndTheLayoutsLengths) {
  EXPECT_EQ(fins::controllerDataReadCommand, (std::array<std::uint8_t, 3>{0x05, 0x01, 0x00}));
  EXPECT_EQ(fins::controllerStatusReadCommand, (std::array<std::uint8_t, 2>{0x06, 0x01}));
  EXPECT_EQ(fins::controllerDataReplyLength, 96u);
  EXPECT_EQ(fins::controllerStatusReplyLength, 30u);
  EXPECT_EQ(controllerData.size() + 4, fins::controllerDataReplyLength);
  EXPECT_EQ(controllerStatus.size() + 4, fins::controllerStatusReplyLength);
}

TEST(ControllerCommands, DecodeTheirRepliesFieldByField) {
  const auto data = fins::decodeControllerData(controllerData);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->model, "CS1H-CPU66H");
  EXPECT_EQ(data->version, "V3.0");
  const auto status = fins::decodeControllerStatus(controllerStatus);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(fins::statusName(status->status), "running");
  EXPECT_EQ(fins::modeName(status->mode), "run");
  EXPECT_EQ(status->fatalErrors, 0x0100);
  EXPECT_EQ(status->nonFatalErrors, 0x0020);
  EXPECT_EQ(status->messages, 0x0001);
  EXPECT_EQ(status->falNumber, 0x0123);
  EXPECT_EQ(status->errorMessage, "BATTERY LOW");
  EXPECT_TRUE(status->anyErrorFlag());
}

// ReadMedia hands over exactly the length asked for; the decoders hold to it anyway.
TEST(ControllerCommands, RefuseDataOfAnyOtherLength) {
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, controllerData.size() - 1}) {
    EXPECT_FALSE(fins::decodeControllerData(std::span(controllerData).first(cut)).has_value()) << cut;
  }
  EXPECT_FALSE(fins::decodeControllerData(controllerData + std::vector<std::uint8_t>{0}).has_value());
  EXPECT_FALSE(fins::decodeControllerStatus(std::span(controllerStatus).first(controllerStatus.size() - 1)).has_value());
  EXPECT_FALSE(fins::decodeControllerStatus(controllerStatus + std::vector<std::uint8_t>{0}).has_value());
}

struct ModeCase {
  std::uint8_t code;
  const char* mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << static_cast<int>(c.code); }

class ModeNames : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeNames, NameEachCodeAndShowOthersInHexadecimal) { EXPECT_EQ(fins::modeName(GetParam().code), GetParam().mode); }

INSTANTIATE_TEST_SUITE_P(Codes, ModeNames,
                         ::testing::Values(ModeCase{0x00, "program"}, ModeCase{0x01, "debug"}, ModeCase{0x02, "monitor"},
                                           ModeCase{0x04, "run"}, ModeCase{0x80, "mode 0x80"}, ModeCase{0x07, "mode 0x07"}));

struct StatusCase {
  std::uint8_t code;
  const char* text;
  std::vector<std::string> keys;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << static_cast<int>(c.code); }

class StatusBits : public ::testing::TestWithParam<StatusCase> {};

// The status byte is bits: each one set is named, in the scan line and in JSON.
TEST_P(StatusBits, AreEachNamed) {
  EXPECT_EQ(fins::statusName(GetParam().code), GetParam().text);
  EXPECT_EQ(fins::statusBitKeys(GetParam().code), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StatusBits,
    ::testing::Values(StatusCase{0x00, "stopped", {}}, StatusCase{0x01, "running", {"running"}},
                      StatusCase{0x05, "running, battery present", {"running", "battery_present"}},
                      StatusCase{0x02, "stopped, flash memory being written", {"flash_memory_writing"}},
                      StatusCase{0x80, "stopped, CPU on standby", {"cpu_standby"}},
                      StatusCase{0x09, "running, undefined bit 3", {"running", "bit_3"}},
                      StatusCase{0xFF,
                                 "running, flash memory being written, battery present, undefined bit 3, undefined bit "
                                 "4, undefined bit 5, undefined bit 6, CPU on standby",
                                 {"running", "flash_memory_writing", "battery_present", "bit_3", "bit_4", "bit_5",
                                  "bit_6", "cpu_standby"}}));

// The simulated controllers (finsim's and the embedded simulator's) answer with
// the lengths ReadMedia is asked for, and their replies decode.
TEST(ControllerCommands, SimulatedControllersAnswerWithTheseLengths) {
  sim::SimulatedController controller;
  const auto data = controller.handle(fins::controllerDataReadCommand);
  ASSERT_EQ(data.size(), fins::controllerDataReplyLength);
  EXPECT_EQ((std::vector<std::uint8_t>(data.begin(), data.begin() + 4)), (std::vector<std::uint8_t>{5, 1, 0, 0}));
  const auto decoded = fins::decodeControllerData(std::span(data).subspan(4));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->model, "FINSIM");
  const auto status = controller.handle(fins::controllerStatusReadCommand);
  ASSERT_EQ(status.size(), fins::controllerStatusReplyLength);
  const auto state = fins::decodeControllerStatus(std::span(status).subspan(4));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(fins::modeName(state->mode), "monitor");
  EXPECT_EQ(fins::statusName(state->status), "running");
  EXPECT_FALSE(state->anyErrorFlag());
}

}  // namespace
