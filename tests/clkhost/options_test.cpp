// clkhost's command line follows the GNU conventions.

#include "clkhost/options.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

bool parse(std::vector<const char*> words, clkhost::Options& o, std::string& why) {
  words.insert(words.begin(), "clkhost");
  return clkhost::parseOptions(static_cast<int>(words.size()), words.data(), o, why);
}

TEST(Options, TakeValuesAfterAnEqualsSignOrAsTheNextWord) {
  clkhost::Options o;
  std::string why;
  ASSERT_TRUE(parse({"--cycles=3", "--interval", "50", "--write=a=0x10", "--write", "b=-1", "my.txt", "-v"}, o, why))
      << why;
  EXPECT_EQ(o.cycles, 3);
  EXPECT_EQ(o.intervalMs, 50);
  ASSERT_EQ(o.writes.size(), 2u);
  EXPECT_EQ(o.writes[0], (std::pair<std::string, std::string>{"a", "0x10"}));
  EXPECT_EQ(o.writes[1], (std::pair<std::string, std::string>{"b", "-1"}));
  EXPECT_EQ(o.itemsFile, "my.txt");
  EXPECT_TRUE(o.verbose);
}

TEST(Options, DoubleDashEndsTheOptions) {
  clkhost::Options o;
  std::string why;
  ASSERT_TRUE(parse({"--json", "--", "--odd-name.txt"}, o, why)) << why;
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.itemsFile, "--odd-name.txt");
}

TEST(Options, MaxGapIsReadInWordsWithAnyGapOneRequestHoldsByDefault) {
  clkhost::Options o;
  std::string why;
  EXPECT_EQ(o.maxGap, 126u);
  ASSERT_TRUE(parse({"--max-gap=0"}, o, why)) << why;
  EXPECT_EQ(o.maxGap, 0u);
  ASSERT_TRUE(parse({"--max-gap", "20"}, o, why)) << why;
  EXPECT_EQ(o.maxGap, 20u);
}

TEST(Options, CyclesZeroMeansUntilStopped) {
  clkhost::Options o;
  std::string why;
  ASSERT_TRUE(parse({"--cycles", "0"}, o, why)) << why;
  EXPECT_EQ(o.cycles, 0);
}

struct BadCommand {
  const char* name;
  std::vector<const char*> words;
  const char* why;
};

void PrintTo(const BadCommand& c, std::ostream* os) { *os << c.name; }

class BadCommands : public ::testing::TestWithParam<BadCommand> {};

TEST_P(BadCommands, AreRefusedWithTheReason) {
  clkhost::Options o;
  std::string why;
  EXPECT_FALSE(parse(GetParam().words, o, why));
  EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommands,
    ::testing::Values(BadCommand{"UnknownOption", {"--colour"}, "unknown option --colour"},
                      BadCommand{"MissingValue", {"--cycles"}, "--cycles needs a value"},
                      BadCommand{"FlagWithValue", {"--json=yes"}, "--json takes no value"},
                      BadCommand{"NegativeCycles", {"--cycles=-1"}, "--cycles needs a number of cycles (0: until stopped)"},
                      BadCommand{"WriteWithoutName", {"--write==5"}, "--write needs NAME=VALUE"},
                      BadCommand{"NegativeMaxGap", {"--max-gap=-1"}, "--max-gap needs a number of words, 0 to 65535"},
                      BadCommand{"MaxGapNotANumber", {"--max-gap=all"}, "--max-gap needs a number of words, 0 to 65535"},
                      BadCommand{"TwoItemsFiles", {"a.txt", "b.txt"}, "more than one items file given: b.txt"},
                      BadCommand{"CheckAndDryRun", {"--check", "--dry-run"},
                                 "--check and --dry-run are two ways of looking before sending; give one"},
                      BadCommand{"DryRunAsJson", {"--dry-run", "--json"},
                                 "--dry-run writes text for a person; it takes no --json or --csv"},
                      BadCommand{"CheckIntoCsv", {"--check", "--csv=x.csv"},
                                 "--check writes text for a person; it takes no --json or --csv"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Options, CheckAndDryRunTakeAnItemsFile) {
  clkhost::Options check, dry;
  std::string why;
  ASSERT_TRUE(parse({"--check", "plant.txt"}, check, why)) << why;
  EXPECT_TRUE(check.check);
  EXPECT_EQ(check.itemsFile, "plant.txt");
  ASSERT_TRUE(parse({"--dry-run", "--write=a=1"}, dry, why)) << why;
  EXPECT_TRUE(dry.dryRun);
  EXPECT_FALSE(dry.check);
}

// --help names every file clkhost reads and the folder it is looked for in.
TEST(Options, HelpNamesTheFilesItReadsAndWhere) {
  const std::string help = clkhost::usageText();
  for (const char* file : {"ITEMS_FILE", "omron_clk_addr_tab", "clk_lib.conf", "CLK_LIB_CONF", "_logger",
                           "tarvik_clk.log", "quellon.log", "--dry-run", "--check"}) {
    EXPECT_NE(help.find(file), std::string::npos) << file;
  }
  EXPECT_NE(help.find("beside clkhost: " + platform::directoryPart(platform::executablePath()) + "\n"), std::string::npos)
      << help;
}

TEST(Options, HelpAndVersion) {
  clkhost::Options o;
  std::string why;
  ASSERT_TRUE(parse({"-h", "--version"}, o, why));
  EXPECT_TRUE(o.help);
  EXPECT_TRUE(o.version);
  EXPECT_EQ(clkhost::versionText().rfind("clkhost ", 0), 0u);
}

}  // namespace
