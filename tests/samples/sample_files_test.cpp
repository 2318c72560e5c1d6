// The sample "_logger", "omron_clk_addr_tab" and items of docs/host-folder.md and
// of the stage folder, read with the libraries' and clkhost's own readers, give what they say they give.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "log/config_reader.h"
#include "media/addr_table_file.h"
#include "tags/items_file.h"
#include "tests/support/test_support.h"

namespace {

using quellon::ClkAddress;
using AddressMap = std::map<std::uint8_t, ClkAddress>;

const std::string sourceDir = TARVIK_SOURCE_DIR;

// The first fenced block (or the one skip blocks further) after the heading
// line of docs/host-folder.md, without its fences.
std::string documentedBlock(const std::string& heading, int skip = 0) {
  const std::string document = testsupport::readFile(sourceDir + "/docs/host-folder.md");
  auto at = document.find("\n" + heading + "\n");
  if (at == std::string::npos) return {};
  for (int k = 0;; ++k) {
    const auto open = document.find("```\n", at);
    const auto close = document.find("\n```", open);
    if (open == std::string::npos || close == std::string::npos) return {};
    if (k == skip) return document.substr(open + 4, close + 1 - (open + 4));
    at = close + 4;
  }
}

struct LoggerSettings {
  std::int32_t level = -99;
  bool enabled = false;
};

LoggerSettings readLoggerSettings(const std::string& text) {
  std::istringstream in(text);
  LoggerSettings s;
  diag::readConfigInt(in, "level", s.level, 2);
  diag::readConfigBool(in, "enabled", s.enabled, true);
  return s;
}

AddressMap readTable(const std::string& text) {
  std::istringstream in(text);
  quellon::AddrTable table;
  quellon::readAddrTable(in, table);
  return table.entries();
}

TEST(SampleLogger, DocsSampleTracesEveryCall) {
  const std::string sample = documentedBlock("## `_logger`");
  ASSERT_FALSE(sample.empty());
  const LoggerSettings s = readLoggerSettings(sample);
  EXPECT_EQ(s.level, 0);
  EXPECT_TRUE(s.enabled);
}

TEST(SampleLogger, StagedSampleTracesEveryCall) {
  const LoggerSettings s = readLoggerSettings(testsupport::readFile(sourceDir + "/clkhost/samples/_logger"));
  EXPECT_EQ(s.level, 0);
  EXPECT_TRUE(s.enabled);
}

TEST(SampleAddrTable, DocsSampleHoldsItsThreeEntries) {
  const std::string sample = documentedBlock("## `omron_clk_addr_tab`");
  ASSERT_FALSE(sample.empty());
  EXPECT_EQ(readTable(sample), (AddressMap{{0, {0, 0, 0}}, {1, {1, 7, 0}}, {2, {1, 8, 0}}}));
}

TEST(SampleAddrTable, StagedSampleHoldsItsTwoEntries) {
  const std::string sample = testsupport::readFile(sourceDir + "/clkhost/samples/omron_clk_addr_tab");
  EXPECT_EQ(readTable(sample), (AddressMap{{0, {0, 1, 0}}, {1, {1, 7, 0}}}));
}

tags::ItemsFile readItems(const std::string& text) {
  tags::ItemsFile items = tags::parseItemsFile(text);
  for (const auto& e : items.errors) ADD_FAILURE() << "line " << e.line << ": " << e.message;
  return items;
}

// A first run pointed at a real controller must not write to a plant.
TEST(SampleItems, StagedSampleOnlyReads) {
  const tags::ItemsFile items = readItems(testsupport::readFile(sourceDir + "/clkhost/samples/items.txt"));
  ASSERT_FALSE(items.tags.empty());
  for (const tags::Tag& tag : items.tags) EXPECT_FALSE(tag.writes()) << tag.name << " is written";
}

// The sample's example of a write, its "#" taken away, is a tag that writes.
TEST(SampleItems, StagedSampleKeepsAnExampleOfAWriteSwitchedOff) {
  const std::string sample = testsupport::readFile(sourceDir + "/clkhost/samples/items.txt");
  const std::string marker = "\n# setpoint_w ";
  const auto at = sample.find(marker);
  ASSERT_NE(at, std::string::npos) << "the sample shows how a tag is written";
  const std::string line = sample.substr(at + 3, sample.find('\n', at + 1) - at - 3);
  const tags::ItemsFile items = readItems(line + "\n");
  ASSERT_EQ(items.tags.size(), 1u) << line;
  EXPECT_TRUE(items.tags[0].writes()) << line;
}

TEST(SampleItems, DocsSampleReadsWithoutAnError) {
  const std::string sample = documentedBlock("## The items file (`items.txt`)", 1);
  ASSERT_FALSE(sample.empty());
  EXPECT_FALSE(readItems(sample).tags.empty());
}

}  // namespace
