// The stand-in link library through its entry points, with the embedded
// simulator and each injected fault.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clk/api/clk_api.h"
#include "clk/api/clk_diagnostics.h"
#include "clk/api/clk_errors.h"
#include "tests/clk/link_sessions.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// On a clock the test sets: the simulated delays and the timeouts take no time.
class ClkStandIn : public clktest::LinkSessions {
 protected:
  // Every test runs on a clock it moves itself, so a simulated delay or a receive timeout costs no
  // real time. A receive that waits moves this clock forward, and clock_.advance moves it
  // explicitly.
  void SetUp() override { useSettableClock(); }
  // Opens a session under the given clk_lib.conf text.
  std::int32_t open(const std::string& config = "backend sim\n") { return LinkSessions::open(config); }

  // The header always names network 1 and unit 0, so the default node 7 addresses controller
  // 1.7.0, the one most "fault 1.7.0 ..." lines target. The result of ClkSendMessage is returned
  // unchanged, so a send-result fault can show through.
  static std::int32_t send(std::int32_t handle, const Bytes& body, std::uint8_t node = 7) {
    const ClkMessageHeader header{clkSendFlags, 1, node, 0, clkKindFins};
    return ClkSendMessage(handle, &header, body.data(), static_cast<std::int32_t>(body.size()));
  }
  // Receives into a buffer of length bytes followed by guard bytes.
  static std::int32_t receive(std::int32_t handle, std::int32_t length, Bytes& got, ClkMessageHeader& header,
                              std::int32_t timeout = 200) {
    // Only length is passed to ClkReceiveMessage, and four 0xEE bytes follow it, so an overrun
    // would show in the guard. For example, length 6 gives a 10-byte vector whose last four bytes
    // must stay 0xEE.
    got.assign(static_cast<std::size_t>(length) + 4, 0xEE);
    const std::int32_t n = ClkReceiveMessage(handle, &header, got.data(), length, timeout);
    return n;
  }
};

// Handles are positive and distinct. After one close, a second close fails, and so does every send
// or receive on that handle, with badHandle. A number never handed out, such as 9999, reports the
// same error.
TEST_F(ClkStandIn, SessionsHaveDistinctHandlesAndClosedOnesAreRefused) {
  const std::int32_t a = open(), b = open();
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(ClkClose(a), 0);
  EXPECT_EQ(ClkClose(a), -1);
  EXPECT_EQ(ClkLastError(a), clk::error::badHandle);
  EXPECT_EQ(send(a, {1, 1}), -1);
  ClkMessageHeader h{};
  Bytes got;
  EXPECT_EQ(receive(a, 4, got, h), -1);
  EXPECT_EQ(ClkLastError(9999), clk::error::badHandle);
}

TEST_F(ClkStandIn, WriteThenReadBackWithTheSendersAddress) {
  const std::int32_t h = open();
  // This is a write of 0x1234 to DM 5 of 1.7.0, in the same shape as the commented write of ABCD
  // to DM 9 further down. Its reply is just the command 1,2 and the end code 0,0, so four bytes.
  ASSERT_EQ(send(h, {1, 2, 0x82, 0, 5, 0, 0, 1, 0x12, 0x34}), 0);
  ClkMessageHeader header{};
  Bytes got;
  ASSERT_EQ(receive(h, 4, got, header), 4);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{1, 2, 0, 0}));
  // Reading one word of DM 5 gives 6 bytes: command 1,1, end code 0,0, then the 0x12 0x34 just
  // written. The four trailing 0xEE bytes show nothing was written past the 6-byte buffer.
  ASSERT_EQ(send(h, {1, 1, 0x82, 0, 5, 0, 0, 1}), 0);
  ASSERT_EQ(receive(h, 6, got, header), 6);
  EXPECT_EQ(got, (Bytes{1, 1, 0, 0, 0x12, 0x34, 0xEE, 0xEE, 0xEE, 0xEE}));
  // The reply header carries the controller the answer came from (1.7.0), with kind 1.
  EXPECT_EQ(header.network, 1);
  EXPECT_EQ(header.node, 7);
  EXPECT_EQ(header.unit, 0);
  EXPECT_EQ(header.kind, 1);
}

TEST_F(ClkStandIn, EachDestinationIsItsOwnController) {
  const std::int32_t h = open();
  send(h, {1, 2, 0x82, 0, 5, 0, 0, 1, 0x12, 0x34}, 7);
  ClkMessageHeader header{};
  Bytes got;
  receive(h, 4, got, header);
  // Node 8 reads the word that was written only on node 7 and gets zero, so the simulator keeps
  // separate memory per destination.
  send(h, {1, 1, 0x82, 0, 5, 0, 0, 1}, 8);
  ASSERT_EQ(receive(h, 6, got, header), 6);
  EXPECT_EQ(got[4], 0);
  EXPECT_EQ(got[5], 0);
}

TEST_F(ClkStandIn, NothingToReceiveTimesOut) {
  const std::int32_t h = open();
  ClkMessageHeader header{};
  Bytes got;
  // Nothing was sent, so a 20 ms wait ends with -1 and the session's last error is timeout.
  EXPECT_EQ(receive(h, 4, got, header, 20), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::timeout);
}

TEST_F(ClkStandIn, LongerMessageIsCutToTheBufferAndReportsItsLength) {
  const std::int32_t h = open();
  // A count of 3 words makes a reply of 4 + 3 × 2 = 10 bytes. The receive returns 10, copies only
  // the first 4 into the 4-byte buffer, leaves the guard intact and sets bufferTooSmall.
  send(h, {1, 1, 0x82, 0, 0, 0, 0, 3});
  ClkMessageHeader header{};
  Bytes got;
  EXPECT_EQ(receive(h, 4, got, header), 10);
  EXPECT_EQ(got, (Bytes{1, 1, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(ClkLastError(h), clk::error::bufferTooSmall);
}

TEST_F(ClkStandIn, DroppedReplyTimesOut) {
  // The send itself succeeds, but the drop fault means no reply is ever queued for 1.7.0.
  const std::int32_t h = open("fault 1.7.0 drop\n");
  EXPECT_EQ(send(h, {1, 1, 0x82, 0, 0, 0, 0, 1}), 0);
  ClkMessageHeader header{};
  Bytes got;
  EXPECT_EQ(receive(h, 6, got, header, 20), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::timeout);
}

TEST_F(ClkStandIn, StrayMessageComesFirst) {
  // The stray fault puts a kind-2 message ahead of the real reply. The first receive returns the
  // stray, and the genuine kind-1 reply comes on the second.
  const std::int32_t h = open("fault 1.7.0 stray\n");
  send(h, {1, 1, 0x82, 0, 0, 0, 0, 1});
  ClkMessageHeader header{};
  Bytes got;
  EXPECT_EQ(receive(h, 6, got, header), 6);
  EXPECT_EQ(header.kind, 2);
  EXPECT_EQ(receive(h, 6, got, header), 6);
  EXPECT_EQ(header.kind, 1);
}

TEST_F(ClkStandIn, CutAndEndCodeShapeTheReply) {
  // "cut 5" shortens 1.7.0's 6-byte reply to 5 bytes. "end-code 1103" makes 1.8.0 answer with end
  // code bytes 0x11 0x03 and no data, so that reply is 4 bytes.
  const std::int32_t h = open("fault 1.7.0 cut 5\nfault 1.8.0 end-code 1103\n");
  send(h, {1, 1, 0x82, 0, 0, 0, 0, 1}, 7);
  ClkMessageHeader header{};
  Bytes got;
  EXPECT_EQ(receive(h, 6, got, header), 5);
  send(h, {1, 1, 0x82, 0, 0, 0, 0, 1}, 8);
  EXPECT_EQ(receive(h, 6, got, header), 4);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{1, 1, 0x11, 0x03}));
}

TEST_F(ClkStandIn, ShortDelayIsWaitedFor) {
  // The 50 ms delay is well inside the 2000 ms timeout, so the receive waits on the settable clock
  // and gets the full 6-byte reply.
  const std::int32_t h = open("fault 1.7.0 delay 50\n");
  send(h, {1, 1, 0x82, 0, 0, 0, 0, 1});
  ClkMessageHeader header{};
  Bytes got;
  EXPECT_EQ(receive(h, 6, got, header, 2000), 6);
}

// Both requests are outstanding before any receive. The answers come in send order: first the
// write's 4 bytes, then the read showing the 0x1234 the write stored.
TEST_F(ClkStandIn, SeveralOutstandingRequestsAreAnsweredEach) {
  const std::int32_t h = open();
  send(h, {1, 2, 0x82, 0, 5, 0, 0, 1, 0x12, 0x34}, 7);
  send(h, {1, 1, 0x82, 0, 5, 0, 0, 1}, 7);
  ClkMessageHeader header{};
  Bytes got;
  EXPECT_EQ(receive(h, 4, got, header), 4);
  EXPECT_EQ(receive(h, 6, got, header), 6);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 6), (Bytes{1, 1, 0, 0, 0x12, 0x34}));
}

TEST_F(ClkStandIn, SendFaults) {
  // send-fail 5 makes a send to 1.7.0 return -1 with last error 5. send-result 9 makes a send to
  // 1.8.0 return 9 as its result.
  const std::int32_t h = open("fault 1.7.0 send-fail 5\nfault 1.8.0 send-result 9\n");
  EXPECT_EQ(send(h, {1, 1}, 7), -1);
  EXPECT_EQ(ClkLastError(h), 5);
  EXPECT_EQ(send(h, {1, 1}, 8), 9);
}

TEST_F(ClkStandIn, OpenFaultAndBadConfiguration) {
  // open-fail makes the open fail and reports its number through openError_. A configuration line
  // the parser does not know fails the open with badConfiguration instead.
  EXPECT_EQ(open("open-fail 6\n"), CLK_ERROR);
  EXPECT_EQ(openError_, 6);
  EXPECT_EQ(open("backend sim\nnonsense\n"), CLK_ERROR);
  EXPECT_EQ(openError_, clk::error::badConfiguration);
}

TEST_F(ClkStandIn, NamedConfigurationThatIsMissingIsABadConfiguration) {
  ::setenv("CLK_LIB_CONF", dir_.file("nowhere.conf").c_str(), 1);
  // The code starts at 0, so the check below sees only what ClkOpen wrote.
  std::int32_t code = 0;
  EXPECT_EQ(ClkOpen(0, &code), CLK_ERROR);
  EXPECT_EQ(code, clk::error::badConfiguration);
}

using clktest::readDiagnostics;

TEST_F(ClkStandIn, DiagnosticsNameTheBackEndAndTheLatestExchange) {
  const std::int32_t h = open("fault 1.7.0 end-code 1103\n");
  // The backend text names the embedded simulator and the full path of the clk_lib.conf it read.
  EXPECT_EQ(std::string(readDiagnostics().backend), "embedded simulator (" + dir_.file("clk_lib.conf") + ")");
  const ClkDiagnostics before = readDiagnostics();
  ASSERT_EQ(send(h, {1, 1, 0x82, 0, 0, 0, 0, 1}), 0);
  ClkMessageHeader header{};
  Bytes got;
  // The erroneous reply is shorter than the buffer: its end code is what a person needs.
  ASSERT_EQ(receive(h, 6, got, header), 4);
  const ClkDiagnostics after = readDiagnostics();
  // The call counters are compared as differences from the snapshot, so calls made while opening
  // the session don't affect the check.
  EXPECT_EQ(after.sendCalls, before.sendCalls + 1);
  EXPECT_EQ(after.receiveCalls, before.receiveCalls + 1);
  EXPECT_EQ(after.sendResult, 0);
  EXPECT_EQ(after.receiveResult, 4);
  // With the end-code fault the reply is 4 bytes. messageHead keeps all of them, so the 0x11 0x03
  // end code can be read from the diagnostics alone.
  EXPECT_EQ(after.messageLength, 4);
  ASSERT_EQ(after.messageHeadLength, 4u);
  EXPECT_EQ(Bytes(after.messageHead, after.messageHead + 4), (Bytes{1, 1, 0x11, 0x03}));

  // With nothing pending, the diagnostics record a -1 result, the timeout error and exactly 30 ms
  // waited (the clock is settable). messageHeadLength drops back to 0, so no stale head from the
  // previous message remains.
  EXPECT_EQ(receive(h, 6, got, header, 30), -1);
  const ClkDiagnostics timedOut = readDiagnostics();
  EXPECT_EQ(timedOut.receiveResult, -1);
  EXPECT_EQ(timedOut.receiveError, clk::error::timeout);
  EXPECT_EQ(timedOut.receiveWaitedMs, 30);
  EXPECT_EQ(timedOut.messageHeadLength, 0u);
}

// The answer to a request whose receive timed out arrives later: it is dropped,
// never handed over as the answer to the request after it.
TEST_F(ClkStandIn, LateAnswerIsDroppedNotTakenForTheNextRequest) {
  const std::int32_t h = open("fault 1.7.0 delay 100\n");
  send(h, {1, 2, 0x82, 0, 9, 0, 0, 1, 0xAB, 0xCD}, 8);  // DM 9 of 1.8.0 holds ABCD
  ClkMessageHeader header{};
  Bytes got;
  ASSERT_EQ(receive(h, 4, got, header), 4);
  const ClkDiagnostics before = readDiagnostics();
  // The 10 ms receive gives up well before the 100 ms delay ends. Advancing 150 ms then makes that
  // answer due before the node-8 read is even sent.
  send(h, {1, 1, 0x82, 0, 9, 0, 0, 1}, 7);  // DM 9 of 1.7.0 holds 0, answered 100 ms late
  EXPECT_EQ(receive(h, 6, got, header, 10), -1);
  clock_.advance(std::chrono::milliseconds(150));  // the late answer is there now
  send(h, {1, 1, 0x82, 0, 9, 0, 0, 1}, 8);
  // The receive must skip 1.7.0's late zero and hand over 1.8.0's ABCD. The counters since the
  // snapshot record this: 2 sent, 1 answered, 1 timed out, 1 dropped as late.
  ASSERT_EQ(receive(h, 6, got, header), 6);
  EXPECT_EQ(header.node, 8);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 6), (Bytes{1, 1, 0, 0, 0xAB, 0xCD}));
  // The late answer was discarded, not left queued, so a further receive has nothing to return.
  EXPECT_EQ(receive(h, 6, got, header, 10), -1) << "nothing else is awaited";
  const ClkDiagnostics after = readDiagnostics();
  EXPECT_EQ(after.sent - before.sent, 2u);
  EXPECT_EQ(after.answered - before.answered, 1u);
  EXPECT_EQ(after.timedOut - before.timedOut, 1u);
  EXPECT_EQ(after.lateDropped - before.lateDropped, 1u);
}

// A delay beyond every receive's timeout, over several requests: each times out,
// and no answer ever turns up as another request's.
TEST_F(ClkStandIn, DelayBeyondTheTimeoutNeverShiftsAnswers) {
  const std::int32_t h = open("fault 1.7.0 delay 150\n");
  ClkMessageHeader header{};
  Bytes got;
  // Each 50 ms wait is shorter than the 150 ms delay, so all four reads time out. The final 250 ms
  // wait runs past every delay, yet still returns -1, because each answer is dropped as late.
  for (int cycle = 0; cycle < 4; ++cycle) {
    send(h, {1, 1, 0x82, 0, 9, 0, 0, 1}, 7);
    EXPECT_EQ(receive(h, 6, got, header, 50), -1) << "cycle " << cycle;
    EXPECT_EQ(ClkLastError(h), clk::error::timeout);
  }
  EXPECT_EQ(receive(h, 6, got, header, 250), -1) << "every answer comes after its request was given up";
  const ClkDiagnostics d = readDiagnostics();
  // These are absolute values: this session sent only the four reads, answered none, timed out
  // four and dropped four as late.
  EXPECT_EQ(d.sent, 4u);
  EXPECT_EQ(d.answered, 0u);
  EXPECT_EQ(d.timedOut, 4u);
  EXPECT_EQ(d.lateDropped, 4u);
}

// Hundreds of late answers from one controller while another answers at once:
// the simulator's SIDs come round and it takes fresh rounds of them, and every
// answer handed over is still its own request's.
TEST_F(ClkStandIn, LateAnswersNeverShiftAnswersOverManyRoundsOfSids) {
  const std::int32_t h = open("fault 1.7.0 delay 150\n");
  ClkMessageHeader header{};
  Bytes got;
  ASSERT_EQ(send(h, {1, 2, 0x82, 0, 9, 0, 0, 1, 0xAB, 0xCD}, 8), 0);
  ASSERT_EQ(receive(h, 4, got, header), 4);
  // The clock only moves by each 20 ms wait, so the delayed 1.7.0 answers land among later
  // requests. Across 600 cycles every node-8 reply must still be 1.8.0's ABCD. The one write plus
  // 600 reads gives 601 answered.
  for (int cycle = 0; cycle < 600; ++cycle) {
    send(h, {1, 1, 0x82, 0, 9, 0, 0, 1}, 7);
    ASSERT_EQ(receive(h, 6, got, header, 20), -1) << "cycle " << cycle;
    send(h, {1, 1, 0x82, 0, 9, 0, 0, 1}, 8);
    ASSERT_EQ(receive(h, 6, got, header), 6) << "cycle " << cycle;
    ASSERT_EQ(header.node, 8) << "cycle " << cycle;
    ASSERT_EQ(Bytes(got.begin(), got.begin() + 6), (Bytes{1, 1, 0, 0, 0xAB, 0xCD})) << "cycle " << cycle;
  }
  EXPECT_EQ(readDiagnostics().answered, 601u);
}

TEST_F(ClkStandIn, ConfigurationThatIsAFolderFailsTheOpenWithASentence) {
  // CLK_LIB_CONF points at a directory here. stderr is captured so that the exact sentence the
  // open prints can be compared.
  std::filesystem::create_directory(dir_.path() / "folder.conf");
  ::setenv("CLK_LIB_CONF", dir_.file("folder.conf").c_str(), 1);
  std::int32_t code = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ClkOpen(0, &code), CLK_ERROR);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, clk::error::badConfiguration);
  EXPECT_EQ(said, "clk_lib: " + dir_.file("folder.conf") +
                      " is a folder, not a settings file; the link library does not open (bad_configuration).\n");
}

// Where each send went, and what a receive dropped: the simulator's late
// answer, with the controller it came from.
TEST_F(ClkStandIn, DiagnosticsTellWhereTheSendWentAndWhatTheReceiveDropped) {
  const std::int32_t h = open("fault 1.7.0 delay 100\n");
  ASSERT_EQ(send(h, {1, 1, 0x82, 0, 9, 0, 0, 1}, 7), 0);
  ClkDiagnostics d = readDiagnostics();
  // Right after the send, the diagnostics say it went through the simulator to 1.7.0.
  EXPECT_EQ(std::string(d.sendVia), "embedded simulator");
  EXPECT_EQ((std::vector<int>{d.sendNetwork, d.sendNode, d.sendUnit}), (std::vector<int>{1, 7, 0}));
  ClkMessageHeader header{};
  Bytes got;
  EXPECT_EQ(receive(h, 6, got, header, 10), -1);
  // At this point the 100 ms delay has not run out, so the late answer has not yet arrived to be
  // dropped.
  EXPECT_EQ(readDiagnostics().droppedInReceive, 0u);
  clock_.advance(std::chrono::milliseconds(150));
  ASSERT_EQ(send(h, {1, 1, 0x82, 0, 9, 0, 0, 1}, 8), 0);
  ASSERT_EQ(receive(h, 6, got, header), 6);
  d = readDiagnostics();
  // The node-8 receive drops the late 1.7.0 answer first, and records why, where it came from, and
  // its command 1,1 and end code 0,0.
  EXPECT_EQ(d.droppedInReceive, 1u);
  EXPECT_EQ(d.droppedReason, ClkDropReason::late);
  EXPECT_EQ((std::vector<int>{d.droppedNetwork, d.droppedNode, d.droppedUnit}), (std::vector<int>{1, 7, 0}));
  EXPECT_EQ((Bytes{d.droppedCommand[0], d.droppedCommand[1], d.droppedEndCode[0], d.droppedEndCode[1]}),
            (Bytes{1, 1, 0, 0}));
}

TEST_F(ClkStandIn, DiagnosticsRecordAFailedSendWithItsCode) {
  const std::int32_t h = open("fault 1.7.0 send-fail 5\n");
  // The default node 7 meets the send-fail fault, and the diagnostics keep both the -1 result and
  // code 5.
  EXPECT_EQ(send(h, {1, 1}), -1);
  const ClkDiagnostics d = readDiagnostics();
  EXPECT_EQ(d.sendResult, -1);
  EXPECT_EQ(d.sendError, 5);
}

TEST(ClkStandInDiagnostics, FillOnlyWhatTheCallerHasRoomFor) {
  // A null record is refused, and so is one whose declared size is only 2.
  EXPECT_EQ(ClkReadDiagnostics(nullptr), -1);
  ClkDiagnostics tooSmall{};
  tooSmall.size = 2;
  EXPECT_EQ(ClkReadDiagnostics(&tooSmall), -1);
  // An older caller's smaller record: only its bytes are written.
  struct Older {
    std::uint32_t size;
    char backend[8];
    std::uint8_t guard[4];
  } older{};
  // The declared size covers only the size field and backend[8]. The call succeeds, leaves size as
  // the caller set it, and writes nothing into guard.
  older.size = offsetof(Older, guard);
  std::memset(older.guard, 0xEE, sizeof older.guard);
  EXPECT_EQ(ClkReadDiagnostics(reinterpret_cast<ClkDiagnostics*>(&older)), 0);
  EXPECT_EQ(older.size, offsetof(Older, guard));
  EXPECT_EQ(Bytes(older.guard, older.guard + 4), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
}

// A record whose room ends inside the session's counters: the counters before
// that end, and the bytes of the one it cuts, as a whole record has them.
TEST_F(ClkStandIn, DiagnosticsCutInsideTheCountersKeepWhatFits) {
  const std::int32_t h = open();
  ASSERT_EQ(send(h, {1, 1, 0x82, 0, 5, 0, 0, 1}), 0);
  const ClkDiagnostics whole = readDiagnostics();
  ASSERT_EQ(whole.sent, 1u);
  // The first cut ends one byte into sent, the second three bytes into answered. The whole record
  // was read after one send, so sent is 1.
  for (const std::size_t end : {offsetof(ClkDiagnostics, sent) + 1, offsetof(ClkDiagnostics, answered) + 3}) {
    ClkDiagnostics cut;
    std::memset(&cut, 0xEE, sizeof cut);
    cut.size = static_cast<std::uint32_t>(end);
    ASSERT_EQ(ClkReadDiagnostics(&cut), 0);
    const auto* got = reinterpret_cast<const std::uint8_t*>(&cut);
    const auto* want = reinterpret_cast<const std::uint8_t*>(&whole);
    EXPECT_EQ(cut.size, end);
    // The comparison starts after the size field, because that field holds the cut length rather
    // than the full record's size. The byte at end must keep its 0xEE fill.
    EXPECT_EQ(Bytes(got + sizeof cut.size, got + end), Bytes(want + sizeof cut.size, want + end)) << "room " << end;
    EXPECT_EQ(got[end], 0xEE) << "room " << end;
  }
}

}  // namespace
