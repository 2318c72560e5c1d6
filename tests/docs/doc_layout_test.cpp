// What a newcomer meets first: the README opens with the two commands, then a
// quick start short enough to read at once, then the contents; every link of
// the documents reaches a file or a heading; the deployment note's examples
// are what the zip holds and what clkhost takes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "clkhost/options.h"
#include "log/config_reader.h"
#include "tests/docs/doc_blocks.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& document) {
  return testsupport::splitLines(testsupport::readFile(docs::sourcePath(document)));
}

// The anchor a heading gets: lower case, punctuation but - and _ dropped, blanks made -.
std::string anchorOf(const std::string& heading) {
  std::string text = heading.substr(heading.find(' ') + 1), anchor;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') anchor += static_cast<char>(std::tolower(c));
    else if (c == ' ') anchor += '-';
    else if (static_cast<unsigned char>(c) >= 0x80) anchor += c;  // letters beyond ASCII stay
  }
  return anchor;
}

std::set<std::string> anchorsOf(const std::string& document) {
  std::set<std::string> anchors;
  bool inFence = false;
  for (const std::string& line : lines(document)) {
    if (line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')).starts_with("```"))
      inFence = !inFence;
    if (!inFence && line.starts_with("#")) anchors.insert(anchorOf(line));
  }
  return anchors;
}

TEST(DocsLayout, TheReadmeOpensWithTheTwoCommands) {
  const auto blocks = docs::documentBlocks("README.md");
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front().line, 3) << "the commands come right under the title";
  ASSERT_EQ(blocks.front().lines.size(), 2u);
  EXPECT_TRUE(blocks.front().lines[0].starts_with("scripts/run.sh ")) << blocks.front().lines[0];
  EXPECT_TRUE(blocks.front().lines[1].starts_with("scripts/test.sh ")) << blocks.front().lines[1];
}

// The quick start comes next and fits a screen; the contents follow it and
// name every section of the README.
TEST(DocsLayout, AQuickStartOfAtMost40LinesThenTheContents) {
  const auto all = lines("README.md");
  std::vector<std::string> headings;
  for (const std::string& line : all) {
    if (line.starts_with("## ")) headings.push_back(line);
  }
  ASSERT_GE(headings.size(), 3u);
  EXPECT_EQ(headings[0], "## Quick start");
  EXPECT_EQ(headings[1], "## Contents");
  auto quick = docs::section("README.md", "## Quick start");
  while (!quick.empty() && quick.back().empty()) quick.pop_back();
  EXPECT_LE(quick.size(), 40u);
  const auto contents = docs::section("README.md", "## Contents");
  std::string listed;
  for (const std::string& line : contents) listed += line + "\n";
  for (std::size_t k = 2; k < headings.size(); ++k) {
    EXPECT_NE(listed.find("](#" + anchorOf(headings[k]) + ")"), std::string::npos) << headings[k] << " is not in the contents";
  }
  EXPECT_NE(listed.find("](docs/CONTRIBUTING.md"), std::string::npos) << "the contributors' document is not linked";
}

class DocsLinks : public ::testing::TestWithParam<std::string> {};

// A link reaches a file of the source folder, and its #anchor a heading there.
TEST_P(DocsLinks, EveryLinkReachesAFileOrAHeading) {
  const std::string document = GetParam();
  const std::string text = testsupport::readFile(docs::sourcePath(document));
  static const std::regex link(R"(\]\(([^)\s]+)\))");
  int checked = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
    const std::string target = (*it)[1].str();
    if (target.starts_with("http")) continue;
    const auto hash = target.find('#');
    const std::string file = target.substr(0, hash);
    const std::string linked = file.empty() ? document
                                            : fs::path(document).parent_path().append(file).lexically_normal().string();
    ++checked;
    ASSERT_TRUE(fs::exists(docs::sourcePath(linked))) << document << " links " << target << ": no file " << linked;
    if (hash == std::string::npos) continue;
    EXPECT_TRUE(anchorsOf(linked).contains(target.substr(hash + 1))) << document << " links " << target << ": no such heading";
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Documents, DocsLinks, ::testing::Values("README.md", "docs/CONTRIBUTING.md"),
                         [](const auto& p) { return p.param == "README.md" ? std::string("Readme") : std::string("Contributing"); });

// The lines of the deployment note indented as an example, by paragraph.
std::vector<std::string> deployExamples() {
  std::vector<std::string> examples;
  bool inExample = false;
  for (const std::string& line : lines("packaging/DEPLOY.txt")) {
    const bool example = line.starts_with("  ") && !line.starts_with("   ");
    if (example && !inExample) examples.emplace_back();
    if (example) examples.back() += line.substr(2) + "\n";
    inExample = example;
  }
  return examples;
}

struct LoggerSettings {
  std::int32_t level = -1;
  bool enabled = false;
};

LoggerSettings readLogger(const std::string& text) {
  LoggerSettings s;
  std::istringstream in(text);
  diag::readConfigInt(in, "level", s.level, 2);
  diag::readConfigBool(in, "enabled", s.enabled, true);
  return s;
}

// The zip's _logger writes errors only, and the note shows it as it is.
TEST(DocsDeploymentNote, TheZipsLoggerLogsErrorsOnlyAsTheNoteShows) {
  const LoggerSettings zip = readLogger(testsupport::readFile(docs::sourcePath("packaging/_logger")));
  EXPECT_EQ(zip.level, 2);
  EXPECT_TRUE(zip.enabled);
  const auto examples = deployExamples();
  const auto shown = std::find_if(examples.begin(), examples.end(), [](const std::string& e) { return e.starts_with("level="); });
  ASSERT_NE(shown, examples.end()) << "DEPLOY.txt shows no _logger";
  const LoggerSettings note = readLogger(*shown);
  EXPECT_EQ(note.level, zip.level);
  EXPECT_EQ(note.enabled, zip.enabled);
}

// Every clkhost.exe command line of the note is one clkhost takes.
TEST(DocsDeploymentNote, ItsClkhostCommandLinesParse) {
  int checked = 0;
  for (const std::string& example : deployExamples()) {
    for (const std::string& line : testsupport::splitLines(example)) {
      std::istringstream words(line);
      std::string program;
      words >> program;
      if (!program.ends_with("clkhost.exe")) continue;
      std::vector<std::string> args;
      for (std::string w; words >> w;) args.push_back(w);
      std::vector<const char*> argv{"clkhost"};
      for (const auto& a : args) argv.push_back(a.c_str());
      clkhost::Options options;
      std::string why;
      EXPECT_TRUE(clkhost::parseOptions(static_cast<int>(argv.size()), argv.data(), options, why)) << line << ": " << why;
      EXPECT_TRUE(options.check) << line << ": the note's first run is a check";
      ++checked;
    }
  }
  EXPECT_GT(checked, 0) << "DEPLOY.txt shows no clkhost.exe --check";
}

}  // namespace
