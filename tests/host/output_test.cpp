// What a person and a program see of a cycle: a number only for a good value,
// the reason for every other, and a write reported written only when its reply was good.

#include "host/output.h"

#include <gtest/gtest.h>

namespace {

host::Tag tag(const char* name, const char* items) {
  auto f = host::parseItemsFile(std::string(name) + " " + items + "\n");
  EXPECT_EQ(f.errorCount, 0u) << (f.errors.empty() ? "" : f.errors[0].message);
  return f.tags.empty() ? host::Tag{} : f.tags[0];
}

host::TagResult good(const std::string& text, const std::string& json) {
  host::TagResult r;
  r.ok = true;
  r.value = host::DecodedValue{true, text, json, ""};
  return r;
}

host::CycleReport report(std::vector<host::TagResult> results) {
  host::CycleReport c;
  c.number = 3;
  c.startedMs = 1700000000123;
  c.durationUs = 1234;
  c.results = std::move(results);
  return c;
}

TEST(JsonOutput, WrittenIsTrueOnlyWhenTheWriteReplyWasGood) {
  const std::vector<host::Tag> tags{tag("setpoint_w", "0 dm 100 1500"), tag("setpoint", "0 dm 100")};
  host::TagResult failedWrite;
  failedWrite.wrote = true;
  failedWrite.failure = host::makeFailure(host::FailureKind::endCode, "erroneous reply: end code 11 03 address range error");
  failedWrite.failure.endCode = 0x1103;
  const std::string tail = ",\"cycle\":3,\"time_ms\":1700000000123,\"time\":\"2023-11-14T22:13:20.123Z\",\"backend\":\"sim\"}\n";
  EXPECT_EQ(host::formatJson(tags, report({failedWrite, good("7", "7")}), "sim"),
            "{\"name\":\"setpoint_w\",\"value\":null,\"status\":\"error\",\"error\":\"erroneous reply: end code 11 03 "
            "address range error\",\"reason\":\"end_code\",\"end_code\":\"11 03\",\"end_code_name\":\"address range "
            "error\",\"written\":false" + tail +
            "{\"name\":\"setpoint\",\"value\":7,\"status\":\"ok\"" + tail);
  host::TagResult goodWrite = good("1500", "1500");
  goodWrite.wrote = goodWrite.written = true;
  EXPECT_NE(host::formatJson(tags, report({goodWrite, good("7", "7")}), "sim").find("\"value\":1500,\"status\":\"ok\",\"written\":true,"),
            std::string::npos);
}

TEST(JsonOutput, TimeoutCarriesTheMillisecondsWaited) {
  host::TagResult r;
  r.failure = host::makeFailure(host::FailureKind::timeout, "timeout: no reply after 1001 ms");
  r.failure.waitedMs = 1001;
  EXPECT_NE(host::formatJson({tag("r", "1 dm 5")}, report({r}), "b")
                .find("\"error\":\"timeout: no reply after 1001 ms\",\"reason\":\"timeout\",\"waited_ms\":1001"),
            std::string::npos);
}

TEST(TableOutput, ShowsTheReasonInsteadOfANumberAndTheBackEndAbove) {
  const std::vector<host::Tag> tags{tag("setpoint_w", "0 dm 100 1500"), tag("setpoint", "0 dm 100"),
                                    tag("motor", "0 CIO10.03")};
  host::TagResult r;
  r.wrote = true;
  r.failure = host::makeFailure(host::FailureKind::noRoute, "no route: UnitID 0 has no entry in omron_clk_addr_tab");
  EXPECT_EQ(host::formatBackendLine("embedded simulator") + host::formatTable(tags, report({r, good("1500", "1500"), good("1", "1")})),
            "backend: embedded simulator\n"
            "NAME        UNIT  AREA      OFFSET  VALUE\n"
            "setpoint_w  0     dm        100     error: no route: UnitID 0 has no entry in omron_clk_addr_tab\n"
            "setpoint    0     dm        100     1500\n"
            "motor       0     cio       10.03   1\n");
  EXPECT_EQ(host::formatCycleLine(report({})), "cycle 3 at 2023-11-14T22:13:20.123Z, 1.234 ms\n");
}

TEST(CsvOutput, HasAHeaderOfTagNamesAndOneRowACycleWithMillisecondTimes) {
  const std::vector<host::Tag> tags{tag("a", "0 D1"), tag("b,c", "0 D2"), tag("label", "0 D3 text2")};
  host::TagResult failed;
  failed.failure = host::makeFailure(host::FailureKind::timeout, "timeout: no reply after 1000 ms");
  EXPECT_EQ(host::formatCsvHeader(tags), "cycle,time_ms,time,a,\"b,c\",label\n");
  EXPECT_EQ(host::formatCsvRow(tags, report({good("12", "12"), failed, good("\"say \"hi\"\"", "")})),
            "3,1700000000123,2023-11-14T22:13:20.123Z,12,error: timeout: no reply after 1000 ms,\"say \"\"hi\"\"\"\n");
}

}  // namespace
