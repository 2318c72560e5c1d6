// clkhost's steady cycle: after the first cycles (which plan the blocks
// under each of the driver's rules) a cycle allocates nothing, and each cycle
// reaches each output in one write. The program replaces the global
// allocation functions and exports them, so the loaded driver's and media
// library's allocations are counted too. It runs from a folder of its own that
// holds them and the address table, as the host folder does, with a link
// library of its own that answers at once, allocates nothing and answers the
// words a test sets: the count is the host's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/poller.h"
#include "output/output_cycle.h"
#include "output/output_sink.h"
#include "platform/platform.h"
#include "tags/items_file.h"
#include "tests/driver/counting_allocator.h"
#include "tests/host/quiet_link.h"
#include "tests/support/test_support.h"
#include "tests/support/write_calls.h"

namespace {

using drivertest::allocationCount;

// Adjacent DM words in every word format, read in as few requests as the driver allows.
std::vector<tags::Tag> adjacentTags(int n) {
  static const char* const formats[] = {"", " s16", " hex", " u32", " s32 hl", " f32", ""};
  std::string items;
  int offset = 100;
  for (int k = 0; k < n; ++k) {
    const std::string format = formats[k % 7];
    items += "t" + std::to_string(k) + " 0 D" + std::to_string(offset) + format + "\n";
    offset += format.find("32") != std::string::npos ? 2 : 1;
  }
  return tags::parseItemsFile(items).tags;
}

// A sink that keeps each write whole, as its own piece, without allocating
// once its room is taken: the pieces tell how many writes a cycle made.
struct Pieces {
  std::vector<std::size_t> sizes;
  std::string last;
  output::OutputSink sink;
  explicit Pieces(const char* name)
      : sink(output::OutputSink::toReceiver(name, [this](std::string_view text) {
          sizes.push_back(text.size());
          last.assign(text);
          return true;
        })) {
    sizes.reserve(64);
    last.reserve(1 << 16);
  }
};

// A session from this program's folder, where the libraries and the address table lie.
::testing::AssertionResult startHere(host::HostSession& session) {
  const std::string folder = platform::directoryPart(platform::executablePath());
  std::filesystem::current_path(folder);
  std::string why;
  if (!session.start(folder, why)) return ::testing::AssertionFailure() << why;
  return ::testing::AssertionSuccess();
}

// The polling of n adjacent tags, each cycle shown on one screen with the
// table, the JSON lines and the CSV row, changes marked, as clkhost runs it.
struct ShownCycles {
  const std::vector<tags::Tag> tags;
  host::HostSession session;
  std::optional<host::Poller> poller;
  std::optional<output::CycleOutput> output;
  Pieces screen{"standard output"};
  host::CycleReport report, previous;
  int cycles = 0;

  explicit ShownCycles(int n) : tags(adjacentTags(n)) {}
  explicit ShownCycles(std::vector<tags::Tag> t) : tags(std::move(t)) {}

  ::testing::AssertionResult start() {
    if (::testing::AssertionResult started = startHere(session); !started) return started;
    poller.emplace(session, tags, host::PollSettings{});
    output::CycleOutputSettings settings;
    settings.json = settings.markChanges = true;
    output.emplace(tags, session.diagnostics().backend(), settings);
    return ::testing::AssertionSuccess();
  }

  // The next cycle polled and shown: report holds it, previous the one before; false when the output failed.
  bool next() {
    if (cycles++ > 0) std::swap(report, previous);
    poller->cycle(report);
    return output->show(report, cycles == 1 ? nullptr : &previous, "", screen.sink, &screen.sink);
  }
};

enum class Shown { table, json, csvFile, csvToStandardOutput };

struct OutputCase {
  const char* name;
  Shown shown;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class HostSteadyCycle : public ::testing::TestWithParam<OutputCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(startHere(session_)); }

  output::CycleOutputSettings settings() const {
    output::CycleOutputSettings s;
    s.table = GetParam().shown == Shown::table;
    s.json = GetParam().shown == Shown::json;
    s.markChanges = true;
    return s;
  }

  host::HostSession session_;
  const std::vector<tags::Tag> tags_ = adjacentTags(128);
};

TEST_P(HostSteadyCycle, AfterTheFirstCyclesACycleAllocatesNothingAndWritesEachOutputOnce) {
  host::Poller poller(session_, tags_, host::PollSettings{});
  output::CycleOutput output(tags_, session_.diagnostics().backend(), settings());
  Pieces screen("standard output"), csvFile("the CSV file");
  output::OutputSink* csv = GetParam().shown == Shown::csvFile              ? &csvFile.sink
                          : GetParam().shown == Shown::csvToStandardOutput ? &screen.sink
                                                                           : nullptr;
  host::CycleReport report, previous;
  constexpr int firstCycles = 3, steadyCycles = 5;
  long counted = 0;
  for (int cycle = 1; cycle <= firstCycles + steadyCycles; ++cycle) {
    const long before = allocationCount();
    poller.cycle(report);
    ASSERT_FALSE(report.anyErroneous()) << "cycle " << cycle;
    const std::size_t screenWrites = screen.sizes.size(), csvWrites = csvFile.sizes.size();
    ASSERT_TRUE(output.show(report, cycle == 1 ? nullptr : &previous, "", screen.sink, csv));
    std::swap(report, previous);
    if (cycle > firstCycles) counted += allocationCount() - before;
    // One write a destination a cycle, holding the whole cycle.
    EXPECT_EQ(screen.sizes.size() - screenWrites, GetParam().shown == Shown::csvFile ? 0u : 1u) << "cycle " << cycle;
    EXPECT_EQ(csvFile.sizes.size() - csvWrites, GetParam().shown == Shown::csvFile ? 1u : 0u) << "cycle " << cycle;
    const std::string& whole = GetParam().shown == Shown::csvFile ? csvFile.last : screen.last;
    const auto lines = static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n'));
    const std::size_t expected = GetParam().shown == Shown::table ? tags_.size() + 3   // cycle, back end, header
                                 : GetParam().shown == Shown::json ? tags_.size() : 1;  // an object a tag; a row
    EXPECT_EQ(lines, expected) << "cycle " << cycle;
  }
  EXPECT_EQ(counted, 0) << "allocations over " << steadyCycles << " steady cycles";
}

INSTANTIATE_TEST_SUITE_P(Outputs, HostSteadyCycle,
                         ::testing::Values(OutputCase{"table", Shown::table}, OutputCase{"json", Shown::json},
                                           OutputCase{"csv_file", Shown::csvFile},
                                           OutputCase{"csv_to_standard_output", Shown::csvToStandardOutput}),
                         [](const ::testing::TestParamInfo<OutputCase>& output) { return std::string(output.param.name); });

// The count sees the host's allocations: a report made afresh each cycle allocates.
TEST(HostSteadyCycleCount, SeesACycleThatAllocates) {
  host::HostSession session;
  ASSERT_TRUE(startHere(session));
  const std::vector<tags::Tag> tags = adjacentTags(8);
  host::Poller poller(session, tags, host::PollSettings{});
  poller.cycle();
  const long before = allocationCount();
  [[maybe_unused]] const host::CycleReport report = poller.cycle();
  EXPECT_GT(allocationCount() - before, 0);
}

// A value is shown as good only as the answer to its own request: the words
// change every cycle (the link answers each read with the next words of a
// counter), and every output of every cycle shows each tag's value as its own
// words of that cycle decode, marked changed in the table. Texts kept from
// cycle to cycle must never show the words of an earlier cycle.
TEST(HostSteadyCycleValues, AValueThatChangesIsShownChangedInEveryOutputEveryCycle) {
  ShownCycles shown(21);  // every format three times, in one request
  ASSERT_TRUE(shown.start());
  const std::vector<tags::Tag>& tags = shown.tags;
  const host::CycleReport& report = shown.report;
  for (int cycle = 1; cycle <= 6; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_TRUE(shown.next());
    ASSERT_EQ(report.requests.size(), 1u);
    ASSERT_FALSE(report.anyErroneous());
    // The request's first word is the first tag's (a u16 on the first word); the others follow it.
    const auto first = static_cast<std::uint16_t>(std::stoul(report.results[0].value.text));
    const std::vector<std::string> lines = testsupport::splitLines(shown.screen.last);
    ASSERT_EQ(lines.size(), 3 + 2 * tags.size() + 1);  // cycle, back end, header; a row and an object a tag; CSV
    const std::string& csv = lines.back();
    std::size_t csvField = 0;
    for (int field = 0; field < 3; ++field) csvField = csv.find(',', csvField) + 1;  // past cycle, time_ms, time
    for (std::size_t k = 0; k < tags.size(); ++k) {
      SCOPED_TRACE(tags[k].name);
      const auto word = static_cast<std::uint16_t>(first + (tags[k].offset - tags[0].offset));
      const std::vector<std::uint16_t> words{word, static_cast<std::uint16_t>(word + 1)};
      const tags::DecodedValue expected =
          tags::decodeValue(tags[k].format, std::span(words).first(tags[k].format.words()));
      ASSERT_TRUE(expected.valid);
      EXPECT_TRUE(report.results[k].ok);
      EXPECT_EQ(report.results[k].value.text, expected.text);
      const std::string& row = lines[3 + k];
      EXPECT_EQ(row.substr(row.size() - expected.shown.size() - 1), " " + expected.shown) << row;
      EXPECT_EQ(row.substr(0, 2), cycle > 1 ? "* " : "  ") << row;
      EXPECT_NE(lines[3 + tags.size() + k].find("\"value\":" + expected.json + ","), std::string::npos)
          << lines[3 + tags.size() + k];
      const std::size_t end = csv.find(',', csvField);
      EXPECT_EQ(csv.substr(csvField, end - csvField), expected.text);
      csvField = end + 1;
    }
  }
}

using testsupport::writeCallsSoFar;
using testsupport::writeCountIsOurs;

// A cycle's table is larger than a stream's buffer: written through one, it
// went out in pieces. Each cycle is one write call, as the kernel counts them.
TEST(HostSteadyCycleFile, EachCycleReachesTheFileInOneWriteCall) {
  if (!writeCountIsOurs || writeCallsSoFar() < 0) GTEST_SKIP() << "the kernel's count of write calls is not ours to read";
  host::HostSession session;
  ASSERT_TRUE(startHere(session));
  const std::vector<tags::Tag> tags = adjacentTags(128);
  host::Poller poller(session, tags, host::PollSettings{});
  output::CycleOutput output(tags, session.diagnostics().backend(), output::CycleOutputSettings{});
  testsupport::TempDir dir;
  output::OutputSink file;
  ASSERT_TRUE(file.openFile(dir.file("table.txt"), "the table file"));
  std::uintmax_t written = 0;
  for (int cycle = 1; cycle <= 3; ++cycle) {
    const host::CycleReport report = poller.cycle();
    const long before = writeCallsSoFar();
    ASSERT_TRUE(output.show(report, nullptr, "", file, nullptr));
    EXPECT_EQ(writeCallsSoFar() - before, 1) << "cycle " << cycle;
    const std::uintmax_t size = std::filesystem::file_size(dir.file("table.txt"));
    EXPECT_GT(size - written, 4096u) << "a table larger than a stream's buffer, cycle " << cycle;
    written = size;
  }
  EXPECT_TRUE(file.close());
}

// A value read again from the same words is left as the last cycles made it,
// rows and all. Whatever the words do from cycle to cycle (stay, change once,
// come back, change in a value's second word, fail and come back the same),
// every output of every cycle shows each value as that cycle's words decode,
// marked changed exactly when it reads otherwise than in the last cycle.
struct WordChange {
  enum class Kind : std::uint8_t { word, endCode };
  Kind kind = Kind::word;
  std::uint16_t value = 0;  // the word, or the end code every read answers from now on
  std::uint16_t at = 0;     // the word's DM address
};

WordChange word(std::uint16_t at, std::uint16_t value) { return {WordChange::Kind::word, value, at}; }
WordChange endCode(std::uint16_t code) { return {WordChange::Kind::endCode, code, 0}; }

struct KeptCase {
  const char* name;
  std::vector<std::vector<WordChange>> cycles;  // cycles[c]: what changes before cycle c + 1
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

// Tests that set the quiet link's words put its counter back after them.
class QuietLinkWords : public ::testing::Test {
 protected:
  void TearDown() override { QuietLinkCountWords(); }
};

class HostKeptValues : public QuietLinkWords, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(HostKeptValues, AreShownAsEachCyclesWordsDecodeInEveryOutput) {
  ShownCycles shown(21);  // every format three times, in one request
  ASSERT_TRUE(shown.start());
  const std::vector<tags::Tag>& tags = shown.tags;
  const host::CycleReport& report = shown.report;
  std::vector<std::uint16_t> memory(0x10000);
  for (std::uint16_t at = 100; at < 140; ++at) {
    memory[at] = static_cast<std::uint16_t>(0x0100 + at);
    QuietLinkSetWord(at, memory[at]);
  }
  std::uint16_t code = 0;
  std::vector<std::string> lastReads(tags.size());
  for (std::size_t cycle = 1; cycle <= GetParam().cycles.size(); ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    for (const WordChange& c : GetParam().cycles[cycle - 1]) {
      if (c.kind == WordChange::Kind::endCode) QuietLinkSetEndCode(code = c.value);
      else QuietLinkSetWord(c.at, memory[c.at] = c.value);
    }
    ASSERT_TRUE(shown.next());
    const std::vector<std::string> lines = testsupport::splitLines(shown.screen.last);
    ASSERT_EQ(lines.size(), 3 + 2 * tags.size() + 1);  // cycle, back end, header; a row and an object a tag; CSV
    bool anyChanged = false;
    for (std::size_t k = 0; k < tags.size(); ++k) {
      SCOPED_TRACE(tags[k].name);
      const host::TagResult& r = report.results[k];
      const std::span<const std::uint16_t> words(&memory[tags[k].offset], tags[k].format.words());
      const tags::DecodedValue expected = tags::decodeValue(tags[k].format, words);
      ASSERT_TRUE(expected.valid);
      ASSERT_EQ(r.ok, code == 0);
      const std::string reads = r.ok ? "value " + expected.text : "error " + r.failure.text;
      const bool changed = cycle > 1 && reads != lastReads[k];
      anyChanged = anyChanged || changed;
      lastReads[k] = reads;
      const std::string& row = lines[3 + k];
      EXPECT_EQ(row.substr(0, 2), changed ? "* " : "  ") << row;
      const std::string& object = lines[3 + tags.size() + k];
      if (r.ok) {
        EXPECT_EQ(r.value.text, expected.text);
        EXPECT_EQ(r.value.typed, expected.typed) << "a kept value keeps its typed value with its texts";
        EXPECT_EQ(row.substr(row.size() - expected.shown.size() - 1), " " + expected.shown) << row;
        EXPECT_NE(object.find("\"value\":" + expected.json + ","), std::string::npos) << object;
        EXPECT_NE(lines.back().find("," + expected.text + ","), std::string::npos) << lines.back();
      } else {
        EXPECT_NE(row.find("error: "), std::string::npos) << row;
        EXPECT_NE(object.find("\"value\":null,"), std::string::npos) << object;
      }
    }
    EXPECT_EQ(lines[0].find("changed since the last cycle") != std::string::npos, anyChanged) << lines[0];
    if (code == 0) {
      // Good values in the order of the tags: the CSV row holds them all, each exactly.
      std::string values;
      for (std::size_t k = 0; k < tags.size(); ++k) values += "," + report.results[k].value.text;
      EXPECT_NE(lines.back().find(values + ","), std::string::npos) << lines.back();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, HostKeptValues,
    ::testing::Values(KeptCase{"stay", {{}, {}, {}, {}, {}}},
                      KeptCase{"change_once", {{}, {}, {word(100, 7)}, {}, {}, {}}},
                      KeptCase{"come_back", {{}, {word(109, 7)}, {word(109, 0x0100 + 109)}, {}, {}, {}}},
                      KeptCase{"change_every_other_cycle",
                               {{}, {word(101, 1)}, {}, {word(101, 2)}, {}, {word(101, 3)}, {}}},
                      KeptCase{"second_word_of_a_u32", {{}, {}, {word(104, 0xBEEF)}, {}, {}}},
                      // Each tag's words are told from those of others: D102 takes the block's first word.
                      KeptCase{"take_another_words_value", {{}, {}, {word(102, 0x0100 + 100)}, {}}},
                      KeptCase{"last_word", {{}, {}, {}, {word(129, 9)}, {}}},
                      KeptCase{"fail_then_the_same_words", {{}, {}, {endCode(0x1101)}, {}, {endCode(0)}, {}, {}}},
                      KeptCase{"fail_alone_then_the_same_words",
                               {{}, {}, {endCode(0x1103)}, {}, {endCode(0)}, {word(102, 5)}, {}, {}}}),
    [](const ::testing::TestParamInfo<KeptCase>& c) { return std::string(c.param.name); });

// Words that stay take the kept path of every output: it allocates nothing either.
using HostWordsThatStay = QuietLinkWords;

TEST_F(HostWordsThatStay, ACycleAllocatesNothing) {
  ShownCycles shown(128);
  ASSERT_TRUE(shown.start());
  for (std::uint16_t at = 100; at < 400; ++at) QuietLinkSetWord(at, at);
  long counted = 0;
  for (int cycle = 1; cycle <= 8; ++cycle) {
    const long before = allocationCount();
    ASSERT_TRUE(shown.next());
    ASSERT_FALSE(shown.report.anyErroneous());
    if (cycle > 3) counted += allocationCount() - before;
  }
  EXPECT_EQ(counted, 0);
}

// Tags with words between them, read in one request: the words between are
// dropped. When only they change, the tags keep their results, serials and
// all, the cycle's results keep their version, and a cycle allocates nothing.
TEST_F(HostWordsThatStay, WhileTheWordsBetweenTagsChangeKeepTheirResultsAndAllocateNothing) {
  std::string items;
  for (int k = 0; k < 40; ++k) {
    items += "t" + std::to_string(k) + " 0 D" + std::to_string(100 + 3 * k) + (k % 2 != 0 ? " u32\n" : "\n");
  }
  ShownCycles shown(tags::parseItemsFile(items).tags);
  ASSERT_TRUE(shown.start());
  for (std::uint16_t at = 100; at < 220; ++at) QuietLinkSetWord(at, at);
  long counted = 0;
  std::vector<std::uint64_t> serials;
  std::uint64_t version = 0;
  for (std::uint16_t cycle = 1; cycle <= 8; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // The words between the tags: the two behind each u16 tag, the one behind each u32.
    for (std::uint16_t k = 0; k < 40; k += 2) QuietLinkSetWord(static_cast<std::uint16_t>(101 + 3 * k), cycle);
    for (std::uint16_t k = 0; k < 40; ++k) QuietLinkSetWord(static_cast<std::uint16_t>(102 + 3 * k), cycle);
    const long before = allocationCount();
    ASSERT_TRUE(shown.next());
    if (cycle > 3) counted += allocationCount() - before;
    ASSERT_EQ(shown.report.requests.size(), 1u);
    ASSERT_FALSE(shown.report.anyErroneous());
    std::vector<std::uint64_t> now;
    for (const host::TagResult& r : shown.report.results) now.push_back(r.serial);
    if (cycle > 3) {
      EXPECT_EQ(now, serials);
      EXPECT_EQ(shown.report.resultsVersion, version);
    }
    serials = now;
    version = shown.report.resultsVersion;
  }
  EXPECT_EQ(counted, 0);
}

}  // namespace
