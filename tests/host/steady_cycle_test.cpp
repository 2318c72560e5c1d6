// clkhost's steady cycle: after the first cycles (which plan the blocks
// under each of the driver's rules) a cycle allocates nothing, and each cycle
// reaches each output in one write. The program replaces the global
// allocation functions and exports them, so the loaded driver's and media
// library's allocations are counted too. It runs from a folder of its own that
// holds them and the address table, as the host folder does, with a link
// library that answers at once and allocates nothing (the simulators allocate
// a reply each request): the count is the host's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/items_file.h"
#include "host/output_cycle.h"
#include "host/output_sink.h"
#include "host/poller.h"
#include "platform/platform.h"
#include "tests/driver/counting_allocator.h"
#include "tests/support/test_support.h"
#include "tests/support/write_calls.h"

namespace {

using drivertest::allocationCount;

// Adjacent DM words in every word format, read in as few requests as the driver allows.
std::vector<host::Tag> adjacentTags(int n) {
  static const char* const formats[] = {"", " s16", " hex", " u32", " s32 hl", " f32", ""};
  std::string items;
  int offset = 100;
  for (int k = 0; k < n; ++k) {
    const std::string format = formats[k % 7];
    items += "t" + std::to_string(k) + " 0 D" + std::to_string(offset) + format + "\n";
    offset += format.find("32") != std::string::npos ? 2 : 1;
  }
  return host::parseItemsFile(items).tags;
}

// A sink that keeps each write whole, as its own piece, without allocating
// once its room is taken: the pieces tell how many writes a cycle made.
struct Pieces {
  std::vector<std::size_t> sizes;
  std::string last;
  host::OutputSink sink;
  explicit Pieces(const char* name)
      : sink(host::OutputSink::toReceiver(name, [this](std::string_view text) {
          sizes.push_back(text.size());
          last.assign(text);
          return true;
        })) {
    sizes.reserve(64);
    last.reserve(1 << 16);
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
  void SetUp() override {
    const std::string folder = platform::directoryPart(platform::executablePath());
    std::filesystem::current_path(folder);
    ASSERT_TRUE(session_.start(folder, why_)) << why_;
  }

  host::CycleOutputSettings settings() const {
    host::CycleOutputSettings s;
    s.table = GetParam().shown == Shown::table;
    s.json = GetParam().shown == Shown::json;
    s.markChanges = true;
    return s;
  }

  host::HostSession session_;
  std::string why_;
  const std::vector<host::Tag> tags_ = adjacentTags(128);
};

TEST_P(HostSteadyCycle, AfterTheFirstCyclesACycleAllocatesNothingAndWritesEachOutputOnce) {
  host::Poller poller(session_, tags_, host::PollSettings{});
  host::CycleOutput output(tags_, session_.diagnostics().backend(), settings());
  Pieces screen("standard output"), csvFile("the CSV file");
  host::OutputSink* csv = GetParam().shown == Shown::csvFile              ? &csvFile.sink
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
    ASSERT_TRUE(output.show(report, cycle == 1 ? nullptr : &previous.results, "", screen.sink, csv));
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
  const std::string folder = platform::directoryPart(platform::executablePath());
  std::filesystem::current_path(folder);
  host::HostSession session;
  std::string why;
  ASSERT_TRUE(session.start(folder, why)) << why;
  const std::vector<host::Tag> tags = adjacentTags(8);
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
  const std::string folder = platform::directoryPart(platform::executablePath());
  std::filesystem::current_path(folder);
  host::HostSession session;
  std::string why;
  ASSERT_TRUE(session.start(folder, why)) << why;
  const std::vector<host::Tag> tags = adjacentTags(21);  // every format three times, in one request
  host::Poller poller(session, tags, host::PollSettings{});
  host::CycleOutputSettings settings;
  settings.json = settings.markChanges = true;
  host::CycleOutput output(tags, session.diagnostics().backend(), settings);
  Pieces screen("standard output");
  host::CycleReport report, previous;
  for (int cycle = 1; cycle <= 6; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    poller.cycle(report);
    ASSERT_EQ(report.requests.size(), 1u);
    ASSERT_FALSE(report.anyErroneous());
    ASSERT_TRUE(output.show(report, cycle == 1 ? nullptr : &previous.results, "", screen.sink, &screen.sink));
    // The request's first word is the first tag's (a u16 on the first word); the others follow it.
    const auto first = static_cast<std::uint16_t>(std::stoul(report.results[0].value.text));
    const std::vector<std::string> lines = testsupport::splitLines(screen.last);
    ASSERT_EQ(lines.size(), 3 + 2 * tags.size() + 1);  // cycle, back end, header; a row and an object a tag; CSV
    const std::string& csv = lines.back();
    std::size_t csvField = 0;
    for (int field = 0; field < 3; ++field) csvField = csv.find(',', csvField) + 1;  // past cycle, time_ms, time
    for (std::size_t k = 0; k < tags.size(); ++k) {
      SCOPED_TRACE(tags[k].name);
      const auto word = static_cast<std::uint16_t>(first + (tags[k].offset - tags[0].offset));
      const std::vector<std::uint16_t> words{word, static_cast<std::uint16_t>(word + 1)};
      const host::DecodedValue expected =
          host::decodeValue(tags[k].format, std::span(words).first(tags[k].format.words()));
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
    std::swap(report, previous);
  }
}

using testsupport::writeCallsSoFar;
using testsupport::writeCountIsOurs;

// A cycle's table is larger than a stream's buffer: written through one, it
// went out in pieces. Each cycle is one write call, as the kernel counts them.
TEST(HostSteadyCycleFile, EachCycleReachesTheFileInOneWriteCall) {
  if (!writeCountIsOurs || writeCallsSoFar() < 0) GTEST_SKIP() << "the kernel's count of write calls is not ours to read";
  const std::string folder = platform::directoryPart(platform::executablePath());
  std::filesystem::current_path(folder);
  host::HostSession session;
  std::string why;
  ASSERT_TRUE(session.start(folder, why)) << why;
  const std::vector<host::Tag> tags = adjacentTags(128);
  host::Poller poller(session, tags, host::PollSettings{});
  host::CycleOutput output(tags, session.diagnostics().backend(), host::CycleOutputSettings{});
  testsupport::TempDir dir;
  host::OutputSink file;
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

}  // namespace
