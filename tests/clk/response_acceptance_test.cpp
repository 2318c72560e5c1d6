// Which response the bridge hands over, decided from the bytes alone: only the
// answer to a request that is awaited, from the endpoint it went to.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "clk/response_acceptance.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using clk::RequestKey;
using clk::Verdict;

// Awaited: SID 7 to 1.7.0 through endpoint 0. Finished: SID 6 to 1.7.0 through endpoint 0.
const RequestKey awaited{7, {1, 7, 0}, 0};
const RequestKey finished{6, {1, 7, 0}, 0};

struct Case {
  const char* name;
  Bytes frame;
  std::uint32_t from;
  Verdict verdict;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Acceptance : public ::testing::TestWithParam<Case> {};

TEST_P(Acceptance, HandsOverOnlyTheAnswerToAnAwaitedRequest) {
  const Case& c = GetParam();
  const std::vector<RequestKey> awaitedList{awaited}, finishedList{finished};
  const auto a = clk::acceptResponse(c.frame, c.from, awaitedList, finishedList);
  EXPECT_EQ(a.verdict, c.verdict);
  if (c.verdict == Verdict::answer) {
    EXPECT_EQ(a.awaitedIndex, 0u);
    EXPECT_EQ(a.source, (clk::Destination{1, 7, 0}));
    EXPECT_EQ(Bytes(a.text.begin(), a.text.end()), Bytes(c.frame.begin() + 10, c.frame.end()));
  }
}

//                ICF   RSV GCT DNA DA1 DA2 SNA SA1 SA2 SID  text
INSTANTIATE_TEST_SUITE_P(
    Frames, Acceptance,
    ::testing::Values(
        Case{"Answer", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0, 0x12, 0x34}, 0, Verdict::answer},
        Case{"AnswerWithoutData", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7}, 0, Verdict::answer},
        Case{"AnswerFromAnotherEndpoint", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0}, 1, Verdict::stray},
        Case{"AnswerFromAnUnknownAddress", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0}, clk::unknownEndpoint,
             Verdict::stray},
        Case{"OtherSid", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 8, 1, 1, 0, 0}, 0, Verdict::stray},
        Case{"OtherSourceNode", {0xC0, 0, 2, 0, 9, 0, 1, 8, 0, 7, 1, 1, 0, 0}, 0, Verdict::stray},
        Case{"OtherSourceUnit", {0xC0, 0, 2, 0, 9, 0, 1, 7, 1, 7, 1, 1, 0, 0}, 0, Verdict::stray},
        Case{"OtherSourceNetwork", {0xC0, 0, 2, 0, 9, 0, 2, 7, 0, 7, 1, 1, 0, 0}, 0, Verdict::stray},
        Case{"ACommandNotAResponse", {0x80, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0}, 0, Verdict::stray},
        Case{"ShorterThanAHeader", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0}, 0, Verdict::stray},
        Case{"Empty", {}, 0, Verdict::stray},
        Case{"AnswerToAFinishedRequest", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 6, 1, 1, 0, 0}, 0, Verdict::late},
        Case{"FinishedSidFromAnotherEndpoint", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 6, 1, 1, 0, 0}, 1, Verdict::stray}),
    [](const auto& p) { return std::string(p.param.name); });

// A request to network 0 goes to the local network; the controller answers
// with its own network number, and the answer is still the request's.
TEST(LocalNetworkRequest, IsAnsweredFromAnyNetworkButOnlyFromItsNodeAndUnit) {
  const std::vector<RequestKey> local{RequestKey{7, {0, 7, 0}, 0}};
  for (const std::uint8_t network : {std::uint8_t{0}, std::uint8_t{3}}) {
    const Bytes answer{0xC0, 0, 2, 0, 9, 0, network, 7, 0, 7, 1, 1, 0, 0};
    const auto a = clk::acceptResponse(answer, 0, local, {});
    EXPECT_EQ(a.verdict, Verdict::answer) << "network " << int{network};
    EXPECT_EQ(a.source, (clk::Destination{0, 7, 0}));
  }
  const Bytes otherNode{0xC0, 0, 2, 0, 9, 0, 3, 8, 0, 7, 1, 1, 0, 0};
  EXPECT_EQ(clk::acceptResponse(otherNode, 0, local, {}).verdict, Verdict::stray);
}

TEST(RequestBook, AGivenUpRequestIsNoLongerAwaitedAndItsAnswerIsLate) {
  clk::RequestBook book;
  book.await(awaited);
  EXPECT_EQ(book.finishAll(), 1u);
  EXPECT_TRUE(book.awaited().empty());
  const Bytes answer{0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0};
  EXPECT_EQ(clk::acceptResponse(answer, 0, book.awaited(), book.finished()).verdict, Verdict::late);
}

TEST(RequestBook, NewRequestsNeverTakeTheSidOfOneThatMayStillBeAnswered) {
  clk::RequestBook book;
  book.await(RequestKey{5, {1, 7, 0}, 0});
  book.await(RequestKey{6, {1, 7, 0}, 0});
  book.finish(1);
  EXPECT_EQ(book.freeSid(5), 7);
  EXPECT_EQ(book.freeSid(0), 0);
}

TEST(RequestBook, WithEverySidAwaitedButOneThatOneIsFree) {
  clk::RequestBook book;
  for (int sid = 0; sid < 255; ++sid) book.await(RequestKey{static_cast<std::uint8_t>(sid), {}, 0});
  EXPECT_EQ(book.freeSid(0), 255);
}

}  // namespace
