// What the documents say of finsim's models comes from the models themselves:
// where each row of the driver's area table lands in each (docs/host-folder.md),
// which rows a CS/CJ-mode controller answers (the README), and finsim's
// examples (docs/finsim.md).

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/area_table.h"
#include "finsim/exchange_trace.h"
#include "finsim/memory_file.h"
#include "finsim/memory_target.h"
#include "finsim/options.h"
#include "finsim/value_script.h"
#include "sim/controller.h"
#include "tags/areas.h"
#include "tests/support/test_support.h"

namespace {

// The words a driver row reaches before the next row of its area code begins.
std::uint32_t rowSpan(const tarvik::AreaRow& row) {
  std::uint32_t end = 0x10000;
  for (const tarvik::AreaRow& other : tarvik::areaTable) {
    if (other.areaCode == row.areaCode && other.base > row.base && other.base < end) end = other.base;
  }
  return end - row.base;
}

// "H0 to H99": the words the row's offsets reach, one after the other from
// offset 0, in a controller of the model at default sizes; how it is refused otherwise.
std::string landing(const tarvik::AreaRow& row, sim::ModelId model) {
  sim::ControllerProfile profile;
  profile.model = model;
  const sim::SimulatedController controller(profile);
  sim::Placement first{};
  const auto at = [&](std::uint32_t offset, sim::Placement& p) {
    return controller.memory().locate(row.areaCode, static_cast<std::uint16_t>(row.base + offset), 0, 1, p);
  };
  const std::uint16_t endCode = at(0, first);
  if (endCode != 0) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X %02X", endCode >> 8, endCode & 0xFF);
    return std::string("refused: ") + code;
  }
  std::uint32_t last = 0;
  sim::Placement p{};
  while (last + 1 < rowSpan(row) && at(last + 1, p) == 0 && p.memory == first.memory && p.first == first.first + last + 1) {
    ++last;
  }
  const std::string from = finsim::spellTarget(first.memory, first.first);
  return last == 0 ? from : from + " to " + finsim::spellTarget(first.memory, first.first + last);
}

std::vector<std::string> expectedRows() {
  std::vector<std::string> rows;
  for (const tags::AreaInfo& info : tags::areaInfos) {
    const tarvik::AreaRow& row = tarvik::areaTable[info.index];
    char code[8], base[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(row.areaCode));
    std::snprintf(base, sizeof base, "0x%04X", static_cast<unsigned>(row.base));
    rows.push_back("| " + std::to_string(info.index) + " | " + (info.prefix.empty() ? "—" : std::string(info.prefix)) +
                   " | " + code + " | " + base + " | " + landing(row, sim::ModelId::cv) + " | " +
                   landing(row, sim::ModelId::cs) + " |");
  }
  return rows;
}

std::vector<std::string> documentLines(const std::string& document) {
  return testsupport::splitLines(testsupport::readFile(TARVIK_SOURCE_DIR "/" + document));
}

// The lines of the code block of docs/finsim.md whose first line is `first`, that line included.
std::string codeBlock(const std::string& first) {
  const std::vector<std::string> lines = documentLines("docs/finsim.md");
  std::string block;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k] != first || lines[k - 1] != "```") continue;
    for (std::size_t r = k; r < lines.size() && lines[r] != "```"; ++r) block += lines[r] + "\n";
    break;
  }
  EXPECT_FALSE(block.empty()) << "no code block begins with " << first;
  return block;
}

TEST(DocsFinsimExamples, TheMemoryFileAndTheScriptLoad) {
  finsim::FinsServer server;
  std::string error;
  std::istringstream memory(codeBlock("# NODE ADDRESS [FORMAT [ORDER]] VALUE..."));
  EXPECT_TRUE(finsim::loadMemoryFile(memory, "docs/finsim.md", server, error)) << error;
  finsim::ValueScript script;
  std::istringstream values(codeBlock("# NODE ADDRESS [FORMAT [ORDER]] KIND ..."));
  EXPECT_TRUE(script.load(values, "docs/finsim.md", server, error)) << error;
}

TEST(DocsFinsimExamples, ThePlantCommandLineIsFinsims) {
  const std::string block = codeBlock("finsim --model=cs@1.8 --mode=run --fault=non-fatal-error=0x0100@1.9 "
                                      "--fault=end-code-flags@1.9 --fault=silent@1.10");
  std::vector<std::string> arguments;
  std::istringstream words(block);
  for (std::string w; words >> w;) arguments.push_back(w);
  arguments.erase(arguments.begin());
  const finsim::CommandLine line = finsim::parseCommandLine(arguments);
  ASSERT_EQ(line.outcome, finsim::CommandLine::Outcome::run) << line.text;
  EXPECT_EQ(line.options.plant.profileFor({1, 8}).controller.model, sim::ModelId::cs);
  EXPECT_EQ(line.options.plant.profileFor({1, 9}).controller.nonFatalErrors, 0x0100);
  EXPECT_TRUE(line.options.plant.profileFor({1, 10}).faults.silent);
}

// The --verbose lines docs/finsim.md shows are what finsim prints for those requests.
TEST(DocsFinsimExamples, TheVerboseLinesAreFinsims) {
  finsim::FinsServer server;
  std::string lines;
  for (const auto& [sid, text] : {std::pair<std::uint8_t, std::vector<std::uint8_t>>{5, {1, 1, 0x82, 0, 100, 0, 0, 1}},
                                  {6, {1, 2, 0x80, 0x04, 0x32, 0, 0, 1, 0, 7}}}) {
    std::vector<std::uint8_t> datagram{0x80, 0, 2, 1, 7, 0, 0, 9, 0, sid};
    datagram.insert(datagram.end(), text.begin(), text.end());
    const auto response = server.handleDatagram(datagram);
    lines += finsim::describeExchange(server, datagram, response) + "\n";
  }
  EXPECT_EQ(codeBlock("0.9.0 -> 1.7.0 sid 5: 01 01 memory area read, D100 (area 0x82 address 0x0064.00) count 1: 00 00 "
                      "normal completion"),
            lines);
}

TEST(DocsAreaModels, TheRowsLandAsTheModelsSay) {
  const std::string header = "| index | prefix | area code | base word | cv model (default) | cs model |";
  const std::vector<std::string> lines = documentLines("docs/host-folder.md");
  std::string found, expected;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] != header) continue;
    for (std::size_t r = k + 2; r < lines.size() && lines[r].rfind("|", 0) == 0; ++r) found += lines[r] + "\n";
    break;
  }
  for (const std::string& row : expectedRows()) expected += row + "\n";
  EXPECT_EQ(found, expected) << "docs/host-folder.md's table should read:\n" << header << "\n|---|---|---|---|---|---|\n" << expected;
}

// The cells of the README's row of which controllers answer which areas that begins with start.
std::vector<std::string> readmeCells(const std::string& start) {
  for (const std::string& line : documentLines("README.md")) {
    if (!line.starts_with(start)) continue;
    std::vector<std::string> cells;
    std::istringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
    return cells;
  }
  return {};
}

// The prefixes a cell names in backticks.
std::set<std::string> prefixesIn(const std::string& cell) {
  static const std::regex quoted("`([^`]*)`");
  std::set<std::string> found;
  for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it) found.insert((*it)[1].str());
  return found;
}

// A controller of CV-mode codes answers every row; one of CS/CJ-mode codes
// only the rows the README names, the current EM bank with 11 03 and every other
// with 11 01, as finsim's models do.
TEST(DocsAreaModels, TheReadmeNamesTheRowsEachKindOfControllerAnswers) {
  std::set<std::string> answeredByCs;
  for (const tags::AreaInfo& info : tags::areaInfos) {
    const tarvik::AreaRow& row = tarvik::areaTable[info.index];
    EXPECT_FALSE(landing(row, sim::ModelId::cv).starts_with("refused")) << "row " << info.index;
    const std::string cs = landing(row, sim::ModelId::cs);
    if (!cs.starts_with("refused")) answeredByCs.insert(info.prefix.empty() ? "row " + std::to_string(info.index) : std::string(info.prefix));
    // The current EM bank is addressed from word 0xE000, past a bank's words: an address, not a missing area.
    else EXPECT_EQ(cs, info.prefix == "E" ? "refused: 11 03" : "refused: 11 01") << "row " << info.index;
  }
  const auto cv = readmeCells("| one that takes CV-mode codes");
  ASSERT_EQ(cv.size(), 3u);
  EXPECT_EQ(cv[1], " every row ");
  const auto cs = readmeCells("| one set to CS/CJ-mode codes only");
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(prefixesIn(cs[1]), answeredByCs);
  EXPECT_NE(cs[2].find("11 01"), std::string::npos) << cs[2];
  EXPECT_NE(cs[2].find("`E` (the current EM bank"), std::string::npos) << cs[2];
  EXPECT_NE(cs[2].find("11 03"), std::string::npos) << cs[2];
}

}  // namespace
