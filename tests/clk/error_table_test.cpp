// docs/host-folder.md's table of the stand-in's error codes is the one in clk/api/clk_errors.h.

#include <gtest/gtest.h>

#include <string>

#include "clk/api/clk_errors.h"
#include "tests/support/test_support.h"

namespace {

std::string tableFromTheHeader() {
  std::string table = "| code | name | meaning |\n|---|---|---|\n";
  for (const clk::ClkErrorCode& e : clk::clkErrorCodes) {
    table += "| " + std::to_string(e.code) + " | " + std::string(e.name) + " | " + std::string(e.text) + " |\n";
  }
  return table;
}

TEST(ErrorTable, TheDocsShowTheTableOfTheHeader) {
  const std::string document = testsupport::readFile(std::string(TARVIK_SOURCE_DIR) + "/docs/host-folder.md");
  const std::string begin = "<!-- clk error table -->\n", end = "<!-- end of clk error table -->";
  const auto from = document.find(begin), to = document.find(end);
  ASSERT_NE(from, std::string::npos) << "docs/host-folder.md lacks the line " << begin;
  ASSERT_NE(to, std::string::npos) << "docs/host-folder.md lacks the line " << end;
  EXPECT_EQ(document.substr(from + begin.size(), to - from - begin.size()), tableFromTheHeader())
      << "paste this table into docs/host-folder.md between the two marker lines";
}

TEST(ErrorTable, CodesAndNamesAreUnique) {
  for (std::size_t a = 0; a < clk::clkErrorCodes.size(); ++a) {
    for (std::size_t b = a + 1; b < clk::clkErrorCodes.size(); ++b) {
      EXPECT_NE(clk::clkErrorCodes[a].code, clk::clkErrorCodes[b].code);
      EXPECT_NE(clk::clkErrorCodes[a].name, clk::clkErrorCodes[b].name);
    }
  }
}

}  // namespace
