// The README's quick start, run as written from a copy of the stage folder:
// the sample poll, a write read back, finsim over FINS/UDP and FINS/TCP, the
// live page; then a real controller's clk_lib.conf and omron_clk_addr_tab
// checked with clkhost --check, finsim standing in for the controller. What
// the README shows is what clkhost prints, but for the time, the folder, round
// trips and the ports finsim and the page got.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "clkhost/stop_signal.h"
#include "tests/clkhost/stage_copy.h"
#include "tests/docs/doc_blocks.h"
#include "tests/support/test_support.h"

namespace {

const std::string readme = "README.md";
const std::string quickStart = "## Quick start";
const std::string aController = "## Pointing it at a controller";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

// The line with its numbers made patterns: a round trip or a count may differ, the words may not.
std::regex shapeOf(const std::string& line) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  static const std::regex number(R"([0-9]+(\\\.[0-9]+)*)");
  const std::string escaped = std::regex_replace(line, special, R"(\$&)");
  return std::regex(std::regex_replace(escaped, number, "[0-9]+(\\.[0-9]+)*"));
}

// True when some line of the output has the shape of line.
bool printedAlike(const std::string& line, const std::vector<std::string>& output) {
  const std::regex shape = shapeOf(line);
  return std::any_of(output.begin(), output.end(), [&](const std::string& o) { return std::regex_match(o, shape); });
}

class DocsQuickStart : public hosttest::StageCopy {};

// scripts/run.sh ends by polling the sample in the stage folder; its table opens as shown.
TEST_F(DocsQuickStart, TheSamplePollPrintsTheTableShown) {
  const docs::Block shown = docs::blockAfter(readme, quickStart, "cycle 1 at ");
  ASSERT_GE(shown.lines.size(), 3u);
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto printed = testsupport::splitLines(result.out);
  ASSERT_GE(printed.size(), shown.lines.size());
  EXPECT_TRUE(std::regex_match(printed[0], shapeOf(shown.lines[0]))) << printed[0];
  EXPECT_EQ(std::vector<std::string>(printed.begin() + 1, printed.begin() + static_cast<long>(shown.lines.size())),
            std::vector<std::string>(shown.lines.begin() + 1, shown.lines.end()));
}

// A command line's words up to its remark.
std::vector<std::string> wordsBeforeRemark(const std::string& line) {
  std::istringstream in(line.substr(0, line.find(" # ")));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Each line of the commands runs as written: finsim on a free port instead of
// 9600, the page on a free port instead of 8080. Each printf writes
// clk_lib.conf; each ./clkhost prints the line its remark shows, a run until
// stopped once its page is served, and a stop by Ctrl-C is the exit of SIGINT.
// A build without HTTP refuses the page's run instead.
TEST_F(DocsQuickStart, EachCommandPrintsTheLineItsRemarkShows) {
  const docs::Block commands = docs::blockAfter(readme, quickStart, "cd build/gcc/stage");
  ASSERT_FALSE(commands.lines.empty());
  std::string endpoint = "127.0.0.1:9600";
  int runs = 0, overFinsim = 0;
  for (const std::string& line : commands.lines) {
    const std::vector<std::string> words = wordsBeforeRemark(line);
    const std::string remark = line.find(" # ") == std::string::npos ? "" : line.substr(line.find(" # ") + 3);
    static const std::regex printfLine(R"(^printf '([^']*)' > clk_lib\.conf)");
    std::smatch m;
    if (line.starts_with("./finsim &")) {
      ASSERT_NO_FATAL_FAILURE(startFinsim());
      EXPECT_NE(testsupport::listeningPort(remark), 0) << remark << " is not finsim's first line";
      endpoint = finsim_->endpoint();
    } else if (std::regex_search(line, m, printfLine)) {
      dir_.write("clk_lib.conf", replaced(replaced(m[1].str(), "\\n", "\n"), "127.0.0.1", endpoint));
    } else if (!words.empty() && words[0] == "./clkhost") {
      std::vector<std::string> args(words.begin() + 1, words.end());
      const std::string shown = replaced(replaced(remark, "127.0.0.1:9600", endpoint), "…", dir_.path().string());
      ++runs;
      overFinsim += finsim_ ? 1 : 0;
      const bool servesPage = std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--http="); });
      if (servesPage && !TARVIK_BUILT_WITH_HTTP) {
        // This build has no page: the run must say so and stop, not poll on silently.
        const auto result = run(args);
        EXPECT_NE(result.exitCode, 0) << line;
        EXPECT_NE(result.err.find("this clkhost was built without HTTP"), std::string::npos) << line << "\n" << result.err;
        continue;
      }
      if (std::find(args.begin(), args.end(), "--cycles=0") != args.end()) {
        for (std::string& a : args) a = a.starts_with("--http=") ? "--http=127.0.0.1:0" : a;
        hosttest::RunningHost host(dir_.file("clkhost"), args, dir_.path());
        EXPECT_TRUE(host.waitForFile("run.err", "clkhost: http: serving http://127.0.0.1:", 10000)) << line;
        EXPECT_TRUE(host.waitForOutput("cycle 1 at ", 10000)) << line;
        EXPECT_EQ(host.stop(SIGINT, 10000), clkhost::exitCodeForSignal(SIGINT)) << line;
        EXPECT_TRUE(printedAlike(shown, testsupport::splitLines(dir_.read("run.err")))) << shown << "\n" << dir_.read("run.err");
        continue;
      }
      const auto result = run(args);
      EXPECT_EQ(result.exitCode, 0) << line << "\n" << result.out << result.err;
      const std::string squeezedOut = hosttest::squeezed(result.out);
      EXPECT_NE(("\n" + squeezedOut).find("\n" + hosttest::squeezed(shown) + "\n"), std::string::npos)
          << line << "\nprints no line\n" << shown << "\n" << result.out;
    }
  }
  EXPECT_EQ(runs, 5) << "every ./clkhost line runs";
  EXPECT_EQ(overFinsim, 3) << "three of them through finsim";
}

// The real controller's files, its address made finsim's, pass the check as shown.
TEST_F(DocsQuickStart, ARealControllersFilesPassTheCheckShown) {
  const docs::Block conf = docs::blockAfter(readme, aController, "backend bridge");
  const docs::Block table = docs::blockAfter(readme, aController, "0\t");
  const docs::Block check = docs::blockAfter(readme, aController, "./clkhost --check");
  ASSERT_FALSE(conf.lines.empty());
  ASSERT_FALSE(table.lines.empty());
  ASSERT_GE(check.lines.size(), 2u);
  const std::string controller = "192.0.2.17";
  ASSERT_NE(conf.text().find(controller), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(startFinsim());
  dir_.write("clk_lib.conf", replaced(conf.text(), controller, finsim_->endpoint()));
  dir_.write("omron_clk_addr_tab", table.text());
  const auto result = run({"--check"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto printed = testsupport::splitLines(replaced(result.out, finsim_->endpoint(), controller + ":9600"));
  for (std::size_t k = 1; k < check.lines.size(); ++k) {
    EXPECT_TRUE(printedAlike(check.lines[k], printed)) << check.lines[k] << "\nis not what --check printed:\n" << result.out;
  }
}

// The summary lines and the lines a UnitID gets, shown in docs/clkhost.md under clkhost's
// --cycles, are what a run prints, numbers aside: here two cycles over the
// bridge, UnitID 2 a controller that does not answer and is demoted after its first miss.
TEST_F(DocsQuickStart, TheSummaryLinesShownAreWhatARunPrints) {
  ASSERT_NO_FATAL_FAILURE(useFinsim({"--fault=silent@1.8"}));
  dir_.write("clk_lib.conf", testsupport::readFile(dir_.file("clk_lib.conf")) + "demote-after 1\n");
  dir_.write("omron_clk_addr_tab", testsupport::readFile(dir_.file("omron_clk_addr_tab")) + "2\t1.8.0\n");
  dir_.write("items.txt", "a 1 D0\nb 1 D1\nc 2 D0\n");
  const auto result = run({"--cycles=2", "--interval=0"});
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  const auto printed = testsupport::splitLines(result.out);
  const std::string all = testsupport::readFile(docs::sourcePath("docs/clkhost.md"));
  for (const std::string& first : {std::string("summary: "), std::string("UnitID 1 (1.7.0): ")}) {
    const auto at = all.find("\n  " + first);
    ASSERT_NE(at, std::string::npos) << "docs/clkhost.md shows no block beginning with " << first;
    const auto end = all.find("\n  ```", at);
    for (std::string line : testsupport::splitLines(all.substr(at + 1, end - at))) {
      line.erase(0, 2);
      // The document's controllers stand at their own addresses; here finsim answers for both.
      line = std::regex_replace(line, std::regex(R"(udp 192\.0\.2\.[0-9]+:9600)"), "udp " + finsim_->endpoint());
      EXPECT_TRUE(printedAlike(line, printed)) << line << "\nis not what the run printed:\n" << result.out;
    }
  }
}

}  // namespace
