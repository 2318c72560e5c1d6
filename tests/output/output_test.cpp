// What a person and a program see of a cycle: a number only for a good value,
// the reason for every other, and a write reported written only when its reply was good.

#include "output/output.h"
#include "output/output_cycle.h"
#include "text/text.h"
#include "text/time_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

tags::Tag tag(const char* name, const char* items) {
  auto f = tags::parseItemsFile(std::string(name) + " " + items + "\n");
  EXPECT_EQ(f.errorCount, 0u) << (f.errors.empty() ? "" : f.errors[0].message);
  return f.tags.empty() ? tags::Tag{} : f.tags[0];
}

host::TagResult good(const std::string& text, const std::string& json) {
  host::TagResult r;
  r.ok = true;
  r.value.valid = true;
  r.value.text = r.value.shown = text;
  r.value.json = json;
  return r;
}

host::CycleReport report(std::vector<host::TagResult> results) {
  host::CycleReport c;
  c.number = 3;
  c.startedMs = 1700000000123;
  c.durationUs = 1234;
  c.results = std::move(results);
  return c;
}

TEST(JsonOutput, WrittenIsTrueOnlyWhenTheWriteReplyWasGood) {
  const std::vector<tags::Tag> tags{tag("setpoint_w", "0 dm 100 1500"), tag("setpoint", "0 dm 100")};
  host::TagResult failedWrite;
  failedWrite.wrote = true;
  failedWrite.failure = host::makeFailure(host::FailureKind::endCode, "erroneous reply: end code 11 03 address range error");
  failedWrite.failure.endCode = 0x1103;
  const std::string tail = ",\"cycle\":3,\"time_ms\":1700000000123,\"time\":\"2023-11-14T22:13:20.123Z\",\"backend\":\"sim\"}\n";
  EXPECT_EQ(output::formatJson(tags, report({failedWrite, good("7", "7")}), "sim"),
            "{\"name\":\"setpoint_w\",\"value\":null,\"status\":\"error\",\"error\":\"erroneous reply: end code 11 03 "
            "address range error\",\"reason\":\"end_code\",\"end_code\":\"11 03\",\"end_code_name\":\"address range "
            "error\",\"written\":false" + tail +
            "{\"name\":\"setpoint\",\"value\":7,\"status\":\"ok\"" + tail);
  host::TagResult goodWrite = good("1500", "1500");
  goodWrite.wrote = goodWrite.written = true;
  EXPECT_NE(output::formatJson(tags, report({goodWrite, good("7", "7")}), "sim").find("\"value\":1500,\"status\":\"ok\",\"written\":true,"),
            std::string::npos);
}

// A flagged end code is not its plain code: its name says which flags are set.
struct FlaggedCode {
  const char* name;
  std::uint16_t code;
  const char* endCodeName;
};

void PrintTo(const FlaggedCode& c, std::ostream* os) { *os << c.name; }

class EndCodeName : public ::testing::TestWithParam<FlaggedCode> {};

TEST_P(EndCodeName, NamesTheFlagsBesideTheCode) {
  host::Failure f = host::makeFailure(host::FailureKind::endCode, "x");
  f.endCode = GetParam().code;
  EXPECT_NE(output::jsonFailure(f).find(std::string(",\"end_code_name\":\"") + GetParam().endCodeName + "\""),
            std::string::npos)
      << output::jsonFailure(f);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EndCodeName,
    ::testing::Values(FlaggedCode{"Plain", 0x1103, "address range error"},
                      FlaggedCode{"NonFatalCpuError", 0x0040, "normal completion, non-fatal CPU unit error"},
                      FlaggedCode{"FatalCpuError", 0x0080, "normal completion, fatal CPU unit error"},
                      FlaggedCode{"BothCpuErrors", 0x00C0,
                                  "normal completion, fatal CPU unit error, non-fatal CPU unit error"},
                      FlaggedCode{"ErrorWithFatalCpuError", 0x1183, "address range error, fatal CPU unit error"},
                      FlaggedCode{"ErrorReportedByARelay", 0x8205, "response timeout, reported by a relay"},
                      FlaggedCode{"UnknownWithEveryFlag", 0xFFC0,
                                  "unknown end code, reported by a relay, fatal CPU unit error, non-fatal CPU unit "
                                  "error"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(JsonOutput, TimeoutCarriesTheMillisecondsWaited) {
  host::TagResult r;
  r.failure = host::makeFailure(host::FailureKind::timeout, "timeout: no reply after 1001 ms");
  r.failure.waitedMs = 1001;
  EXPECT_NE(output::formatJson({tag("r", "1 dm 5")}, report({r}), "b")
                .find("\"error\":\"timeout: no reply after 1001 ms\",\"reason\":\"timeout\",\"waited_ms\":1001"),
            std::string::npos);
}

TEST(TableOutput, ShowsTheReasonInsteadOfANumberAndTheBackEndAbove) {
  const std::vector<tags::Tag> tags{tag("setpoint_w", "0 dm 100 1500"), tag("setpoint", "0 dm 100"),
                                    tag("motor", "0 CIO10.03")};
  host::TagResult r;
  r.wrote = true;
  r.failure = host::makeFailure(host::FailureKind::noRoute, "no route: UnitID 0 has no entry in omron_clk_addr_tab");
  EXPECT_EQ(output::formatBackendLine("embedded simulator") + output::formatTable(tags, report({r, good("1500", "1500"), good("1", "1")})),
            "backend: embedded simulator\n"
            "NAME        UNITID  ADDRESS   FORMAT  VALUE\n"
            "setpoint_w  0       dm 100    u16     error: no route: UnitID 0 has no entry in omron_clk_addr_tab\n"
            "setpoint    0       dm 100    u16     1500\n"
            "motor       0       CIO10.03  bit     1\n");
}

struct BackEnd {
  const char* name;
  const char* backend;
  bool simulated;
};

void PrintTo(const BackEnd& c, std::ostream* os) { *os << c.name; }

class BackEndLines : public ::testing::TestWithParam<BackEnd> {};

// A first run's zeros come from simulated controllers, which forget between
// runs: a line under the simulator's back end says so, under no other back end.
TEST_P(BackEndLines, SayThatSimulatedControllersStartAtZero) {
  const std::string note = "note: the simulated controllers start at zero and keep nothing between runs\n";
  EXPECT_EQ(output::simulatorNote(GetParam().backend), GetParam().simulated ? note : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackEndLines,
    ::testing::Values(BackEnd{"SimulatorWithoutAFile", "embedded simulator, no clk_lib.conf beside clkhost", true},
                      BackEnd{"SimulatorOfAFile", "embedded simulator (/srv/plant/clk_lib.conf)", true},
                      BackEnd{"Bridge", "FINS/UDP bridge to 127.0.0.1:9600 (/srv/plant/clk_lib.conf)", false},
                      BackEnd{"VendorsLibrary", "unknown: the link library has no diagnostic channel (the vendor's CLK_LIB?)", false}),
    [](const auto& p) { return std::string(p.param.name); });

// A live table shows the simulator's note under its back end line, and fits
// the screen with every line above its rows counted and a line left for the cursor.
TEST(LiveTable, FitsTheScreenUnderTheBackEndsLines) {
  std::vector<tags::Tag> tags;
  std::vector<host::TagResult> results;
  for (int k = 0; k < 30; ++k) {
    tags.push_back(tag(("t" + std::to_string(k)).c_str(), "0 D1"));
    results.push_back(good("1", "1"));
  }
  for (const char* backend : {"embedded simulator, no clk_lib.conf beside clkhost", "FINS/UDP bridge to 127.0.0.1:9600 (x)"}) {
    output::CycleOutputSettings settings;
    settings.live = true;
    settings.screenRows = 10;
    output::CycleOutput output(tags, backend, settings);
    std::string shown;
    output::OutputSink screen = output::OutputSink::toReceiver("screen", [&](std::string_view text) {
      shown = text;
      return true;
    });
    ASSERT_TRUE(output.show(report(results), nullptr, "", screen, nullptr));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 9) << backend << "\n" << shown;
    const bool noted = shown.find("\nnote: the simulated controllers start at zero") != std::string::npos;
    EXPECT_EQ(noted, std::string(backend).starts_with("embedded simulator")) << shown;
  }
}

// The person reads the tag as typed in the items file and its format, not the driver's row and offset.
TEST(TableOutput, ShowsTheAddressAsTypedAndTheFormat) {
  const std::vector<tags::Tag> tags{tag("temp", "1 D1004 f32 hl"), tag("pv", "1 T5 bcd"), tag("raw", "1 27 3"),
                                    tag("label", "1 E0_100 text8")};
  host::TagResult written = good("1350", "1350");
  written.wrote = written.written = written.verified = true;
  const std::string table =
      output::formatTable(tags, report({good("0.42", "0.42"), good("12", "12"), written, good("\"ab\"", "")}));
  EXPECT_EQ(table,
            "NAME   UNITID  ADDRESS  FORMAT  VALUE\n"
            "temp   1       D1004    f32 hl  0.42\n"
            "pv     1       T5       bcd     12\n"
            "raw    1       27 3     u16     written 1350, verified\n"
            "label  1       E0_100   text8   \"ab\"\n");
}

struct Change {
  const char* name;
  host::TagResult before;
  host::TagResult now;
  bool marked;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class ValueChanges : public ::testing::TestWithParam<Change> {};

host::TagResult failed(const char* text) {
  host::TagResult r;
  r.failure = host::makeFailure(host::FailureKind::timeout, text);
  return r;
}

// A run of several cycles marks each value that changed since the last cycle.
TEST_P(ValueChanges, AreMarkedInTheFirstColumn) {
  const std::vector<tags::Tag> tags{tag("a", "0 D1")};
  const std::vector<host::TagResult> previous{GetParam().before};
  output::TableView view;
  view.markChanges = true;
  view.previous = &previous;
  const std::string table = output::formatTable(tags, report({GetParam().now}), view);
  const std::string row = table.substr(table.find('\n') + 1);
  EXPECT_EQ(table.rfind("  NAME", 0), 0u) << table;
  EXPECT_EQ(row.rfind(GetParam().marked ? "* a " : "  a ", 0), 0u) << table;
  EXPECT_EQ(output::valueChanged(GetParam().before, GetParam().now), GetParam().marked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueChanges,
    ::testing::Values(Change{"SameValue", good("5", "5"), good("5", "5"), false},
                      Change{"OtherValue", good("5", "5"), good("6", "6"), true},
                      Change{"GoodToError", good("5", "5"), failed("timeout"), true},
                      Change{"ErrorToGood", failed("timeout"), good("5", "5"), true},
                      Change{"SameError", failed("timeout"), failed("timeout"), false},
                      Change{"OtherError", failed("timeout"), failed("no route"), true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TableOutput, FirstCycleOfSeveralMarksNothing) {
  output::TableView view;
  view.markChanges = true;
  EXPECT_EQ(output::formatTable({tag("a", "0 D1")}, report({good("5", "5")}), view),
            "  NAME  UNITID  ADDRESS  FORMAT  VALUE\n"
            "  a     0       D1       u16     5\n");
}

struct Paging {
  std::size_t rows, room;
  std::uint64_t cycle;
  output::TablePage page;
};

void PrintTo(const Paging& c, std::ostream* os) { *os << c.rows << " rows, room " << c.room << ", cycle " << c.cycle; }

class TablePages : public ::testing::TestWithParam<Paging> {};

// A live table longer than the screen shows a page a cycle, in turn, under its header.
TEST_P(TablePages, ShowWhatFitsTheScreenAPageACycle) {
  const output::TablePage p = output::pageOfCycle(GetParam().rows, GetParam().room, GetParam().cycle);
  EXPECT_EQ(p.first, GetParam().page.first);
  EXPECT_EQ(p.count, GetParam().page.count);
  EXPECT_EQ(p.number, GetParam().page.number);
  EXPECT_EQ(p.pages, GetParam().page.pages);
}

INSTANTIATE_TEST_SUITE_P(Cases, TablePages,
                         ::testing::Values(Paging{10, 20, 1, {0, 10, 1, 1}}, Paging{20, 20, 7, {0, 20, 1, 1}},
                                           Paging{25, 10, 1, {0, 10, 1, 3}}, Paging{25, 10, 2, {10, 10, 2, 3}},
                                           Paging{25, 10, 3, {20, 5, 3, 3}}, Paging{25, 10, 4, {0, 10, 1, 3}},
                                           Paging{3, 0, 2, {1, 1, 2, 3}}));

TEST(TableOutput, ShowsTheRowsOfItsPageUnderTheHeader) {
  output::TableView view;
  view.firstRow = 1;
  view.rowCount = 1;
  EXPECT_EQ(output::formatTable({tag("a", "0 D1"), tag("b", "0 D2"), tag("c", "0 D3")},
                              report({good("1", "1"), good("2", "2"), good("3", "3")}), view),
            "NAME  UNITID  ADDRESS  FORMAT  VALUE\n"
            "b     0       D2       u16     2\n");
}

class CycleDurations : public ::testing::TestWithParam<std::pair<std::int64_t, const char*>> {};

// The cycle line's duration: microseconds as milliseconds with three decimals, as the summary writes them.
TEST_P(CycleDurations, ShowAsMillisecondsWithThreeDecimals) {
  host::CycleReport c = report({});
  c.durationUs = GetParam().first;
  const std::string line = output::formatCycleLine(c);
  const std::string expected = std::string(", ") + GetParam().second + " ms\n";
  ASSERT_GE(line.size(), expected.size());
  EXPECT_EQ(line.substr(line.size() - expected.size()), expected);
  EXPECT_EQ(text::millisecondsText(static_cast<double>(GetParam().first)), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Cases, CycleDurations,
                         ::testing::Values(std::pair<std::int64_t, const char*>{0, "0.000"},
                                           std::pair<std::int64_t, const char*>{7, "0.007"},
                                           std::pair<std::int64_t, const char*>{1234, "1.234"},
                                           std::pair<std::int64_t, const char*>{999999, "999.999"},
                                           std::pair<std::int64_t, const char*>{1000000, "1000.000"},
                                           std::pair<std::int64_t, const char*>{86399999999, "86399999.999"},
                                           std::pair<std::int64_t, const char*>{-1500, "-1.500"},
                                           std::pair<std::int64_t, const char*>{5000000000000, "5000000000.000"}));

TEST(TableOutput, CycleLineGivesTheLocalTimeAndANote) {
  const host::CycleReport c = report({});
  const std::string local = text::localTimeText(c.startedMs, text::utcOffsetSeconds(1700000000));
  EXPECT_EQ(output::formatCycleLine(c), "cycle 3 at " + local + ", 1.234 ms\n");
  EXPECT_EQ(output::formatCycleLine(c, "* changed"), "cycle 3 at " + local + ", 1.234 ms; * changed\n");
}

TEST(CsvOutput, HasAHeaderOfTagNamesAndOneRowACycleWithMillisecondTimes) {
  const std::vector<tags::Tag> tags{tag("a", "0 D1"), tag("b,c", "0 D2"), tag("label", "0 D3 text2")};
  host::TagResult failed;
  failed.failure = host::makeFailure(host::FailureKind::timeout, "timeout: no reply after 1000 ms");
  EXPECT_EQ(output::formatCsvHeader(tags), "cycle,time_ms,time,a,\"b,c\",label,non_fatal_cpu_error\n");
  EXPECT_EQ(output::formatCsvRow(tags, report({good("12", "12"), failed, good("say \"hi\"", "")})),
            "3,1700000000123,2023-11-14T22:13:20.123Z,12,error: timeout: no reply after 1000 ms,\"say \"\"hi\"\"\",\n");
}

// End code 00 40: the value is good, and each output names the flag.
TEST(Outputs, NameTheNonFatalCpuUnitErrorBesideAGoodValue) {
  const std::vector<tags::Tag> tags{tag("level", "2 D5"), tag("other", "3 D5")};
  host::TagResult flagged = good("1500", "1500");
  flagged.nonFatalCpuError = true;
  host::CycleReport c = report({flagged, good("7", "7")});
  c.requests.push_back(host::RequestRecord{false, host::WordRef{2, 10, 5}, 1, {}, 40, true});
  c.requests.push_back(host::RequestRecord{false, host::WordRef{3, 10, 5}, 1, {}, 40, false});
  EXPECT_NE(output::formatTable(tags, c).find("level  2       D5       u16     1500 (non-fatal CPU unit error)\n"),
            std::string::npos)
      << output::formatTable(tags, c);
  EXPECT_NE(output::formatJson(tags, c, "b").find("{\"name\":\"level\",\"value\":1500,\"status\":\"ok\","
                                                "\"non_fatal_cpu_error\":true,\"cycle\":3"),
            std::string::npos);
  EXPECT_NE(output::formatJson(tags, c, "b").find("{\"name\":\"other\",\"value\":7,\"status\":\"ok\",\"cycle\":3"),
            std::string::npos);
  EXPECT_EQ(output::formatCsvRow(tags, c), "3,1700000000123,2023-11-14T22:13:20.123Z,1500,7,2\n");
  EXPECT_NE(output::formatRequests(c).find("request 1: read unit 2 area dm offset 5, 1 value(s): ok (non-fatal CPU unit "
                                         "error), 0.040 ms\n"),
            std::string::npos)
      << output::formatRequests(c);
}

TEST(JsonOutput, FailuresOfTheLinkSayWhereTheRequestWent) {
  host::TagResult r;
  r.failure = host::makeFailure(host::FailureKind::timeout, "timeout: ...");
  r.failure.where = host::Where{2, "1.8.0", "udp 192.0.2.8:9600"};
  EXPECT_NE(output::formatJson({tag("r", "2 dm 5")}, report({r}), "b")
                .find("\"reason\":\"timeout\",\"unit_id\":2,\"destination\":\"1.8.0\",\"via\":\"udp 192.0.2.8:9600\""),
            std::string::npos);
  r.failure.where = host::Where{2, "", ""};
  EXPECT_NE(output::formatJson({tag("r", "2 dm 5")}, report({r}), "b").find("\"reason\":\"timeout\",\"unit_id\":2,\"cycle\""),
            std::string::npos);
}

// --- Reading the outputs back, as a program and a person would. ---

// The Unicode characters of a JSON string literal's body, escapes decoded.
std::u32string parseJsonString(const std::string& text, std::size_t& at) {
  std::u32string out;
  EXPECT_EQ(text[at], '"');
  for (++at; at < text.size() && text[at] != '"';) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\\') {
      const char e = text[at + 1];
      const std::map<char, char32_t> simple{{'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'b', '\b'},
                                            {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
      if (e == 'u') {
        out += static_cast<char32_t>(std::stoul(text.substr(at + 2, 4), nullptr, 16));
        at += 6;
      } else {
        EXPECT_EQ(simple.count(e), 1u) << "escape \\" << e;
        out += simple.count(e) ? simple.at(e) : U'?';
        at += 2;
      }
      continue;
    }
    EXPECT_GE(c, 0x20) << "a control character raw in a JSON string";
    // UTF-8: the lead byte says how many continuation bytes follow.
    const std::size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : c & (0x3Fu >> extra);
    for (std::size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
    out += cp;
    at += 1 + extra;
  }
  ++at;
  return out;
}

// The string members of one flat JSON object line, by name.
std::map<std::string, std::u32string> jsonStrings(const std::string& line) {
  std::map<std::string, std::u32string> members;
  std::size_t at = 1;
  while (at < line.size() && line[at] == '"') {
    const std::u32string key = parseJsonString(line, at);
    EXPECT_EQ(line[at], ':');
    ++at;
    const std::string name(key.begin(), key.end());
    if (line[at] == '"') {
      members[name] = parseJsonString(line, at);
    } else {
      while (at < line.size() && line[at] != ',' && line[at] != '}') ++at;
    }
    if (line[at] == ',') ++at;
  }
  EXPECT_EQ(line.substr(at), "}\n");
  return members;
}

// The rows of CSV text by the usual rules: quoted fields, doubled quotes, line breaks inside quotes.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') field += '"', ++k;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      EXPECT_TRUE(field.empty()) << "a quote inside an unquoted field";
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field), field.clear();
    } else if (c == '\n') {
      rows.back().push_back(field), field.clear(), rows.emplace_back();
    } else {
      field += c;
    }
  }
  rows.pop_back();  // after the last line end
  return rows;
}

// The table's escapes undone: \xNN back to its byte.
std::string unescapeTable(const std::string& shown) {
  std::string out;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    if (shown[k] == '\\' && shown[k + 1] == 'x') {
      out += static_cast<char>(std::stoi(shown.substr(k + 2, 2), nullptr, 16));
      k += 3;
    } else {
      out += shown[k];
    }
  }
  return out;
}

// The characters JSON carries for bytes: valid UTF-8 as its characters (the
// sequences of two and three bytes these cases use), any other byte as its Latin-1 character.
std::u32string expectedCharacters(const std::string& bytes) {
  const auto at = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
  const auto follows = [&](std::size_t k) { return (at(k) & 0xC0) == 0x80; };
  std::u32string out;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const unsigned c = at(k);
    if (c >= 0xC2 && c <= 0xDF && follows(k + 1)) {
      out += static_cast<char32_t>(((c & 0x1F) << 6) | (at(k + 1) & 0x3F));
      k += 1;
    } else if (c >= 0xE1 && c <= 0xEC && follows(k + 1) && follows(k + 2)) {
      out += static_cast<char32_t>(((c & 0x0F) << 12) | ((at(k + 1) & 0x3F) << 6) | (at(k + 2) & 0x3F));
      k += 2;
    } else {
      out += static_cast<char32_t>(c);
    }
  }
  return out;
}

struct TextValue {
  const char* name;
  std::string bytes;
};

void PrintTo(const TextValue& c, std::ostream* os) { *os << c.name; }

class TextValues : public ::testing::TestWithParam<TextValue> {};

// A text tag's value reaches each output exactly: CSV and JSON read back to
// the controller's bytes, the table shows every byte; no output's escaping
// leaks into another.
TEST_P(TextValues, ReadBackExactlyThroughEachOutput) {
  const std::string& bytes = GetParam().bytes;
  const std::vector<tags::Tag> tags{tag("label", "0 D3 text32"), tag("n", "0 D1")};
  std::vector<std::uint16_t> words;
  std::string why;
  ASSERT_TRUE(tags::encodeValue(tags[0].format, bytes, 0xFFFF, "dm", words, why)) << why;
  host::TagResult text;
  text.ok = true;
  text.value = tags::decodeValue(tags[0].format, words);
  const host::CycleReport c = report({text, good("5", "5")});

  const auto rows = parseCsv(output::formatCsvHeader(tags) + output::formatCsvRow(tags, c));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1].size(), 6u);
  EXPECT_EQ(rows[0][3], "label");
  EXPECT_EQ(rows[1][3], bytes);
  EXPECT_EQ(rows[1][4], "5");

  const std::string json = output::formatJson(tags, c, "b");
  const std::string first = json.substr(0, json.find('\n') + 1);
  const auto members = jsonStrings(first);
  ASSERT_EQ(members.count("value"), 1u) << first;
  EXPECT_EQ(members.at("value"), expectedCharacters(bytes)) << first;
  EXPECT_EQ(members.at("status"), U"ok");

  const std::string table = output::formatTable(tags, c);
  const std::string line = table.substr(table.find("\nlabel") + 1);
  const std::string shown = line.substr(line.find('"'), line.find('\n') - line.find('"'));
  for (const char b : shown) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << "the table shows only printable bytes";
  EXPECT_EQ(unescapeTable(shown), "\"" + bytes + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextValues,
    ::testing::Values(TextValue{"Backslash", "C:\\tmp"}, TextValue{"QuotesAndCommas", "say \"hi\", then, go"},
                      TextValue{"ControlBytes", std::string("a\x01\tb\nc\rd\x1f\x7f\be\ff")},
                      TextValue{"Utf8AndOtherBytesAboveAscii", std::string("\xc3\xa9t\xe9 \xff\xc3")},
                      TextValue{"AllTogether", std::string("C:\\x,\"\x02\xe2\x82\xac\x80")}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
