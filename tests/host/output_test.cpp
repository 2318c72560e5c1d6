// What a person and a program see of a cycle: a number only for a good value,
// the reason for every other, and a write reported written only when its reply was good.

#include "host/output.h"

#include <gtest/gtest.h>

namespace {

std::vector<host::Tag> someTags() {
  host::Tag write{"setpoint_w", 0, 10, 100, std::uint16_t{1500}};
  host::Tag read{"setpoint", 0, 10, 100, std::nullopt};
  return {write, read};
}

TEST(JsonOutput, WrittenIsTrueOnlyWhenTheWriteReplyWasGood) {
  const auto tags = someTags();
  std::vector<host::TagResult> results(2);
  results[0].failure = host::makeFailure(host::FailureKind::endCode, "erroneous reply: end code 11 03 address range error");
  results[0].failure.endCode = 0x1103;
  results[1].ok = true;
  results[1].value = 7;
  const std::string json = host::formatJson(tags, results, "T", "sim");
  EXPECT_EQ(json,
            "{\"name\":\"setpoint_w\",\"value\":null,\"status\":\"error\",\"error\":\"erroneous reply: end code 11 03 "
            "address range error\",\"reason\":\"end_code\",\"end_code\":\"11 03\",\"end_code_name\":\"address range "
            "error\",\"written\":false,\"backend\":\"sim\",\"time\":\"T\"}\n"
            "{\"name\":\"setpoint\",\"value\":7,\"status\":\"ok\",\"backend\":\"sim\",\"time\":\"T\"}\n");
  results[0] = host::TagResult{};
  results[0].ok = results[0].written = true;
  results[0].value = 1500;
  EXPECT_NE(host::formatJson(tags, results, "T", "sim").find("\"value\":1500,\"status\":\"ok\",\"written\":true"),
            std::string::npos);
}

TEST(JsonOutput, TimeoutCarriesTheMillisecondsWaited) {
  const std::vector<host::Tag> tags{host::Tag{"r", 1, 10, 5, std::nullopt}};
  std::vector<host::TagResult> results(1);
  results[0].failure = host::makeFailure(host::FailureKind::timeout, "timeout: no reply after 1001 ms");
  results[0].failure.waitedMs = 1001;
  EXPECT_NE(host::formatJson(tags, results, "T", "b")
                .find("\"error\":\"timeout: no reply after 1001 ms\",\"reason\":\"timeout\",\"waited_ms\":1001"),
            std::string::npos);
}

TEST(TableOutput, ShowsTheReasonInsteadOfANumberAndTheBackEndAbove) {
  const auto tags = someTags();
  std::vector<host::TagResult> results(2);
  results[0].failure = host::makeFailure(host::FailureKind::noRoute, "no route: UnitID 0 has no entry in omron_clk_addr_tab");
  results[1].ok = true;
  results[1].value = 1500;
  EXPECT_EQ(host::formatBackendLine("embedded simulator") + host::formatTable(tags, results),
            "backend: embedded simulator\n"
            "NAME        UNIT  AREA      OFFSET  VALUE\n"
            "setpoint_w  0     dm        100     error: no route: UnitID 0 has no entry in omron_clk_addr_tab\n"
            "setpoint    0     dm        100     1500\n");
}

}  // namespace
