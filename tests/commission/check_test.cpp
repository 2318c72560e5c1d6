// What clkhost --check says of a host folder's files, judged as the libraries
// will read them; the address table's explanation of a skipped line agrees
// with the media library's own grammar on every line.

#include "commission/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <tuple>

#include "media/addr_table_file.h"
#include "tests/support/hostile_text.h"
#include "tests/support/param_print.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::PrintTo;

// The findings as the person reads them, one a line.
std::string shown(const std::vector<host::Finding>& findings) {
  std::string out;
  for (const auto& f : findings) out += host::formatFinding(f);
  return out;
}

// --- omron_clk_addr_tab ---

std::map<std::uint8_t, quellon::ClkAddress> mediaLibrarysTable(const std::string& text) {
  std::istringstream in(text);
  quellon::AddrTable table;
  quellon::readAddrTable(in, table);
  return table.entries();
}

// The check reads each text into the very table the media library will hold.
TEST(AddrTableCheck, ReadsTheTableTheMediaLibraryReads) {
  std::vector<std::string> texts{"0\t0.1.0\r\n1 1.7.0\n1 1.8.0\n\xEF\xBB\xBF" "2 1.9.0\n3 1.2.3", ";0 9.9.9\n0 x1.2.3\n"};
  for (const auto& entry : std::filesystem::directory_iterator(CORPUS_DIR "/addr_table")) {
    texts.push_back(testsupport::readFile(entry.path().string()));
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(host::readAddrTableText(text, "t").entries, mediaLibrarysTable(text)) << text;
  }
}

// Lines of the table's alphabet, made up by a fixed seed: an explanation is
// given exactly when the media library's parser refuses the line.
TEST(AddrTableCheck, ExplainsExactlyTheLinesTheMediaLibrarySkips) {
  std::mt19937 random(20261213);
  const std::string alphabet = "0123456789.. \t;x-\xEF";
  const std::vector<std::string> seeds{"0 0.1.0", "12\t1.7.0", " 3 node-a: 1.2.3", "255 255.255.255", "007 007.0.7"};
  for (int k = 0; k < 20000; ++k) {
    std::string line = seeds[static_cast<std::size_t>(k) % seeds.size()];
    const int edits = static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !line.empty(); ++e) {
      const std::size_t at = random() % (line.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      if (random() % 2 == 0 && at < line.size()) line[at] = c;
      else line.insert(at, 1, c);
    }
    EXPECT_EQ(host::whyNoEntry(line).empty(), quellon::parseAddrTableLine(line).has_value()) << "'" << line << "'";
  }
}

struct SkippedLine {
  const char* name;
  const char* line;
  const char* why;
};

void PrintTo(const SkippedLine& c, std::ostream* os) { *os << c.name; }

class SkippedLines : public ::testing::TestWithParam<SkippedLine> {};

TEST_P(SkippedLines, AreNamedWithTheirReason) {
  const auto file = host::readAddrTableText(std::string("0 0.1.0\n") + GetParam().line + "\n", "omron_clk_addr_tab");
  ASSERT_EQ(file.findings.size(), 1u) << shown(file.findings);
  EXPECT_EQ(shown(file.findings), std::string("omron_clk_addr_tab:2: warning: ") + GetParam().why + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedLines,
    ::testing::Values(
        SkippedLine{"ByteOrderMark", "\xEF\xBB\xBF" "1 1.7.0",
                    "the media library skips this line: it begins with a byte-order mark (the file was saved as UTF-8 "
                    "with a mark); save it without one"},
        SkippedLine{"BlankAfterTheUnit", "1 1.7.0 ",
                    "the media library skips this line: ' ' follows the unit; nothing may, not even a blank or a "
                    "remark (a remark takes a line of its own, beginning with ';')"},
        SkippedLine{"NumberAbove255", "1 1.256.0", "the media library skips this line: node 256 is above 255"},
        SkippedLine{"UnitIdAbove255", "300 1.7.0", "the media library skips this line: UnitID 300 is above 255"},
        SkippedLine{"NoSeparator", "1:1.7.0",
                    "the media library skips this line: the UnitID is followed by ':', not by one blank or tab"},
        SkippedLine{"BlankInTheAddress", "1 1. 7.0",
                    "the media library skips this line: no node number follows '1.'"},
        SkippedLine{"NoUnit", "1 1.7", "the media library skips this line: the node 7 is followed by the end of the line, not by '.'"},
        SkippedLine{"NoUnitId", "unit 1.7.0", "the media library skips this line: it begins with 'u', not with a UnitID"},
        SkippedLine{"SecondEntryOfAUnitId", "0 1.2.3",
                    "UnitID 0 has its entry in line 1 already (0.1.0): the media library keeps that one and skips "
                    "this line"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AddrTableCheck, NamesALastLineWithoutLineFeedAndAMissingUnitIdZero) {
  const auto file = host::readAddrTableText("; UnitID network.node.unit\n\n1 1.7.0\n0 0.1.0", "tab");
  EXPECT_EQ(shown(file.findings),
            "tab:4: warning: no line feed ends this last line: the media library does not read it\n"
            "tab: error: no entry for UnitID 0: the media library opens the Controller Link session on the unit of "
            "UnitID 0's address, and StartMedia fails without it\n");
  EXPECT_EQ(file.lineOf.at(1), 3);
}

// The one finding of a table whose second line is text, as the person reads it.
std::string skippedLineSentence(const std::string& text) {
  const auto file = host::readAddrTableText("0 0.1.0\n" + text + "\n", "omron_clk_addr_tab");
  if (file.findings.size() != 1) return "expected one finding, found " + std::to_string(file.findings.size());
  const std::string line = host::formatFinding(file.findings[0]);
  return line.substr(0, line.size() - 1);
}

using TableLine = testsupport::QuotingLine;

class SkippedLineQuoting : public ::testing::TestWithParam<testsupport::QuotingCase> {};

TEST_P(SkippedLineQuoting, ShowsTheLinesBytesEscapedInAWholeSentence) {
  testsupport::expectHarmlessSentence(skippedLineSentence(testsupport::lineOf(GetParam())), std::get<0>(GetParam()).tail);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SkippedLineQuoting,
    ::testing::Combine(::testing::Values(TableLine{"AfterTheUnit", "1 1.7.0", "Zz", "' follows the unit; nothing may"},
                                         TableLine{"InPlaceOfTheUnitId", "", "1 1.7.0", "', not with a UnitID"},
                                         TableLine{"AfterTheUnitId", "1", " 1.7.0", "', not by one blank or tab"},
                                         TableLine{"AfterTheNetwork", "1 1", ".7.0", "', not by '.'"}),
                       ::testing::ValuesIn(testsupport::hostileBytes())),
    testsupport::quotingCaseName);

using LongNumberLine = testsupport::SentenceCase;

class SkippedLinesWithLongNumbers : public ::testing::TestWithParam<LongNumberLine> {};

// Leading zeros keep a number of any length within 255, so only the length shows what is wrong.
TEST_P(SkippedLinesWithLongNumbers, ShowTheNumberCutShort) {
  testsupport::expectHarmlessSentence(skippedLineSentence(GetParam().text), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedLinesWithLongNumbers,
    ::testing::Values(
        LongNumberLine{"NetworkAbove255", "1 " + std::string(testsupport::megabyte, '9') + ".7.0", " is above 255"},
        LongNumberLine{"NetworkFollowedByAColon", "1 " + std::string(testsupport::megabyte, '0') + "1:7.0", ", not by '.'"},
        LongNumberLine{"NodeFollowedByTheEnd", "1 1." + std::string(testsupport::megabyte, '0') + "7",
                       " is followed by the end of the line"},
        LongNumberLine{"NoUnitAfterALongNode", "1 1." + std::string(testsupport::megabyte, '0') + "7.", "no unit number follows '1."}),
    [](const auto& p) { return std::string(p.param.name); });

// --- the items file ---

TEST(ItemsCheck, NamesBadLinesUnitIdsWithoutAnAddressAndEveryWrite) {
  const auto table = host::readAddrTableText("0 0.1.0\n1 1.7.0\n", "tab");
  const auto items = tags::parseItemsFile("a 0 D1\nw 1 D5 1500\nfar 5 D1\nfar2 5 D2\nt 1 T2048\n");
  EXPECT_EQ(shown(commission::checkItems("items.txt", items, table)),
            "items.txt:5: error: T2048 is past the end of its area (T0 to T2047): the driver would reach C0 there, as "
            "both rows are area code 0x81\n"
            "items.txt:2: note: w writes 1500 into D5 of UnitID 1 (1.7.0) before the first read of every run\n"
            "items.txt:3: error: UnitID 5 has no entry in omron_clk_addr_tab: every request to it fails with no route\n");
  const auto good = tags::parseItemsFile("a 0 D1\nb 1 D2\n");
  EXPECT_EQ(shown(commission::checkItems("items.txt", good, table)), "items.txt: ok: 2 tag(s) on UnitID(s) 0, 1; 0 of them written\n");
  EXPECT_EQ(shown(commission::checkItems("items.txt", tags::parseItemsFile("# none\n"), table)),
            "items.txt: error: holds no tag; write one a line: name unit address [value]\n");
}

using WritingTag = testsupport::SentenceCase;

class ItemsCheckQuoting : public ::testing::TestWithParam<WritingTag> {};

// A written tag's note quotes its name, value and address as the file gives them.
TEST_P(ItemsCheckQuoting, ShowsTheTagsWordsEscapedAndCutInAWholeNote) {
  const auto table = host::readAddrTableText("0 0.1.0\n1 1.7.0\n", "tab");
  const auto findings = commission::checkItems("items.txt", tags::parseItemsFile(GetParam().text + "\n"), table);
  ASSERT_EQ(findings.size(), 2u) << testsupport::shownInFailure(shown(findings));
  EXPECT_EQ(findings[0].severity, host::Severity::note);
  const std::string note = host::formatFinding(findings[0]);
  testsupport::expectHarmlessSentence(note.substr(0, note.size() - 1), GetParam().tail);
}

const std::string megabyteOfZeros(testsupport::megabyte, '0');
const std::string intoD100 = " into D100 of UnitID 1 (1.7.0) before the first read of every run";

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemsCheckQuoting,
    ::testing::Values(WritingTag{"TextWithNul", std::string("t 1 D100 text10 \"a") + '\0' + "b\"", intoD100},
                      WritingTag{"TextWithEscapeSequence", "t 1 D100 text10 \"\x1b[31mred\"", intoD100},
                      WritingTag{"TextWithCarriageReturn", "t 1 D100 text10 \"a\rb\"", intoD100},
                      WritingTag{"TextWithDelete", "t 1 D100 text10 \"a\x7f\"", intoD100},
                      WritingTag{"TextNotUtf8", "t 1 D100 text10 \"\x80\xc3\xff\"", intoD100},
                      WritingTag{"ValueOfAMegabyte", "t 1 D100 " + megabyteOfZeros + "7", intoD100},
                      WritingTag{"AddressOfAMegabyte", "t 1 dm " + megabyteOfZeros + "100 7",
                                 " of UnitID 1 (1.7.0) before the first read of every run"},
                      WritingTag{"NameOfAMegabyte", std::string(testsupport::megabyte, 'n') + " 1 D100 7",
                                 " writes 7" + intoD100}),
    [](const auto& p) { return std::string(p.param.name); });

// --- clk_lib.conf ---

clk::ConfigResult config(const std::string& text) {
  clk::ConfigResult r = clk::parseClkConfig(text, "/h/clk_lib.conf");
  r.path = "/h/clk_lib.conf";
  return r;
}

TEST(ClkConfigCheck, NamesItsErrorFaultsAndUnitIdsTheBridgeHasNoRouteFor) {
  const auto table = host::readAddrTableText("0 0.1.0\n1 1.7.0\n2 2.8.0\n", "tab");
  EXPECT_EQ(shown(commission::checkClkConfig(config("backend bridge\nnetwork 1 via 192.0.2.1\n"), table, {0, 1})),
            "clk_lib.conf: ok: /h/clk_lib.conf read: the FINS bridge sends\n"
            "clk_lib.conf: error: no node, network or gateway line covers UnitID 0 (0.1.0): its requests fail with "
            "no_route\n");
  EXPECT_EQ(shown(commission::checkClkConfig(config("backend bridge\ngateway 192.0.2.1\n"), table, {0, 1, 2})),
            "clk_lib.conf: ok: /h/clk_lib.conf read: the FINS bridge sends\n");
  EXPECT_EQ(shown(commission::checkClkConfig(config("fault 1.7.0 drop\n"), table, {1})),
            "clk_lib.conf: ok: /h/clk_lib.conf read: the embedded simulator answers\n"
            "clk_lib.conf: warning: it injects faults (fault or open-fail lines), which are for tests: values will "
            "fail on purpose\n");
  const auto bad = shown(commission::checkClkConfig(config("gateway\n"), table, {0}));
  EXPECT_EQ(bad.rfind("clk_lib.conf: error: /h/clk_lib.conf:1: ", 0), 0u) << bad;
  EXPECT_NE(shown(commission::checkClkConfig(clk::ConfigResult{}, table, {0})).find("clk_lib.conf: note: none beside clkhost"),
            std::string::npos);
}

// --- _logger ---

struct LoggerCase {
  const char* name;
  const char* text;  // null: no _logger
  const char* findings;
};

void PrintTo(const LoggerCase& c, std::ostream* os) { *os << c.name; }

class LoggerChecks : public ::testing::TestWithParam<LoggerCase> {};

// The check says what the libraries will do, and warns of a value that reads otherwise than it looks.
TEST_P(LoggerChecks, SayWhatTheLibrariesWillDo) {
  std::istringstream in(GetParam().text == nullptr ? "" : GetParam().text);
  EXPECT_EQ(shown(commission::checkLogger(GetParam().text == nullptr ? nullptr : &in, "/work")), GetParam().findings);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerChecks,
    ::testing::Values(
        LoggerCase{"Missing", nullptr,
                   "_logger: note: none in the current folder /work: neither library writes a log (a _logger holding "
                   "enabled=on and level=0 traces every call)\n"},
        LoggerCase{"TracesEveryCall", "level=0\nenabled=on\n",
                   "_logger: ok: logging on at level 0: every call traced, into tarvik_clk.log and quellon.log in "
                   "/work, each emptied when its library is loaded\n"},
        LoggerCase{"EmptyFileLogsErrors", "",
                   "_logger: ok: logging on at level 2: errors only, into tarvik_clk.log and quellon.log in /work, "
                   "each emptied when its library is loaded\n"},
        LoggerCase{"YesSwitchesItOff", "; comment\nenabled=yes\n",
                   "_logger:2: warning: enabled 'yes' reads as off; write one of the plain values: on, off, ON, OFF, "
                   "true, false, TRUE, FALSE, 1, 0\n"
                   "_logger: ok: logging off: neither library writes a log\n"},
        LoggerCase{"RemarkAfterTheLevel", "level=1 ; warnings\n",
                   "_logger:1: warning: level '1 ; warnings' reads as 1; write one of the plain values: 0, 1, 2\n"
                   "_logger: ok: logging on at level 1: warnings and errors, into tarvik_clk.log and quellon.log in "
                   "/work, each emptied when its library is loaded\n"},
        LoggerCase{"LevelAboveTwoWritesNothing", "level=3\n",
                   "_logger:1: warning: level '3' reads as 3; write one of the plain values: 0, 1, 2\n"
                   "_logger: warning: logging on at level 3: no line at all, the levels being 0 info, 1 warning, 2 "
                   "error, into tarvik_clk.log and quellon.log in /work, each emptied when its library is loaded\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CheckExitCode, IsTwoWithAnErrorOneWithAWarningElseZero) {
  using host::Severity;
  EXPECT_EQ(commission::checkExitCode({{Severity::ok, "", 0, ""}, {Severity::note, "", 0, ""}}), 0);
  EXPECT_EQ(commission::checkExitCode({{Severity::warning, "", 0, ""}, {Severity::ok, "", 0, ""}}), 1);
  EXPECT_EQ(commission::checkExitCode({{Severity::warning, "", 0, ""}, {Severity::error, "", 0, ""}}), 2);
}

}  // namespace
