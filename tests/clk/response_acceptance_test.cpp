// Which response the bridge hands over, decided from the bytes and the request
// book alone: only the answer to a request that is awaited, from the endpoint
// and carrier it went over; and the SID rule that keeps a late answer from
// ever matching a later request.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <set>
#include <vector>

#include "clk/response_acceptance.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using clk::Answers;
using clk::Origin;
using clk::RequestKey;
using clk::Verdict;

// A FINS response from `source` with that SID and text.
Bytes response(clk::Destination source, std::uint8_t sid, const Bytes& text = {1, 1, 0, 0}) {
  Bytes frame(10 + text.size());
  const Bytes header{0xC0, 0, 2, 0, 9, 0, source.network, source.node, source.unit, sid};
  std::copy(text.begin(), text.end(), std::copy(header.begin(), header.end(), frame.begin()));
  return frame;
}

class ResponseBook : public ::testing::Test {
 protected:
  clk::SettableClock clock_;
  clk::Counters counters_;
  clk::RequestBook book_{clock_, counters_};
};

// Awaited: SID 7 to 1.7.0 through endpoint 0 over carrier 1. Given up: SID 6 alike.
struct Case {
  const char* name;
  Bytes frame;
  Origin from;
  Verdict verdict;
  ClkDropReason reason;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ResponseAcceptance : public ResponseBook, public ::testing::WithParamInterface<Case> {};

TEST_P(ResponseAcceptance, HandsOverOnlyTheAnswerToAnAwaitedRequest) {
  const Case& c = GetParam();
  book_.await(RequestKey{6, {1, 7, 0}, 0, 1}, Answers::maybeRepeated);
  book_.giveUpAll();
  book_.await(RequestKey{7, {1, 7, 0}, 0, 1}, Answers::maybeRepeated);
  const auto a = clk::acceptResponse(book_, c.frame, c.from);
  EXPECT_EQ(a.judgement.verdict, c.verdict);
  EXPECT_EQ(a.judgement.reason, c.reason);
  EXPECT_EQ(book_.drops().count, c.verdict == Verdict::answer ? 0u : 1u);
  if (c.verdict == Verdict::answer) {
    EXPECT_EQ(a.judgement.request, (RequestKey{7, {1, 7, 0}, 0, 1}));
    EXPECT_EQ(Bytes(a.text.begin(), a.text.end()), Bytes(c.frame.begin() + 10, c.frame.end()));
    EXPECT_TRUE(book_.awaited().empty());
  }
}

using R = ClkDropReason;
//                ICF   RSV GCT DNA DA1 DA2 SNA SA1 SA2 SID  text
INSTANTIATE_TEST_SUITE_P(
    Frames, ResponseAcceptance,
    ::testing::Values(
        Case{"Answer", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0, 0x12, 0x34}, {0, 1}, Verdict::answer, R::none},
        Case{"AnswerWithoutData", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7}, {0, 1}, Verdict::answer, R::none},
        Case{"AnswerFromAnotherEndpoint", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0}, {1, 1}, Verdict::stray,
             R::otherEndpoint},
        Case{"AnswerOverAnotherCarrier", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0}, {0, 2}, Verdict::stray,
             R::otherEndpoint},
        Case{"AnswerFromAnUnknownAddress", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0}, {clk::unknownEndpoint, 1},
             Verdict::stray, R::otherEndpoint},
        Case{"OtherSid", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 8, 1, 1, 0, 0}, {0, 1}, Verdict::stray, R::unknownSid},
        Case{"OtherSourceNode", {0xC0, 0, 2, 0, 9, 0, 1, 8, 0, 7, 1, 1, 0, 0}, {0, 1}, Verdict::stray, R::otherSource},
        Case{"OtherSourceUnit", {0xC0, 0, 2, 0, 9, 0, 1, 7, 1, 7, 1, 1, 0, 0}, {0, 1}, Verdict::stray, R::otherSource},
        Case{"OtherSourceNetwork", {0xC0, 0, 2, 0, 9, 0, 2, 7, 0, 7, 1, 1, 0, 0}, {0, 1}, Verdict::stray,
             R::otherSource},
        Case{"ACommandNotAResponse", {0x80, 0, 2, 0, 9, 0, 1, 7, 0, 7, 1, 1, 0, 0}, {0, 1}, Verdict::stray,
             R::notResponse},
        Case{"ShorterThanAHeader", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0}, {0, 1}, Verdict::stray, R::notResponse},
        Case{"Empty", {}, {0, 1}, Verdict::stray, R::notResponse},
        Case{"AnswerToAGivenUpRequest", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 6, 1, 1, 0, 0}, {0, 1}, Verdict::late,
             R::late},
        Case{"GivenUpSidFromAnotherEndpoint", {0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 6, 1, 1, 0, 0}, {1, 1}, Verdict::stray,
             R::otherEndpoint}),
    [](const auto& p) { return std::string(p.param.name); });

// A request to network 0 goes to the local network; the controller answers
// with its own network number, and the answer is still the request's.
TEST_F(ResponseBook, LocalNetworkRequestIsAnsweredFromAnyNetworkButOnlyFromItsNodeAndUnit) {
  for (const std::uint8_t network : {std::uint8_t{0}, std::uint8_t{3}}) {
    book_.await(RequestKey{7, {0, 7, 0}, 0, 1}, Answers::once);
    const auto a = clk::acceptResponse(book_, response({network, 7, 0}, 7), {0, 1});
    EXPECT_EQ(a.judgement.verdict, Verdict::answer) << "network " << int{network};
    EXPECT_EQ(a.judgement.request.to, (clk::Destination{0, 7, 0}));
  }
  book_.await(RequestKey{7, {0, 7, 0}, 0, 1}, Answers::once);
  EXPECT_EQ(clk::acceptResponse(book_, response({3, 8, 0}, 7), {0, 1}).judgement.verdict, Verdict::stray);
}

// A request to node 0 ("this node") is answered by the unit the endpoint
// reaches, from its own node number: taken from any node when it answers the
// request's command; every other mismatch is still dropped.
struct ThisNodeCase {
  const char* name;
  clk::Destination to;     // the request's destination
  clk::Destination from;   // the answer's source
  Bytes text;              // the answer's command and end code
  Origin origin;           // endpoint and carrier it came over
  std::uint8_t sid;
  Verdict verdict;
  ClkDropReason reason;
};

void PrintTo(const ThisNodeCase& c, std::ostream* os) { *os << c.name; }

class ThisNodeAnswers : public ResponseBook, public ::testing::WithParamInterface<ThisNodeCase> {};

TEST_P(ThisNodeAnswers, AreTakenFromTheUnitsOwnNodeAndNothingElseIs) {
  const ThisNodeCase& c = GetParam();
  book_.await(RequestKey{7, c.to, 0, 1}, Answers::once, fins::command::memoryAreaRead);
  const auto a = clk::acceptResponse(book_, response(c.from, c.sid, c.text), c.origin);
  EXPECT_EQ(a.judgement.verdict, c.verdict);
  EXPECT_EQ(a.judgement.reason, c.reason);
  if (c.verdict == Verdict::answer) {
    EXPECT_EQ(a.judgement.request.to, c.to);
  }
}

const Bytes readAnswered{1, 1, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, ThisNodeAnswers,
    ::testing::Values(
        ThisNodeCase{"FromTheUnitsOwnNode", {0, 0, 0}, {0, 17, 0}, readAnswered, {0, 1}, 7, Verdict::answer, R::none},
        ThisNodeCase{"FromItsOwnNodeOnItsOwnNetwork", {0, 0, 0}, {2, 17, 0}, readAnswered, {0, 1}, 7, Verdict::answer,
                     R::none},
        ThisNodeCase{"OfANamedNetwork", {2, 0, 0}, {2, 17, 0}, readAnswered, {0, 1}, 7, Verdict::answer, R::none},
        ThisNodeCase{"FromNode0Itself", {0, 0, 0}, {0, 0, 0}, readAnswered, {0, 1}, 7, Verdict::answer, R::none},
        ThisNodeCase{"ToAnotherCommand", {0, 0, 0}, {0, 17, 0}, Bytes{1, 2, 0, 0}, {0, 1}, 7, Verdict::stray,
                     R::otherSource},
        ThisNodeCase{"WithoutACommand", {0, 0, 0}, {0, 17, 0}, Bytes{}, {0, 1}, 7, Verdict::stray, R::otherSource},
        ThisNodeCase{"FromAnotherUnit", {0, 0, 0}, {0, 17, 1}, readAnswered, {0, 1}, 7, Verdict::stray,
                     R::otherSource},
        ThisNodeCase{"FromAnotherNetworkThanTheNamedOne", {2, 0, 0}, {3, 17, 0}, readAnswered, {0, 1}, 7,
                     Verdict::stray, R::otherSource},
        ThisNodeCase{"FromAnotherEndpoint", {0, 0, 0}, {0, 17, 0}, readAnswered, {1, 1}, 7, Verdict::stray,
                     R::otherEndpoint},
        ThisNodeCase{"WithAnotherSid", {0, 0, 0}, {0, 17, 0}, readAnswered, {0, 1}, 8, Verdict::stray,
                     R::unknownSid},
        // A request to a node of its own is still answered from that node alone.
        ThisNodeCase{"ToANamedNodeFromAnother", {0, 7, 0}, {0, 17, 0}, readAnswered, {0, 1}, 7, Verdict::stray,
                     R::otherSource}),
    [](const auto& p) { return std::string(p.param.name); });

// Without the request's command (a caller that gave none) an answer to node 0 comes from node 0 alone.
TEST_F(ResponseBook, ThisNodeAnswerFromAnotherNodeNeedsTheRequestsCommand) {
  book_.await(RequestKey{7, {0, 0, 0}, 0, 1}, Answers::once);
  EXPECT_EQ(clk::acceptResponse(book_, response({0, 17, 0}, 7), {0, 1}).judgement.verdict, Verdict::stray);
}

// The rule the issue was about: a SID comes round again 256 requests later, on
// a fast poll well within a second; the late answer to the old request must not
// be taken for the new one's.
TEST_F(ResponseBook, NoRequestTakesTheSidOfOneThatWasGivenUpWithinTheQuarantine) {
  const RequestKey givenUp{0, {1, 7, 0}, 0, 1};
  book_.await(givenUp, Answers::once);
  book_.giveUpAll();
  for (int k = 0; k < 1000; ++k) {
    const auto sid = book_.freeSid(0, 1);
    ASSERT_TRUE(sid);
    ASSERT_NE(*sid, givenUp.sid) << "request " << k << " took the SID of the request given up";
    book_.await(RequestKey{*sid, {1, 7, 0}, 0, 1}, Answers::once);
    EXPECT_EQ(clk::acceptResponse(book_, response({1, 7, 0}, *sid), {0, 1}).judgement.verdict, Verdict::answer);
    clock_.advance(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(clk::acceptResponse(book_, response({1, 7, 0}, 0), {0, 1}).judgement.verdict, Verdict::late);
}

TEST_F(ResponseBook, ARetiredSidIsFreeAgainOnlyWhenTheQuarantineHasPassed) {
  book_.await(RequestKey{0, {1, 7, 0}, 0, 1}, Answers::once);
  book_.giveUpAll();
  const auto sidsFree = [&] {
    std::set<int> sids;
    for (int k = 0; k < 256; ++k) {
      const auto sid = book_.freeSid(0, 1);
      if (!sid) break;
      sids.insert(*sid);
      book_.await(RequestKey{*sid, {1, 7, 0}, 0, 1}, Answers::once);
    }
    book_.giveUpAll();
    return sids;
  };
  clock_.advance(clk::RequestBook::quarantine - std::chrono::milliseconds(1));
  EXPECT_EQ(sidsFree().count(0), 0u);
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(sidsFree().count(0), 1u);
}

// With every SID awaited or retired, the carrier has none left: the back end
// takes a fresh one, whose SIDs are all free.
TEST_F(ResponseBook, ACarrierWithEverySidRetiredHasNoneLeftAndAFreshOneHasAll) {
  for (int k = 0; k < 256; ++k) {
    const auto sid = book_.freeSid(0, 1);
    ASSERT_TRUE(sid) << k;
    book_.await(RequestKey{*sid, {1, 7, 0}, 0, 1}, Answers::once);
    book_.giveUpAll();
  }
  EXPECT_FALSE(book_.freeSid(0, 1));
  EXPECT_TRUE(book_.freeSid(1, 1)) << "each endpoint has SIDs of its own";
  EXPECT_TRUE(book_.freeSid(0, 2));
}

// The FINS/TCP connections of an endpoint share one round of SIDs: a gateway
// may route the answer to a request of a connection that failed onto the next
// one. There its SID is still retired: the answer is dropped as late, no
// request of the new connection takes the SID, and with every SID retired a
// new connection has none either. An answer is taken only over the
// connection its request went out on.
TEST_F(ResponseBook, CarriersThatShareARoundKeepASidGivenUpOnOneRetiredOnTheNext) {
  book_.shareRoundAcrossCarriers(0);
  book_.await(RequestKey{0, {1, 7, 0}, 0, 1}, Answers::once);
  book_.endCarrier(0, 1);  // the connection failed
  const auto sid = book_.freeSid(0, 2);
  ASSERT_TRUE(sid);
  EXPECT_NE(*sid, 0);
  book_.await(RequestKey{*sid, {1, 7, 0}, 0, 2}, Answers::once);
  EXPECT_EQ(clk::acceptResponse(book_, response({1, 7, 0}, 0), {0, 2}).judgement.verdict, Verdict::late);
  EXPECT_EQ(clk::acceptResponse(book_, response({1, 7, 0}, *sid), {0, 1}).judgement.verdict, Verdict::stray)
      << "an answer over another connection than its request's";
  EXPECT_EQ(clk::acceptResponse(book_, response({1, 7, 0}, *sid), {0, 2}).judgement.verdict, Verdict::answer);
  for (std::uint32_t connection = 3; connection < 3 + 255; ++connection) {
    const auto next = book_.freeSid(0, connection);
    ASSERT_TRUE(next) << connection;
    book_.await(RequestKey{*next, {1, 7, 0}, 0, connection}, Answers::once);
    book_.endCarrier(0, connection);
  }
  EXPECT_FALSE(book_.freeSid(0, 1000)) << "a new connection is no fresh start";
  EXPECT_TRUE(book_.freeSid(1, 1000)) << "each endpoint has SIDs of its own";
  EXPECT_EQ(book_.roundsKept(), 2u) << "one round an endpoint, however many connections came";
  clock_.advance(clk::RequestBook::quarantine);
  EXPECT_TRUE(book_.freeSid(0, 1000));
}

// A request over a connection that was never made never went out: no answer
// can come for it, and its SID is free at once; one that went out keeps its
// SID retired.
TEST_F(ResponseBook, TheSidOfARequestThatNeverWentOutIsFreeAtOnce) {
  book_.shareRoundAcrossCarriers(0);
  book_.await(RequestKey{0, {1, 7, 0}, 0, 1}, Answers::once);
  book_.await(RequestKey{1, {1, 7, 0}, 0, 2}, Answers::once);
  EXPECT_EQ(book_.withdrawCarrier(0, 1), 1u);
  EXPECT_EQ(book_.endCarrier(0, 2), 1u);
  std::set<int> free;
  for (int k = 0; k < 256; ++k) {
    const auto sid = book_.freeSid(0, 3);
    if (!sid) break;
    free.insert(*sid);
    book_.await(RequestKey{*sid, {1, 7, 0}, 0, 3}, Answers::once);
  }
  EXPECT_EQ(free.count(0), 1u);
  EXPECT_EQ(free.count(1), 0u);
  EXPECT_EQ(counters_.timedOut, 0u);
}

// A round that is quiet (no SID retired within the quarantine) is let go when
// a new one opens, but only when nothing is awaited in it: a request awaited
// to one endpoint still gets its answer after another endpoint's first
// request opened a round of its own.
TEST_F(ResponseBook, AQuietRoundIsLetGoOnlyWhenNothingIsAwaitedInIt) {
  book_.await(RequestKey{0, {1, 7, 0}, 0, 1}, Answers::once);
  const auto sid = book_.freeSid(1, 1);
  ASSERT_TRUE(sid);
  book_.await(RequestKey{*sid, {1, 8, 0}, 1, 1}, Answers::once);
  EXPECT_EQ(clk::acceptResponse(book_, response({1, 7, 0}, 0), {0, 1}).judgement.verdict, Verdict::answer);
  EXPECT_EQ(clk::acceptResponse(book_, response({1, 8, 0}, *sid), {1, 1}).judgement.verdict, Verdict::answer);
  EXPECT_TRUE(book_.awaited().empty());
}

// Over UDP a request may be answered more than once (a duplicated datagram, a
// copy sent again): its SID is retired even when answered. Over TCP an answered
// SID may be used again.
TEST_F(ResponseBook, AnAnsweredSidIsRetiredOnlyWhereAnswersMayRepeat) {
  for (const Answers answers : {Answers::maybeRepeated, Answers::once}) {
    const std::uint32_t carrier = answers == Answers::once ? 2 : 1;
    book_.await(RequestKey{0, {1, 7, 0}, 0, carrier}, answers);
    ASSERT_EQ(clk::acceptResponse(book_, response({1, 7, 0}, 0), {0, carrier}).judgement.verdict, Verdict::answer);
    const auto again = clk::acceptResponse(book_, response({1, 7, 0}, 0), {0, carrier});
    if (answers == Answers::maybeRepeated) {
      EXPECT_EQ(again.judgement.verdict, Verdict::late);
      for (int k = 1; k < 256; ++k) {
        book_.await(RequestKey{static_cast<std::uint8_t>(k), {1, 7, 0}, 0, carrier}, answers);
      }
      book_.giveUpAll();
      EXPECT_FALSE(book_.freeSid(0, carrier));
    } else {
      EXPECT_EQ(again.judgement.verdict, Verdict::stray);
      EXPECT_EQ(again.judgement.reason, ClkDropReason::otherEndpoint) << "nothing is awaited over that carrier";
    }
  }
}

// From a fixed port only a request that went out twice may be answered twice:
// its SID is retired. One sent once is free when answered, and comes round in
// turn after the others; a second answer before then is late.
TEST_F(ResponseBook, FromAFixedPortOnlyASidWhoseRequestWentOutAgainIsRetired) {
  const auto answer = [&](std::uint8_t sid) {
    return clk::acceptResponse(book_, response({1, 7, 0}, sid), {0, 1}).judgement;
  };
  book_.await(RequestKey{0, {1, 7, 0}, 0, 1}, Answers::repeatedWhenSentAgain);
  ASSERT_EQ(answer(0).verdict, Verdict::answer);
  EXPECT_EQ(answer(0).verdict, Verdict::late) << "a copy the path made";
  const RequestKey twice{1, {1, 7, 0}, 0, 1};
  book_.await(twice, Answers::repeatedWhenSentAgain);
  book_.sentAgain(twice);
  ASSERT_EQ(answer(1).verdict, Verdict::answer);
  for (int k = 2; k < 256; ++k) {
    const auto sid = book_.freeSid(0, 1);
    ASSERT_EQ(sid, k) << "in turn";
    book_.await(RequestKey{*sid, {1, 7, 0}, 0, 1}, Answers::repeatedWhenSentAgain);
    ASSERT_EQ(answer(*sid).verdict, Verdict::answer);
  }
  EXPECT_EQ(book_.freeSid(0, 1), 0);
  book_.await(RequestKey{0, {1, 7, 0}, 0, 1}, Answers::repeatedWhenSentAgain);
  EXPECT_EQ(book_.freeSid(0, 1), 2) << "SID 1 stays retired";
  EXPECT_EQ(answer(1).verdict, Verdict::late);
  clock_.advance(clk::RequestBook::quarantine);
  EXPECT_EQ(book_.freeSid(0, 1), 1);
}

// A frame that was read before a request was sent cannot be its answer,
// whatever its SID and source.
TEST_F(ResponseBook, AFrameReadBeforeTheRequestWasSentIsNeverItsAnswer) {
  const std::uint64_t readBefore = book_.nextSerial();
  book_.await(RequestKey{7, {1, 7, 0}, 0, 1}, Answers::once);
  const auto early = clk::acceptResponse(book_, response({1, 7, 0}, 7), {0, 1}, readBefore);
  EXPECT_EQ(early.judgement.verdict, Verdict::stray);
  EXPECT_EQ(early.judgement.reason, ClkDropReason::unknownSid);
  EXPECT_EQ(clk::acceptResponse(book_, response({1, 7, 0}, 7), {0, 1}, book_.nextSerial()).judgement.verdict,
            Verdict::answer);
}

TEST_F(ResponseBook, BeyondTheMostAwaitedTheOldestIsGivenUp) {
  for (int k = 0; k < 256; ++k) book_.await(RequestKey{static_cast<std::uint8_t>(k), {}, 0, 1}, Answers::once);
  ASSERT_EQ(book_.awaited().size(), clk::maxAwaited);
  EXPECT_EQ(book_.awaited().front().key.sid, 1);
  EXPECT_EQ(counters_.timedOut, 1u);
}

// A failed connection's requests end one a receive, the oldest first; the
// other carriers' stay awaited.
TEST_F(ResponseBook, EndingACarrierEndsOnlyItsRequestsOldestFirst) {
  book_.await(RequestKey{1, {1, 7, 0}, 0, 1}, Answers::once);
  book_.await(RequestKey{2, {1, 7, 0}, 0, 2}, Answers::once);
  book_.await(RequestKey{3, {1, 7, 0}, 0, 1}, Answers::once);
  EXPECT_EQ(book_.endCarrier(0, 1, 1), 1u);
  ASSERT_EQ(book_.awaited().size(), 2u);
  EXPECT_EQ(book_.awaited()[0].key.sid, 2);
  EXPECT_EQ(book_.endCarrier(0, 1), 1u);
  EXPECT_EQ(book_.endCarrier(0, 1), 0u);
  EXPECT_EQ(book_.awaited().size(), 1u);
}

// What a person is told about a receive that dropped answers: the last drop's
// reason, source, SID, command and end code; a new receive starts afresh.
TEST_F(ResponseBook, DropsOfAReceiveTellTheLastOneAndStartAfreshWithTheNext) {
  book_.await(RequestKey{7, {1, 8, 0}, 0, 1}, Answers::once);
  book_.beginReceive();
  clk::acceptResponse(book_, response({1, 9, 0}, 5), {0, 1});
  clk::acceptResponse(book_, response({1, 9, 0}, 7, {1, 2, 0x11, 0x03}), {0, 1});
  const clk::Drops& d = book_.drops();
  EXPECT_EQ(d.count, 2u);
  EXPECT_EQ(d.reason, ClkDropReason::otherSource);
  EXPECT_EQ(d.source, (clk::Destination{1, 9, 0}));
  EXPECT_EQ(d.sid, 7);
  EXPECT_EQ(d.head, (std::array<std::uint8_t, 4>{1, 2, 0x11, 0x03}));
  book_.beginReceive();
  clk::acceptResponse(book_, response({1, 9, 0}, 7, {1, 2, 0x11}), {0, 1});
  EXPECT_EQ(book_.drops().count, 1u);
  EXPECT_EQ(book_.drops().head, (std::array<std::uint8_t, 4>{1, 2, 0, 0})) << "an end code only when whole";
  EXPECT_EQ(counters_.straysDropped, 3u);
}

}  // namespace
