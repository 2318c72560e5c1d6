// The outputs of a run with scan classes: a cycle is one class's, the report
// holds every tag's latest result; the table shows the others with their
// age, the CSV leaves their cells empty, JSON has lines for the values read.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/output.h"
#include "output/output_cycle.h"
#include "output/output_sink.h"

namespace {

std::vector<tags::Tag> threeTags() { return tags::parseItemsFile("a 0 D1 rate=100\nb 0 D2 rate=5000\nc 0 D3\n").tags; }

host::TagResult good(const std::string& text) {
  host::TagResult r;
  r.ok = r.value.valid = true;
  r.value.text = r.value.shown = r.value.json = text;
  r.serial = 1;
  return r;
}

// A cycle of the 100 ms class (a) at 1700000000123: b read 1.5 s before, c not yet.
host::CycleReport fastCycle() {
  host::CycleReport c;
  c.number = 3;
  c.startedMs = 1700000000123;
  c.rateMs = 100;
  c.results = {good("12"), good("7"), host::TagResult{}};
  c.tagReadMs = {1700000000123, 1699999998623, 0};
  c.readNow = {1, 0, 0};
  return c;
}

TEST(ScanClassOutputs, TheTableShowsOtherClassesValuesWithTheirAge) {
  const std::string table = output::formatTable(threeTags(), fastCycle());
  EXPECT_NE(table.find("u16     12\n"), std::string::npos) << table;
  EXPECT_NE(table.find("u16     7 (read 1.5 s ago)\n"), std::string::npos) << table;
  EXPECT_NE(table.find("u16     not read yet\n"), std::string::npos) << table;
}

TEST(ScanClassOutputs, ACsvRowLeavesTheCellsOfOtherClassesEmpty) {
  EXPECT_EQ(output::formatCsvRow(threeTags(), fastCycle()), "3,1700000000123,2023-11-14T22:13:20.123Z,12,,,\n");
}

TEST(ScanClassOutputs, JsonHasALineForEachValueRead) {
  const std::string json = output::formatJson(threeTags(), fastCycle(), "sim");
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << json;
  EXPECT_EQ(json.rfind("{\"name\":\"a\"", 0), 0u) << json;
}

// A slower class's cycle writes its CSV row and no table; the value it
// changed is marked in the fastest class's next table.
TEST(ScanClassOutputs, ASlowerClassChangeIsMarkedInTheNextTable) {
  const std::vector<tags::Tag> tags = threeTags();
  std::vector<std::string> writes;
  output::OutputSink screen = output::OutputSink::toReceiver("standard output", [&writes](std::string_view text) {
    writes.emplace_back(text);
    return true;
  });
  output::CycleOutputSettings settings;
  settings.markChanges = true;
  output::CycleOutput shown(tags, "sim", settings);
  host::CycleReport first = fastCycle();
  host::CycleReport slow = first;
  slow.number = 4;
  slow.rateMs = 5000;
  slow.ofFastestClass = false;
  slow.results[1] = good("8");
  slow.results[1].serial = 2;
  slow.readNow = {0, 1, 0};
  slow.tagReadMs[1] = slow.startedMs = first.startedMs + 20;
  host::CycleReport fast = slow;
  fast.number = 5;
  fast.ofFastestClass = true;
  fast.readNow = {1, 0, 0};
  fast.tagReadMs[0] = fast.startedMs = first.startedMs + 100;
  ASSERT_TRUE(shown.show(first, nullptr, "", screen, nullptr));
  ASSERT_TRUE(shown.show(slow, &first, "", screen, nullptr));
  ASSERT_TRUE(shown.show(fast, &slow, "", screen, nullptr));
  ASSERT_EQ(writes.size(), 2u) << "the slower class's cycle shows no table";
  EXPECT_NE(writes[1].find("* b"), std::string::npos) << writes[1];
  EXPECT_NE(writes[1].find("  a"), std::string::npos) << writes[1];
  EXPECT_NE(writes[1].find("8 (read 0.1 s ago)"), std::string::npos) << writes[1];
}

}  // namespace
