// Reading through the words between tags, over the quiet link library, whose
// words a test sets and which refuses the words a test names as a controller
// refuses words it does not have. It runs from the folder the steady-cycle
// test stages: the libraries and the address table beside the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/poller.h"
#include "platform/platform.h"
#include "tags/items_file.h"
#include "tests/host/quiet_link.h"

namespace {

class GapReads : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = platform::directoryPart(platform::executablePath());
    std::filesystem::current_path(folder);
    std::string why;
    ASSERT_TRUE(session_.start(folder, why)) << why;
  }
  void TearDown() override { QuietLinkCountWords(); }

  host::HostSession session_;
};

// D102 lies between D100 and D105 u32 and the controller refuses it (11 03):
// the block that reads through it is refused in the first cycle. Every tag
// then gets its own request in that cycle and reads good; from then on the
// words between are not read, and no request is refused.
TEST_F(GapReads, ARefusedMergedBlockIsSplitAgainWithEveryAskedForTagGood) {
  const std::vector<tags::Tag> tags = tags::parseItemsFile("a 0 D100\nb 0 D105 u32\nc 0 D110\n").tags;
  ASSERT_EQ(tags.size(), 3u);
  QuietLinkSetWord(100, 11);
  QuietLinkSetWord(105, 0x0002);
  QuietLinkSetWord(106, 0x0001);
  QuietLinkSetWord(110, 33);
  QuietLinkRefuseWord(102);
  host::Poller poller(session_, tags, host::PollSettings{});
  for (int cycle = 1; cycle <= 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const host::CycleReport report = poller.cycle();
    ASSERT_EQ(report.results.size(), 3u);
    EXPECT_TRUE(report.results[0].ok) << report.results[0].failure.text;
    EXPECT_EQ(report.results[0].value.text, "11");
    EXPECT_TRUE(report.results[1].ok) << report.results[1].failure.text;
    EXPECT_EQ(report.results[1].value.text, "65538");
    EXPECT_TRUE(report.results[2].ok) << report.results[2].failure.text;
    EXPECT_EQ(report.results[2].value.text, "33");
    std::vector<std::pair<std::uint16_t, std::size_t>> requests;
    for (const host::RequestRecord& r : report.requests) {
      requests.emplace_back(r.first.offset, r.count);
      EXPECT_EQ(r.failure.failed(), cycle == 1 && r.count == 11) << r.failure.text;
    }
    if (cycle == 1) {
      EXPECT_EQ(requests, (std::vector<std::pair<std::uint16_t, std::size_t>>{{100, 11}, {100, 1}, {105, 2}, {110, 1}}));
    } else {
      EXPECT_EQ(requests, (std::vector<std::pair<std::uint16_t, std::size_t>>{{100, 1}, {105, 2}, {110, 1}}));
    }
  }
}

// A block whose gap the controller answers reads all three tags in one request.
TEST_F(GapReads, TagsWithAGapBetweenThemShareOneRequest) {
  const std::vector<tags::Tag> tags = tags::parseItemsFile("a 0 D100\nb 0 D105 u32\nc 0 D110\n").tags;
  host::Poller poller(session_, tags, host::PollSettings{});
  for (int cycle = 1; cycle <= 2; ++cycle) {
    const host::CycleReport report = poller.cycle();
    ASSERT_EQ(report.requests.size(), 1u);
    EXPECT_EQ(report.requests[0].count, 11u);
    EXPECT_FALSE(report.anyErroneous());
  }
}

// The words between tags are read and dropped: when only they change, every
// span's words are the same, and the polling's read says so.
TEST_F(GapReads, WordsBetweenTagsThatChangeLeaveEverySpanUnchanged) {
  const std::vector<host::WordSpan> spans{host::WordSpan{host::WordRef{0, 10, 100}, 1},
                                          host::WordSpan{host::WordRef{0, 10, 105}, 2}};
  session_.useTags(spans);
  std::vector<host::SpanResult> results;
  std::vector<std::uint8_t> unchanged;
  host::ReadPlan plan;
  QuietLinkSetWord(100, 1);
  // The first read plans under the driver's first-pass rule, the second under its second.
  for (int first = 0; first < 2; ++first) session_.readSpans(spans, results, &plan, unchanged);
  ASSERT_EQ(plan.blocks.size(), 1u);
  for (std::uint16_t cycle = 1; cycle <= 3; ++cycle) {
    for (std::uint16_t at = 101; at <= 104; ++at) QuietLinkSetWord(at, static_cast<std::uint16_t>(cycle * 10 + at));
    EXPECT_TRUE(session_.readSpans(spans, results, &plan, unchanged)) << "cycle " << cycle;
    EXPECT_EQ(unchanged, (std::vector<std::uint8_t>{1, 1}));
  }
  QuietLinkSetWord(106, 7);
  EXPECT_FALSE(session_.readSpans(spans, results, &plan, unchanged));
  EXPECT_EQ(unchanged, (std::vector<std::uint8_t>{1, 0}));
  ASSERT_TRUE(results[1].ok());
  EXPECT_EQ(results[1].words, (std::vector<std::uint16_t>{0, 7}));
}

}  // namespace
