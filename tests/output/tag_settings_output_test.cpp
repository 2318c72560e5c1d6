#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output.h"
#include "tags/items_file.h"

namespace {

std::vector<tags::Tag> items(const char* text) {
  auto f = tags::parseItemsFile(text);
  EXPECT_EQ(f.errorCount, 0u) << (f.errors.empty() ? "" : f.errors[0].message);
  return f.tags;
}

host::TagResult good(const std::string& text) {
  host::TagResult r;
  r.ok = r.value.valid = true;
  r.value.text = r.value.shown = r.value.json = text;
  return r;
}

host::CycleReport report(std::vector<host::TagResult> results) {
  host::CycleReport c;
  c.number = 3;
  c.startedMs = 1700000000123;
  c.results = std::move(results);
  return c;
}

const char* const itemsText =
    "p 0 D100 unit=bar desc=\"inlet pressure\" scale=0.1\n"
    "plain 0 D101\n"
    "w 0 D102 12.3 scale=0.1 unit=\xC2\xB0" "C\n"
    "lost 0 D103 unit=m\n";

host::CycleReport cycle() {
  host::TagResult written = good("12.3");
  written.wrote = written.written = written.verified = true;
  host::TagResult failed;
  failed.failure = host::makeFailure(host::FailureKind::timeout, "timeout: no reply after 1000 ms");
  return report({good("123.4"), good("7"), written, failed});
}

// The unit follows a value, never an error; the UnitID's column says that it is one.
TEST(TagSettingsInOutputs, TheTableShowsTheUnitAfterTheValue) {
  EXPECT_EQ(output::formatTable(items(itemsText), cycle()),
            "NAME   UNITID  ADDRESS  FORMAT  VALUE\n"
            "p      0       D100     u16     123.4 bar\n"
            "plain  0       D101     u16     7\n"
            "w      0       D102     u16     written 12.3 \xC2\xB0" "C, verified\n"
            "lost   0       D103     u16     error: timeout: no reply after 1000 ms\n");
}

TEST(TagSettingsInOutputs, JsonLinesCarryTheSettingsATagHas) {
  const std::string json = output::formatJson(items(itemsText), cycle(), "sim");
  EXPECT_NE(json.find("{\"name\":\"p\",\"eng_unit\":\"bar\",\"desc\":\"inlet pressure\",\"scale\":0.1,\"value\":123.4,"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"name\":\"plain\",\"value\":7,"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"name\":\"w\",\"eng_unit\":\"\xC2\xB0" "C\",\"scale\":0.1,\"value\":12.3,"), std::string::npos)
      << json;
}

TEST(TagSettingsInOutputs, TheCsvHeaderPutsTheUnitInBrackets) {
  EXPECT_EQ(output::formatCsvHeader(items(itemsText)),
            "cycle,time_ms,time,p [bar],plain,w [\xC2\xB0" "C],lost [m],non_fatal_cpu_error\n");
  EXPECT_EQ(output::formatCsvHeader(items("q 0 D1 unit=\"a,b\"\n")), "cycle,time_ms,time,\"q [a,b]\",non_fatal_cpu_error\n");
}

}  // namespace
