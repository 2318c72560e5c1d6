// What --scan tells of each entry: whether the controller itself answered,
// its model, mode and error flags, as a line and as JSON.

#include "commission/scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using host::FailureKind;

host::Failure endCode(std::uint16_t code) {
  host::Failure f = host::makeFailure(FailureKind::endCode, "erroneous reply: end code");
  f.endCode = code;
  return f;
}

struct RepliedCase {
  const char* name;
  host::Failure failure;
  bool replied;
};

void PrintTo(const RepliedCase& c, std::ostream* os) { *os << c.name; }

class ControllerReplied : public ::testing::TestWithParam<RepliedCase> {};

// An answer of the network or a relay in its name is no answer of the controller.
TEST_P(ControllerReplied, OnlyWhenTheControllerItselfAnswered) {
  EXPECT_EQ(commission::controllerReplied(GetParam().failure), GetParam().replied);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControllerReplied,
    ::testing::Values(RepliedCase{"Good", host::Failure{}, true},
                      RepliedCase{"AreaCodeRefused", endCode(0x1101), true},
                      RepliedCase{"UndefinedCommand", endCode(0x0401), true},
                      RepliedCase{"WrongLength", host::makeFailure(FailureKind::wrongLength, "x"), true},
                      RepliedCase{"AnswerToAnotherCommand", host::makeFailure(FailureKind::badReply, "x"), true},
                      RepliedCase{"LocalNodeNotInNetwork", endCode(0x0101), false},
                      RepliedCase{"DestinationNotInNetwork", endCode(0x0201), false},
                      RepliedCase{"RoutingTables", endCode(0x0502), false},
                      RepliedCase{"ReportedByARelay", endCode(0x9101), false},
                      RepliedCase{"Timeout", host::makeFailure(FailureKind::timeout, "x"), false},
                      RepliedCase{"Offline", host::makeFailure(FailureKind::offline, "x"), false},
                      RepliedCase{"NoRoute", host::makeFailure(FailureKind::noRoute, "x"), false}),
    [](const auto& p) { return std::string(p.param.name); });

commission::ScanEntry entry() {
  commission::ScanEntry e;
  e.unitId = 1;
  e.address = "1.7.0";
  e.data = fins::ControllerData{"CJ2M-CPU33", "V2.1"};
  e.status = fins::ControllerStatus{0x01, 0x04, 0, 0, 0, 0, ""};
  return e;
}

TEST(ScanOutput, OneLineAnEntryWithModelModeAndErrorFlags) {
  commission::ScanEntry e = entry();
  EXPECT_EQ(commission::formatScanLine(e),
            "UnitID 1 (1.7.0): answered; model CJ2M-CPU33, version V2.1; run mode, running; no error flags\n");
  e.status->status = 0x05;
  EXPECT_EQ(commission::formatScanLine(e),
            "UnitID 1 (1.7.0): answered; model CJ2M-CPU33, version V2.1; run mode, running, battery present; no error "
            "flags\n");
  e.status->status = 0x01;
  e.status->fatalErrors = 0x0100;
  e.status->falNumber = 7;
  e.status->errorMessage = "SYS FAIL\x01";
  EXPECT_EQ(commission::formatScanLine(e),
            "UnitID 1 (1.7.0): answered; model CJ2M-CPU33, version V2.1; run mode, running; error flags: fatal 0x0100, "
            "non-fatal 0x0000, FAL/FALS 7, message \"SYS FAIL\\x01\"\n");
  commission::ScanEntry silent;
  silent.unitId = 2;
  silent.address = "1.8.0";
  silent.dataFailure = host::makeFailure(FailureKind::timeout, "timeout: no reply from UnitID 2 after 1000 ms");
  silent.statusFailure = host::offlineFailure(2, silent.dataFailure);
  EXPECT_EQ(commission::formatScanLine(silent), "UnitID 2 (1.8.0): no answer: timeout: no reply from UnitID 2 after 1000 ms\n");
}

TEST(ScanOutput, JsonHasTheUnitAddressAnsweredModelAndMode) {
  EXPECT_EQ(commission::formatScanJson(entry()),
            "{\"unit\":1,\"address\":\"1.7.0\",\"answered\":true,\"model\":\"CJ2M-CPU33\",\"version\":\"V2.1\","
            "\"mode\":\"run\",\"status\":\"running\",\"status_byte\":1,\"status_bits\":[\"running\"],"
            "\"fatal_error_flags\":0,\"non_fatal_error_flags\":0,\"fal_number\":0,\"error_message\":\"\"}\n");
  commission::ScanEntry battery = entry();
  battery.status->status = 0x05;
  EXPECT_NE(commission::formatScanJson(battery).find(
                "\"status\":\"running\",\"status_byte\":5,\"status_bits\":[\"running\",\"battery_present\"],"),
            std::string::npos)
      << commission::formatScanJson(battery);
  commission::ScanEntry silent;
  silent.unitId = 2;
  silent.address = "1.8.0";
  silent.dataFailure = endCode(0x0201);
  silent.dataFailure.text = "erroneous reply: end code 02 01 destination node not in network";
  EXPECT_EQ(commission::formatScanJson(silent).rfind("{\"unit\":2,\"address\":\"1.8.0\",\"answered\":false,\"model\":null,"
                                               "\"version\":null,\"mode\":null,\"error\":\"erroneous reply: end code "
                                               "02 01 destination node not in network\",\"reason\":\"end_code\"",
                                               0),
            0u)
      << commission::formatScanJson(silent);
}

}  // namespace
