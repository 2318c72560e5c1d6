// The documents' tables come from the C++ tables: every FINS end code, name and
// meaning docs/clkhost.md lists is the one clkhost prints, and the area rows of
// docs/host-folder.md are the driver's with our names and how far each reaches.
// (tests/clk holds the link library's error table to its own.)

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/area_table.h"
#include "fins/fins_end_codes.h"
#include "tags/areas.h"
#include "tests/support/test_support.h"

namespace {

// The rows of the markdown table under the given header line of a document of docs/, as written.
std::vector<std::string> documentedRows(const std::string& document, const std::string& header) {
  const std::vector<std::string> lines = testsupport::splitLines(testsupport::readFile(DOCS_DIR "/" + document));
  std::vector<std::string> rows;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] != header) continue;
    for (std::size_t r = k + 2; r < lines.size() && lines[r].rfind("|", 0) == 0; ++r) rows.push_back(lines[r]);
    break;
  }
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& r : rows) text += r + "\n";
  return text;
}

TEST(DocsTables, FinsEndCodesAreTheCppTable) {
  std::vector<std::string> expected;
  for (const fins::FinsEndCode& e : fins::finsEndCodes) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X %02X", static_cast<unsigned>(e.code >> 8), static_cast<unsigned>(e.code & 0xFF));
    expected.push_back("| " + std::string(code) + " | " + std::string(e.name) + " | " + std::string(e.text) + " |");
  }
  const auto rows = documentedRows("clkhost.md", "| end code | name | meaning |");
  EXPECT_EQ(joined(rows), joined(expected)) << "docs/clkhost.md's table should read:\n| end code | name | meaning |\n|---|---|---|\n"
                                            << joined(expected);
}

TEST(DocsTables, AreaRowsAreTheDriversTableWithOurNames) {
  std::vector<std::string> expected;
  for (const tags::AreaInfo& info : tags::areaInfos) {
    const tarvik::AreaRow& row = tarvik::areaTable[info.index];
    char code[8], base[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(row.areaCode));
    std::snprintf(base, sizeof base, "0x%04X", static_cast<unsigned>(row.base));
    expected.push_back("| " + std::to_string(info.index) + " | " + (info.name.empty() ? "—" : std::string(info.name)) +
                       " | " + (info.prefix.empty() ? "—" : std::string(info.prefix)) + " | " + code + " | " + base +
                       " | " + std::to_string(row.bytesPerValue) + " | " + std::to_string(tags::rowWordCount(info.index)) +
                       " | " + std::string(info.what) + " |");
  }
  const auto rows =
      documentedRows("host-folder.md", "| index | our name | prefix | area code | base word | bytes per value | words | what it is |");
  EXPECT_EQ(joined(rows), joined(expected)) << "docs/host-folder.md's table should read:\n" << joined(expected);
}

}  // namespace
