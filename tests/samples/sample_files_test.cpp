// The sample "_logger" and "omron_clk_addr_tab" of the README and of the stage
// folder, read with the libraries' own readers, give what they say they give.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "log/config_reader.h"
#include "media/addr_table_file.h"
#include "tests/support/test_support.h"

namespace {

using quellon::ClkAddress;
using AddressMap = std::map<std::uint8_t, ClkAddress>;

const std::string sourceDir = TARVIK_SOURCE_DIR;

// The first fenced block after the README's heading line, without its fences.
std::string readmeBlock(const std::string& heading) {
  const std::string readme = testsupport::readFile(sourceDir + "/README.md");
  const auto at = readme.find("\n" + heading + "\n");
  if (at == std::string::npos) return {};
  const auto open = readme.find("```\n", at);
  const auto close = readme.find("\n```", open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return readme.substr(open + 4, close + 1 - (open + 4));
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

TEST(SampleLogger, ReadmeSampleTracesEveryCall) {
  const std::string sample = readmeBlock("### `_logger`");
  ASSERT_FALSE(sample.empty());
  const LoggerSettings s = readLoggerSettings(sample);
  EXPECT_EQ(s.level, 0);
  EXPECT_TRUE(s.enabled);
}

TEST(SampleLogger, StagedSampleTracesEveryCall) {
  const LoggerSettings s = readLoggerSettings(testsupport::readFile(sourceDir + "/host/samples/_logger"));
  EXPECT_EQ(s.level, 0);
  EXPECT_TRUE(s.enabled);
}

TEST(SampleAddrTable, ReadmeSampleHoldsItsThreeEntries) {
  const std::string sample = readmeBlock("### `omron_clk_addr_tab`");
  ASSERT_FALSE(sample.empty());
  EXPECT_EQ(readTable(sample), (AddressMap{{0, {0, 0, 0}}, {1, {1, 7, 0}}, {2, {1, 8, 0}}}));
}

TEST(SampleAddrTable, StagedSampleHoldsItsTwoEntries) {
  const std::string sample = testsupport::readFile(sourceDir + "/host/samples/omron_clk_addr_tab");
  EXPECT_EQ(readTable(sample), (AddressMap{{0, {0, 1, 0}}, {1, {1, 7, 0}}}));
}

}  // namespace
