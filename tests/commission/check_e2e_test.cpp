// clkhost --check and --dry-run, run from a copy of the stage folder as a
// user would: the check names each finding with its file and line and exits
// 0, 1 or 2; a dry run shows the requests and sends nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/clkhost/stage_copy.h"
#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"

namespace {

using hosttest::StageCopy;

struct CheckCase {
  const char* name;
  const char* file;     // a file of the folder to write, or none
  const char* content;
  int exitCode;
  std::vector<std::string> lines;  // findings the output holds, whole lines
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class HostCheck : public StageCopy, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(HostCheck, NamesEachFindingWithItsFileAndLine) {
  const CheckCase& c = GetParam();
  if (*c.file != '\0') dir_.write(c.file, c.content);
  const auto result = run({"--check"});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
  // Each finding begins a line; a round trip's milliseconds end some of them.
  for (const std::string& line : c.lines) {
    EXPECT_NE(("\n" + result.out).find("\n" + line), std::string::npos) << line << "\n---\n" << result.out;
  }
  EXPECT_NE(result.out.find("\ncheck: "), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCheck,
    ::testing::Values(
        CheckCase{"StagedFolderIsWell", "", "", 0,
                  {"items.txt: ok: 8 tag(s) on UnitID(s) 0, 1; 0 of them written",
                   "omron_clk_addr_tab: ok: 2 entries: UnitID 0 (0.1.0), UnitID 1 (1.7.0)",
                   "omron_clk_addr_tab:3: ok: UnitID 0 (0.1.0) answers a one-word read of D100 (tag setpoint, line 13) "
                   "in ",
                   "check: 0 error(s), 0 warning(s); exit 0"}},
        CheckCase{"ByteOrderMarkHidesUnitIdZero", "omron_clk_addr_tab", "\xEF\xBB\xBF" "0\t0.1.0\n1\t1.7.0\n", 2,
                  {"omron_clk_addr_tab:1: warning: the media library skips this line: it begins with a byte-order mark "
                   "(the file was saved as UTF-8 with a mark); save it without one",
                   "omron_clk_addr_tab: error: no entry for UnitID 0: the media library opens the Controller Link "
                   "session on the unit of UnitID 0's address, and StartMedia fails without it",
                   "note: routes not tried: a run would stop on the errors above"}},
        CheckCase{"SkippedLineOfAnUnusedUnitId", "omron_clk_addr_tab", "0\t0.1.0\n1\t1.7.0\n2\t1.8.0  \n", 1,
                  {"omron_clk_addr_tab:3: warning: the media library skips this line: '  ' follows the unit; nothing "
                   "may, not even a blank or a remark (a remark takes a line of its own, beginning with ';')"}},
        CheckCase{"TimerPastItsArea", "items.txt", "ok 0 D1\npv 1 T2048 bcd\n", 2,
                  {"items.txt:2: error: T2048 is past the end of its area (T0 to T2047): the driver would reach C0 "
                   "there, as both rows are area code 0x81"}},
        CheckCase{"LoggerSwitchedOffByYes", "_logger", "enabled=yes\n", 1,
                  {"_logger:1: warning: enabled 'yes' reads as off; write one of the plain values: on, off, ON, OFF, "
                   "true, false, TRUE, FALSE, 1, 0",
                   "_logger: ok: logging off: neither library writes a log"}},
        CheckCase{"BridgeWithoutARouteForUnitIdZero", "clk_lib.conf", "backend bridge\nnode 1.7 127.0.0.1:9\n", 2,
                  {"clk_lib.conf: error: no node, network or gateway line covers UnitID 0 (0.1.0): its requests fail "
                   "with no_route"}},
        // A refused read is an error: the run fails the tags of that area.
        CheckCase{"ControllerAnswersWithAnErrorEndCode", "clk_lib.conf", "fault 1.7.0 end-code 1103\n", 2,
                  {"clk_lib.conf: warning: it injects faults (fault or open-fail lines), which are for tests: values "
                   "will fail on purpose",
                   "omron_clk_addr_tab:4: error: UnitID 1 (1.7.0) answers, but refuses a one-word read of H5 (tag "
                   "alarm_bits, line 18): erroneous reply: end code 11 03 address range error; a run fails the tag(s) "
                   "alarm_bits (line 18): the word lies past the end of the controller's area",
                   "omron_clk_addr_tab:4: error: UnitID 1 (1.7.0) answers, but refuses a one-word read of TF3 (tag "
                   "timer_done, line 19): erroneous reply: end code 11 03 address range error; a run fails the tag(s) "
                   "timer_done (line 19)",
                   "omron_clk_addr_tab:3: ok: UnitID 0 (0.1.0) answers a one-word read of CIO10 (tag pump_state, line "
                   "16) in "}},
        CheckCase{"ControllerDoesNotAnswer", "clk_lib.conf", "fault 1.7.0 drop\n", 2,
                  {"omron_clk_addr_tab:3: ok: UnitID 0 (0.1.0) answers a one-word read of D100 (tag setpoint, line 13) "
                   "in "}},
        CheckCase{"NoItemsFile", "items.txt", "# nothing\n", 2,
                  {"items.txt: error: holds no tag; write one a line: name unit address [value]"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A CS/CJ-mode controller answers the driver's D row alone: --check reads a
// word of every area the tags use, and each refused area is an error that
// names the tags a run would fail and says why.
TEST_F(StageCopy, CheckReadsEveryAreaAndTellsTheAreasACsCjModeControllerRefuses) {
  ASSERT_NO_FATAL_FAILURE(useFinsim({"--model=cs"}));
  std::string items;
  for (int k = 0; k < 10; ++k) items += "d" + std::to_string(k) + " 1 D" + std::to_string(k) + "\n";
  for (int k = 0; k < 7; ++k) items += "h" + std::to_string(k) + " 1 H" + std::to_string(k) + "\n";
  for (int k = 0; k < 7; ++k) items += "cio" + std::to_string(k) + " 1 CIO" + std::to_string(k) + "\n";
  for (int k = 0; k < 6; ++k) items += "t" + std::to_string(k) + " 1 T" + std::to_string(k) + " bcd\n";
  dir_.write("items.txt", items);
  const auto result = run({"--check"});
  EXPECT_EQ(result.exitCode, 2) << result.out;
  const std::string refused = "omron_clk_addr_tab:4: error: UnitID 1 (1.7.0) answers, but refuses a one-word read of ";
  const std::string missing = "erroneous reply: end code 11 01 area classification missing; a run fails the tag(s) ";
  const std::string why = ": this controller takes CS/CJ-mode codes only";
  for (const std::string& line :
       {std::string("omron_clk_addr_tab:4: ok: UnitID 1 (1.7.0) answers a one-word read of D0 (tag d0, line 1) in "),
        refused + "H0 (tag h0, line 11): " + missing +
            "h0 (line 11), h1 (line 12), h2 (line 13), h3 (line 14), h4 (line 15), h5 (line 16), h6 (line 17)" + why,
        refused + "CIO0 (tag cio0, line 18): " + missing +
            "cio0 (line 18), cio1 (line 19), cio2 (line 20), cio3 (line 21), cio4 (line 22), cio5 (line 23), cio6 (line "
            "24) (why: as above)\n",
        refused + "T0 (tag t0, line 25): " + missing +
            "t0 (line 25), t1 (line 26), t2 (line 27), t3 (line 28), t4 (line 29), t5 (line 30) (why: as above)\n",
        std::string("check: 3 error(s), 0 warning(s); exit 2")}) {
    EXPECT_NE(("\n" + result.out).find("\n" + line), std::string::npos) << line << "\n---\n" << result.out;
  }
  EXPECT_NE(result.out.find("answers D alone"), std::string::npos) << result.out;
  // One cause, told once for the UnitID.
  EXPECT_EQ(result.out.find("answers D alone"), result.out.rfind("answers D alone")) << result.out;
}

// A route that fails names the controller and the reason a run would show.
TEST_F(StageCopy, CheckOfARouteThatFailsSaysWhy) {
  dir_.write("clk_lib.conf", "fault 1.7.0 drop\n");
  const auto result = run({"--check"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.out.find("\nomron_clk_addr_tab:4: error: UnitID 1 (1.7.0) failed a one-word read of H5 (tag alarm_bits, "
                            "line 18): timeout: no reply from "),
            std::string::npos) << result.out;
}

struct StartCause {
  const char* name;
  const char* table;
  const char* clkConfig;
  const char* sentence;
};

void PrintTo(const StartCause& c, std::ostream* os) { *os << c.name; }

class StartMediaFailures : public StageCopy, public ::testing::WithParamInterface<StartCause> {};

// When StartMedia fails, the host folder's files name which cause it was.
TEST_P(StartMediaFailures, NameTheirCause) {
  if (*GetParam().table != '\0') dir_.write("omron_clk_addr_tab", GetParam().table);
  if (*GetParam().clkConfig != '\0') dir_.write("clk_lib.conf", GetParam().clkConfig);
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find(std::string("clkhost: the media library could not start: ") + GetParam().sentence),
            std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartMediaFailures,
    ::testing::Values(
        StartCause{"NoEntryForUnitIdZero", "1\t1.7.0\n", "",
                   "its address table omron_clk_addr_tab has no entry for UnitID 0, whose unit the Controller Link "
                   "session is opened on; see quellon.log."},
        StartCause{"UnitIdZeroBehindAByteOrderMark", "\xEF\xBB\xBF" "0\t0.1.0\n1\t1.7.0\n", "",
                   "its address table omron_clk_addr_tab has no entry for UnitID 0, whose unit the Controller Link "
                   "session is opened on (omron_clk_addr_tab:1: the media library skips this line: it begins with a "
                   "byte-order mark (the file was saved as UTF-8 with a mark); save it without one); see quellon.log."},
        StartCause{"LinkLibraryToldToFail", "", "open-fail 6\n",
                   "the link library could not open the Controller Link session: "},
        StartCause{"HostNameThatDoesNotResolve", "", "backend bridge\ngateway nowhere.invalid\n",
                   "the link library could not open the Controller Link session: "}),
    [](const auto& p) { return std::string(p.param.name); });

struct HostileSettings {
  const char* name;
  std::string content;
  std::string said;  // what the sentence that quotes the word says after it
};

void PrintTo(const HostileSettings& c, std::ostream* os) { *os << c.name; }

class HostileSettingsFiles : public StageCopy, public ::testing::WithParamInterface<HostileSettings> {};

// A run and a check each quote the refused word once, escaped and cut short.
TEST_P(HostileSettingsFiles, AreQuotedOnceEscapedAndShort) {
  dir_.write("clk_lib.conf", GetParam().content);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--check"}}) {
    const auto result = run(args);
    EXPECT_EQ(result.exitCode, 2);
    const std::string said = result.out + result.err;
    const auto raw = std::count_if(said.begin(), said.end(), [](char c) {
      return c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f);
    });
    EXPECT_EQ(raw, 0) << (args.empty() ? "run" : "check");
    EXPECT_LT(said.size(), 4000u) << (args.empty() ? "run" : "check");
    std::size_t quoted = 0;
    for (auto at = said.find(GetParam().said); at != std::string::npos; at = said.find(GetParam().said, at + 1)) ++quoted;
    EXPECT_EQ(quoted, 1u) << (args.empty() ? "run" : "check") << ":\n" << said.substr(0, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSettingsFiles,
    ::testing::Values(HostileSettings{"BackEndWithNul", std::string("backend bridge\0\x1b[31m\ngateway 127.0.0.1\n", 39),
                                      "' (expected sim or bridge)"},
                      HostileSettings{"AddressOfAMegabyte", "backend bridge\ngateway 1." + std::string(1 << 20, '1') + "\n",
                                      " is no IPv4 address"}),
    [](const auto& p) { return std::string(p.param.name); });

// A dry run builds every request with the driver and sends none: finsim, told
// to serve one request, serves only the real run's read after it.
TEST_F(StageCopy, DryRunShowsTheRequestsAndSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(useFinsim({"--verbose", "--max-requests", "1"}));
  dir_.write("items.txt", "w 1 D5 1500\nbit 1 CIO10.03 1\nr 1 D5\nr2 1 D6 f32\n");
  const auto dry = run({"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "dry run: nothing is sent; the requests of the first cycle, as the driver builds them:\n"
            "request 1 to UnitID 1 (1.7.0): write, FINS 01 02 82 00 05 00 00 01 05 DC: area 0x82, word 0x0005 (D5), 1 "
            "value(s), data 05 DC; a reply of 4 bytes expected\n"
            "  for w = 1500\n"
            "request 2 to UnitID 1 (1.7.0): read, FINS 01 01 80 00 0A 00 00 01: area 0x80, from word 0x000A (CIO10), "
            "1 value(s); a reply of 6 bytes expected\n"
            "  for the word of bit, read before its bit is written\n"
            "request 3 to UnitID 1 (1.7.0): write, FINS 01 02 80 00 0A 00 00 01 00 08: area 0x80, word 0x000A "
            "(CIO10), 1 value(s), data 00 08; a reply of 4 bytes expected\n"
            "  for bit = 1 (bit 03 of the word read just before; a run changes only that bit of it, a dry run shows "
            "the bit alone)\n"
            "request 4 to UnitID 1 (1.7.0): read, FINS 01 01 82 00 05 00 00 03: area 0x82, from word 0x0005 (D5), 3 "
            "value(s); a reply of 10 bytes expected\n"
            "  for r r2\n"
            "dry run: 4 request(s) (2 read(s), 2 write(s)) to UnitID(s) 1; none was sent\n"
            "plan: a cycle after the first takes 2 request(s): 2 read(s) of 4 word(s) for 4 tag(s), 4 of the words "
            "used, 0 read between tags and dropped (--max-gap=126)\n");
  EXPECT_FALSE(dir_.exists("quellon.log")) << "the media library was loaded";

  dir_.write("items.txt", "probe 1 D5\n");
  const auto real = run({});
  EXPECT_EQ(real.exitCode, 0) << real.err;
  EXPECT_NE(hosttest::squeezed(real.out).find("probe 1 D5 u16 0\n"), std::string::npos) << "1500 was not written";
  std::string served;
  EXPECT_EQ(finsim_->program().waitForExit(served), 0);
  EXPECT_EQ(testsupport::splitLines(served).size(), 2u) << served;
  EXPECT_NE(served.find(": 01 01 memory area read, D5 (area 0x82 address 0x0005.00) count 1: 00 00 normal completion\n"
                        "finsim served 1 request(s)\n"),
            std::string::npos) << served;
}

// Writes carry their tags' own words only, a request a word: D100, D104 and
// D109 are three one-word writes, never one through the words between them.
// Reads of the same tags share one request through those words, as far as
// --max-gap lets them.
TEST_F(StageCopy, DryRunWritesEachTagsOwnWordsAndReadsThroughTheWordsBetween) {
  dir_.write("items.txt", "a 1 D100 1\nb 1 D104 2\nc 1 D109 3\n");
  const auto dry = run({"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "dry run: nothing is sent; the requests of the first cycle, as the driver builds them:\n"
            "request 1 to UnitID 1 (1.7.0): write, FINS 01 02 82 00 64 00 00 01 00 01: area 0x82, word 0x0064 (D100), "
            "1 value(s), data 00 01; a reply of 4 bytes expected\n"
            "  for a = 1\n"
            "request 2 to UnitID 1 (1.7.0): write, FINS 01 02 82 00 68 00 00 01 00 02: area 0x82, word 0x0068 (D104), "
            "1 value(s), data 00 02; a reply of 4 bytes expected\n"
            "  for b = 2\n"
            "request 3 to UnitID 1 (1.7.0): write, FINS 01 02 82 00 6D 00 00 01 00 03: area 0x82, word 0x006D (D109), "
            "1 value(s), data 00 03; a reply of 4 bytes expected\n"
            "  for c = 3\n"
            "dry run: 3 request(s) (0 read(s), 3 write(s)) to UnitID(s) 1; none was sent\n"
            "plan: a cycle after the first takes 1 request(s): 1 read(s) of 10 word(s) for 3 tag(s), 3 of the words "
            "used, 7 read between tags and dropped (--max-gap=126)\n");
  const auto plan = [&](const std::vector<std::string>& args) {
    const std::vector<std::string> lines = testsupport::splitLines(run(args).out);
    return lines.empty() ? std::string() : lines.back();
  };
  EXPECT_EQ(plan({"--dry-run", "--max-gap=0"}),
            "plan: a cycle after the first takes 3 request(s): 3 read(s) of 3 word(s) for 3 tag(s), 3 of the words "
            "used, 0 read between tags and dropped (--max-gap=0)");
  EXPECT_EQ(plan({"--dry-run", "--max-gap=3"}),
            "plan: a cycle after the first takes 2 request(s): 2 read(s) of 6 word(s) for 3 tag(s), 3 of the words "
            "used, 3 read between tags and dropped (--max-gap=3)");
  EXPECT_EQ(plan({"--dry-run", "--write-every-cycle", "--verify"}),
            "plan: a cycle after the first takes 4 request(s): 3 write(s) and 1 read(s) of 10 word(s) for 3 tag(s), 3 "
            "of the words used, 7 read between tags and dropped (--max-gap=126)");
}

// The fenced block of docs/clkhost.md whose first line begins with first, its
// indentation taken off, as lines.
std::vector<std::string> clkhostBlock(const std::string& first) {
  const std::string document = testsupport::readFile(DOCS_DIR "/clkhost.md");
  const auto at = document.find("\n  " + first);
  const auto end = document.find("\n  ```", at);
  if (at == std::string::npos || end == std::string::npos) return {};
  std::vector<std::string> lines = testsupport::splitLines(document.substr(at + 1, end - at));
  for (std::string& line : lines) line.erase(0, 2);
  return lines;
}

// What docs/clkhost.md shows of a first run, of a dry run and of a check is what clkhost prints.
TEST_F(StageCopy, DocsShowWhatTheSampleRunPrints) {
  const auto block = clkhostBlock("cycle 1 at ");
  ASSERT_GT(block.size(), 3u);
  const auto run = testsupport::splitLines(this->run({}).out);
  ASSERT_GE(run.size(), block.size());
  EXPECT_EQ(std::vector<std::string>(run.begin() + 1, run.begin() + static_cast<long>(block.size())),
            std::vector<std::string>(block.begin() + 1, block.end()));
  EXPECT_EQ(run[0].substr(0, 11), block[0].substr(0, 11));
}

TEST_F(StageCopy, DocsShowWhatADryRunPrints) {
  const auto block = clkhostBlock("dry run: ");
  ASSERT_FALSE(block.empty());
  dir_.write("items.txt", "w 1 D5 1500\nr 1 D5\nr2 1 D6 f32\n");
  EXPECT_EQ(testsupport::splitLines(run({"--dry-run"}).out), block);
}

// A dry run of scan classes ends with the link time they need, as docs/clkhost.md shows it.
TEST_F(StageCopy, DocsShowTheLinkTimeADryRunOfScanClassesPrints) {
  const std::string document = testsupport::readFile(DOCS_DIR "/clkhost.md");
  const auto at = document.find("\nlink: class 100 ms");
  const auto end = document.find("\n```", at);
  ASSERT_NE(at, std::string::npos);
  const std::vector<std::string> block = testsupport::splitLines(document.substr(at + 1, end - at));
  // 2 alarm words every 100 ms (one request), 20 trend words too far apart to share one, every 5 s.
  std::string items = "alarm1 1 H5 rate=100\nalarm2 1 H6 rate=100\n";
  for (int k = 0; k < 20; ++k) items += "trend" + std::to_string(k) + " 1 D" + std::to_string(1000 * k) + " rate=5000\n";
  dir_.write("items.txt", items);
  std::vector<std::string> link;
  for (const std::string& line : testsupport::splitLines(run({"--dry-run"}).out)) {
    if (line.starts_with("link: ")) link.push_back(line);
  }
  EXPECT_EQ(link, block);
}

TEST_F(StageCopy, DocsShowWhatACheckOfTheStagedFolderPrints) {
  auto block = clkhostBlock("items.txt: ok: ");
  ASSERT_FALSE(block.empty());
  auto lines = testsupport::splitLines(run({"--check"}).out);
  ASSERT_EQ(lines.size(), block.size());
  // The folder and the round trips differ from run to run; all else is compared.
  const auto common = [](const std::string& line) {
    static const std::regex folder(" in /[^ ,]*"), roundTrip(" in [0-9]+\\.[0-9]+ ms");
    return std::regex_replace(std::regex_replace(line, folder, " in FOLDER"), roundTrip, " in N ms");
  };
  for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(common(lines[k]), common(block[k]));
}

}  // namespace
