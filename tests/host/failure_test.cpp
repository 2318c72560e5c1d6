// How a failed exchange is told to a person: from the media library's results
// alone, or with the stand-in's diagnostic channel explaining them.

#include "host/failure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "interface/clk_errors.h"

namespace {

using host::FailureKind;

ClkDiagnostics channelRecord() {
  ClkDiagnostics d{};
  d.size = sizeof d;
  std::strcpy(d.backend, "embedded simulator");
  return d;
}

struct SendCase {
  const char* name;
  bool channel;
  bool sendCalled;
  std::int32_t count;
  std::int32_t sendResult;
  std::int32_t sendError;
  FailureKind kind;
  const char* text;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SendFailures : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendFailures, AreToldApartAsFarAsTheResultsAllow) {
  const SendCase& c = GetParam();
  ClkDiagnostics d = channelRecord();
  d.sendResult = c.sendResult;
  d.sendError = c.sendError;
  const host::Failure f = host::sendFailure({5, c.count, c.channel ? &d : nullptr, c.sendCalled});
  EXPECT_EQ(f.kind, c.kind);
  EXPECT_EQ(f.text, c.text);
  EXPECT_EQ(host::outcomeOf(f.kind), host::Outcome::notSent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendFailures,
    ::testing::Values(
        SendCase{"NoTableEntryWithChannel", true, false, host::countUnset, 0, 0, FailureKind::noRoute,
                 "no route: UnitID 5 has no entry in omron_clk_addr_tab"},
        SendCase{"LinkLibraryHasNoRoute", true, true, 0, -1, clk::error::noRoute, FailureKind::noRoute,
                 "no route to UnitID 5: clk error 3 no_route (no back end serves the destination address)"},
        SendCase{"SendCallFailed", true, true, 0, -1, clk::error::sendFailed, FailureKind::sendFailed,
                 "send failed to UnitID 5: clk error 5 send_failed (the message could not be sent)"},
        SendCase{"VendorCodeHasNoName", true, true, 0, -1, 42, FailureKind::sendFailed,
                 "send failed to UnitID 5: clk error 42"},
        SendCase{"SendCallGaveAnotherResult", true, true, host::countUnset, 9, 0, FailureKind::sendFailed,
                 "send failed: the link library's send call returned 9"},
        SendCase{"NoChannelCountZero", false, false, 0, 0, 0, FailureKind::sendFailed,
                 "send failed: the link library refused the request to UnitID 5; its error code is in quellon.log"},
        SendCase{"NoChannelCountUnchanged", false, false, host::countUnset, 0, 0, FailureKind::notSent,
                 "not sent: UnitID 5 has no entry in omron_clk_addr_tab, or the link library's send call failed; "
                 "see quellon.log"}),
    [](const auto& p) { return std::string(p.param.name); });

struct ReceiveCase {
  const char* name;
  bool channel;
  bool receiveCalled;
  std::int32_t receiveResult;
  std::int32_t receiveError;
  std::vector<std::uint8_t> head;
  FailureKind kind;
  const char* text;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class ReceiveFailures : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveFailures, AreToldApartAndNeverMadeGood) {
  const ReceiveCase& c = GetParam();
  ClkDiagnostics d = channelRecord();
  d.receiveResult = c.receiveResult;
  d.receiveError = c.receiveError;
  d.receiveWaitedMs = 1002;
  d.messageLength = c.receiveResult;
  d.messageHeadLength = static_cast<std::uint32_t>(c.head.size());
  if (!c.head.empty()) std::memcpy(d.messageHead, c.head.data(), c.head.size());
  host::ReceiveFacts facts;
  facts.expected = 6;
  facts.command[0] = 0x01;
  facts.command[1] = 0x01;
  facts.hostWaitedMs = 7;
  facts.channel = c.channel ? &d : nullptr;
  facts.receiveCalled = c.receiveCalled;
  const host::Failure f = host::receiveFailure(facts);
  EXPECT_EQ(f.kind, c.kind);
  EXPECT_EQ(f.text, c.text);
  EXPECT_TRUE(f.failed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveFailures,
    ::testing::Values(
        ReceiveCase{"TimeoutWithTheTimeWaited", true, true, -1, clk::error::timeout, {}, FailureKind::timeout,
                    "timeout: no reply after 1002 ms"},
        ReceiveCase{"ReceiveCallFailedOtherwise", true, true, -1, clk::error::badHandle, {},
                    FailureKind::receiveFailed,
                    "receive failed: clk error 2 bad_handle (the handle is unknown or closed)"},
        ReceiveCase{"ErrorReplyRefusedForItsLength", true, true, 4, 0, {0x01, 0x01, 0x11, 0x03},
                    FailureKind::endCode, "erroneous reply: end code 11 03 address range error"},
        ReceiveCase{"RelayFlagIsNamed", true, true, 4, 0, {0x01, 0x01, 0x82, 0x05}, FailureKind::endCode,
                    "erroneous reply: end code 82 05 response timeout, reported by a relay"},
        ReceiveCase{"CutReply", true, true, 3, 0, {0x01, 0x01, 0x00}, FailureKind::wrongLength,
                    "reply of the wrong length: 3 bytes, expected 6"},
        ReceiveCase{"ShortReplyWithoutError", true, true, 4, 0, {0x01, 0x01, 0x00, 0x00}, FailureKind::wrongLength,
                    "reply of the wrong length: 4 bytes, expected 6"},
        ReceiveCase{"EndCodeOfAnotherCommandIsNotTrusted", true, true, 4, 0, {0x01, 0x02, 0x11, 0x03},
                    FailureKind::wrongLength, "reply of the wrong length: 4 bytes, expected 6"},
        ReceiveCase{"LongReply", true, true, 300, clk::error::bufferTooSmall, {0x01, 0x01, 0x00, 0x00},
                    FailureKind::wrongLength, "reply of the wrong length: 300 bytes, expected 6"},
        ReceiveCase{"ChannelRecordOfAGoodReplyStaysAFailure", true, true, 6, 0, {0x01, 0x01, 0x00, 0x00},
                    FailureKind::noReply, "no reply accepted: ReadMedia failed; see quellon.log"},
        ReceiveCase{"ChannelRecordOfAnotherCall", true, false, 4, 0, {0x01, 0x01, 0x11, 0x03}, FailureKind::noReply,
                    "no reply of the expected length: ReadMedia failed after 7 ms; see quellon.log"},
        ReceiveCase{"NoChannel", false, false, 0, 0, {}, FailureKind::noReply,
                    "no reply of the expected length: ReadMedia failed after 7 ms; see quellon.log"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ReceiveFailures, CarryTheirDetailsForAProgram) {
  ClkDiagnostics d = channelRecord();
  d.receiveResult = -1;
  d.receiveError = clk::error::timeout;
  d.receiveWaitedMs = 1003;
  host::ReceiveFacts facts;
  facts.expected = 6;
  facts.channel = &d;
  facts.receiveCalled = true;
  EXPECT_EQ(host::receiveFailure(facts).waitedMs, 1003);
  EXPECT_EQ(host::outcomeOf(FailureKind::timeout), host::Outcome::timedOut);

  d.receiveResult = 4;
  d.messageLength = 4;
  d.messageHeadLength = 4;
  const std::uint8_t head[4] = {0x01, 0x01, 0x11, 0x03};
  std::memcpy(d.messageHead, head, 4);
  facts.command[0] = facts.command[1] = 0x01;
  const host::Failure f = host::receiveFailure(facts);
  ASSERT_TRUE(f.endCode.has_value());
  EXPECT_EQ(*f.endCode, 0x1103);
  EXPECT_EQ(f.receivedLength, 4);
  EXPECT_EQ(f.expectedLength, 6);
  EXPECT_EQ(host::reasonKey(f.kind), "end_code");
  EXPECT_EQ(host::outcomeOf(f.kind), host::Outcome::erroneous);
}

TEST(ReplyFailures, NameTheEndCodeOrTheCommandAnswered) {
  const std::uint8_t write[2] = {0x01, 0x02};
  const std::vector<std::uint8_t> good{0x01, 0x02, 0x00, 0x00};
  const std::vector<std::uint8_t> tooLong{0x01, 0x02, 0x10, 0x01};
  const std::vector<std::uint8_t> other{0x01, 0x01, 0x00, 0x00};
  EXPECT_FALSE(host::replyFailure(good, write).failed());
  EXPECT_EQ(host::replyFailure(tooLong, write).text, "erroneous reply: end code 10 01 command too long");
  EXPECT_EQ(host::replyFailure(other, write).text, "erroneous reply: it answers command 01 01, not 01 02");
  EXPECT_EQ(host::replyFailure(other, write).kind, FailureKind::badReply);
}

}  // namespace
