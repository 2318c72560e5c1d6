// What a newcomer meets first: the README says what it is and opens with the
// two commands, then a quick start short enough to read at once, and leads
// into the documents of docs/; every link of the documents reaches a file or a
// heading; the deployment note's examples are what the zip holds and what clkhost takes.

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

// The two commands a newcomer types come first, then what it is, drawn.
TEST(DocsLayout, TheReadmeOpensWithTheTwoCommandsThenWhatItIs) {
  const auto blocks = docs::documentBlocks("README.md");
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].info, "sh");
  ASSERT_EQ(blocks[0].lines.size(), 2u);
  EXPECT_TRUE(blocks[0].lines[0].starts_with("scripts/run.sh ")) << blocks[0].lines[0];
  EXPECT_TRUE(blocks[0].lines[1].starts_with("scripts/test.sh ")) << blocks[0].lines[1];
  EXPECT_LE(blocks[0].line, 5) << "the commands come right under the title";
  EXPECT_TRUE(blocks[1].info.empty() && !blocks[1].lines.empty() && blocks[1].lines[0].starts_with(" clkhost (host) "))
      << "the drawing comes next";
}

// The README is the user's way in, in this order, each section with its way
// on into the documents; the rest is in docs/.
TEST(DocsLayout, TheReadmeIsShortAndEachSectionLeadsIntoTheDocuments) {
  const auto all = lines("README.md");
  EXPECT_LE(all.size(), 300u);
  std::vector<std::string> headings;
  for (const std::string& line : all) {
    if (line.starts_with("## ")) headings.push_back(line);
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"## Quick start", "## Pointing it at a controller",
                                                "## Which controllers answer which areas", "## When something does not answer",
                                                "## The gateway", "## Windows", "## Building and testing", "## The manual"}));
  for (const std::string& heading : headings) {
    std::string text;
    for (const std::string& line : docs::section("README.md", heading)) text += line + "\n";
    EXPECT_NE(text.find("](docs/"), std::string::npos) << heading << " links into no document of docs/";
  }
  std::string readme;
  for (const std::string& line : all) readme += line + "\n";
  for (const std::string& document : docs::documents()) {
    if (document == "README.md") continue;
    EXPECT_NE(readme.find("](" + document), std::string::npos) << document << " is not linked";
  }
}

// From the first 150 lines a newcomer polls, writes a value and reads it back,
// and opens the live page; the quick start fits a screen.
TEST(DocsLayout, TheQuickStartPollsWritesReadsBackAndShowsTheLivePage) {
  auto quick = docs::section("README.md", "## Quick start");
  while (!quick.empty() && quick.back().empty()) quick.pop_back();
  EXPECT_LE(quick.size(), 40u);
  std::vector<std::string> commands;
  bool polled = false;
  for (const docs::Block& block : docs::documentBlocks("README.md")) {
    if (block.line > 150) break;
    polled = polled || (!block.lines.empty() && block.lines[0].starts_with("cycle 1 at "));
    if (block.info == "sh") commands.insert(commands.end(), block.lines.begin(), block.lines.end());
  }
  EXPECT_TRUE(polled) << "no polled table";
  const auto write = std::find_if(commands.begin(), commands.end(), [](const std::string& c) { return c.starts_with("./clkhost -w "); });
  ASSERT_NE(write, commands.end()) << "no write";
  EXPECT_TRUE(std::any_of(write + 1, commands.end(), [](const std::string& c) { return c.starts_with("./clkhost "); }))
      << "no run after the write";
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
    return c.starts_with("./clkhost ") && c.find("--http=") != std::string::npos;
  })) << "no live page";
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

INSTANTIATE_TEST_SUITE_P(Documents, DocsLinks, ::testing::ValuesIn(docs::documents()),
                         [](const auto& p) { return docs::testNameOf(p.param); });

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
