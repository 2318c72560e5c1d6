// How a failed exchange is told to a person: from the media library's results
// alone, or with the stand-in's diagnostic channel explaining them. Every
// failure of the link says where its request went, as far as that is known.

#include "host/failure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>

#include "clk/api/clk_errors.h"

namespace {

using host::FailureKind;

ClkDiagnostics channelRecord() {
  ClkDiagnostics d{};
  d.size = sizeof d;
  std::strcpy(d.backend, "embedded simulator");
  return d;
}

// The channel's record of a send to 1.8.0 through the given transport ("" when it found no route).
void recordSend(ClkDiagnostics& d, const char* via) {
  d.sendNetwork = 1;
  d.sendNode = 8;
  d.sendUnit = 0;
  std::strncpy(d.sendVia, via, clkViaTextSize - 1);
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
  const char* via = "";  // the transport the channel recorded for the send
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SendFailures : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendFailures, AreToldApartAsFarAsTheResultsAllow) {
  const SendCase& c = GetParam();
  ClkDiagnostics d = channelRecord();
  d.sendResult = c.sendResult;
  d.sendError = c.sendError;
  recordSend(d, c.via);
  const host::Failure f = host::sendFailure({5, c.count, c.channel ? &d : nullptr, c.sendCalled});
  EXPECT_EQ(f.kind, c.kind);
  EXPECT_EQ(f.text, c.text);
  EXPECT_EQ(host::outcomeOf(f.kind), host::Outcome::notSent);
  ASSERT_TRUE(f.where.has_value());
  EXPECT_EQ(f.where->unitId, 5);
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
                 "send failed to UnitID 5: the link library's send call returned 9"},
        SendCase{"SendFailedNamesWhereItWent", true, true, 0, -1, clk::error::sendFailed, FailureKind::sendFailed,
                 "send failed to 1.8.0 (UnitID 5) via udp 192.0.2.8:9600: clk error 5 send_failed (the message could "
                 "not be sent)",
                 "udp 192.0.2.8:9600"},
        SendCase{"ConnectionFailureNamesTheEndpoint", true, true, 0, -1, clk::error::connectFailed,
                 FailureKind::sendFailed,
                 "send failed to 1.8.0 (UnitID 5) via tcp 192.0.2.8:9600: clk error 8 connect_failed (no FINS/TCP "
                 "connection to the endpoint could be made in time)",
                 "tcp 192.0.2.8:9600"},
        SendCase{"RefusedConnectSaysNothingListensThere", true, true, 0, -1, clk::error::connectRefused,
                 FailureKind::sendFailed,
                 "refused: nothing listens at 192.0.2.8:9600, the request to 1.8.0 (UnitID 5) was not sent",
                 "tcp 192.0.2.8:9600"},
        SendCase{"SendRecordOfAnotherCallIsNotTrusted", true, false, host::countUnset, -1, clk::error::sendFailed,
                 FailureKind::noRoute, "no route: UnitID 5 has no entry in omron_clk_addr_tab", "udp 192.0.2.8:9600"},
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
  const char* via = "";       // the transport the channel recorded for the send
  bool sendRecorded = true;   // ... and that record is of this request's send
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
  recordSend(d, c.via);
  host::ReceiveFacts facts;
  facts.unitId = 2;
  facts.sendRecorded = c.sendRecorded;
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
                    "timeout: no reply from UnitID 2 after 1002 ms"},
        ReceiveCase{"TimeoutNamesWhereTheRequestWent", true, true, -1, clk::error::timeout, {}, FailureKind::timeout,
                    "timeout: no reply from 1.8.0 (UnitID 2) via udp 192.0.2.8:9600 after 1002 ms",
                    "udp 192.0.2.8:9600"},
        ReceiveCase{"TimeoutThroughTheEmbeddedSimulator", true, true, -1, clk::error::timeout, {},
                    FailureKind::timeout, "timeout: no reply from 1.8.0 (UnitID 2) via embedded simulator after 1002 ms",
                    "embedded simulator"},
        ReceiveCase{"SendRecordOfAnotherRequestIsNotTrusted", true, true, -1, clk::error::timeout, {},
                    FailureKind::timeout, "timeout: no reply from UnitID 2 after 1002 ms", "udp 192.0.2.8:9600", false},
        ReceiveCase{"ReceiveCallFailedOtherwise", true, true, -1, clk::error::badHandle, {},
                    FailureKind::receiveFailed,
                    "receive failed from UnitID 2: clk error 2 bad_handle (the handle is unknown or closed)"},
        ReceiveCase{"ConnectionLostNamesTheEndpoint", true, true, -1, clk::error::connectionLost, {},
                    FailureKind::receiveFailed,
                    "receive failed from 1.8.0 (UnitID 2) via tcp 192.0.2.8:9600: clk error 9 connection_lost (the "
                    "FINS/TCP connection closed while a request was in flight)",
                    "tcp 192.0.2.8:9600"},
        // A connection never made: the request never went out, whichever call tells it.
        ReceiveCase{"ConnectionNeverMadeIsARequestNotSent", true, true, -1, clk::error::connectFailed, {},
                    FailureKind::sendFailed,
                    "not sent to 1.8.0 (UnitID 2) via tcp 192.0.2.8:9600: clk error 8 connect_failed (no FINS/TCP "
                    "connection to the endpoint could be made in time)",
                    "tcp 192.0.2.8:9600"},
        ReceiveCase{"RefusedConnectSaysNothingListensThere", true, true, -1, clk::error::connectRefused, {},
                    FailureKind::sendFailed,
                    "refused: nothing listens at 192.0.2.8:9600, the request to 1.8.0 (UnitID 2) was not sent",
                    "tcp 192.0.2.8:9600"},
        ReceiveCase{"PortUnreachableSaysNothingListensThere", true, true, -1, clk::error::portUnreachable, {},
                    FailureKind::receiveFailed,
                    "nothing listens at 192.0.2.8:9600: its system answered the request to 1.8.0 (UnitID 2) with "
                    "port unreachable",
                    "udp 192.0.2.8:9600"},
        ReceiveCase{"ErrorReplyRefusedForItsLength", true, true, 4, 0, {0x01, 0x01, 0x11, 0x03},
                    FailureKind::endCode, "erroneous reply: end code 11 03 address range error"},
        ReceiveCase{"RelayFlagIsNamed", true, true, 4, 0, {0x01, 0x01, 0x82, 0x05}, FailureKind::endCode,
                    "erroneous reply: end code 82 05 response timeout, reported by a relay"},
        ReceiveCase{"CutReply", true, true, 3, 0, {0x01, 0x01, 0x00}, FailureKind::wrongLength,
                    "reply of the wrong length: 3 bytes, expected 6"},
        ReceiveCase{"ShortReplyWithoutError", true, true, 4, 0, {0x01, 0x01, 0x00, 0x00}, FailureKind::wrongLength,
                    "reply of the wrong length: 4 bytes, expected 6"},
        // An answer to another command is said to be one, whatever its end code.
        ReceiveCase{"AnswerToAnotherCommand", true, true, 4, 0, {0x01, 0x02, 0x11, 0x03}, FailureKind::badReply,
                    "erroneous reply: it answers command 01 02, not 01 01"},
        // 00 40 is no error: a short reply with it is one of the wrong length.
        ReceiveCase{"ShortReplyWithTheNonFatalFlag", true, true, 4, 0, {0x01, 0x01, 0x00, 0x40},
                    FailureKind::wrongLength, "reply of the wrong length: 4 bytes, expected 6"},
        ReceiveCase{"FatalCpuUnitErrorIsAnError", true, true, 4, 0, {0x01, 0x01, 0x00, 0x80}, FailureKind::endCode,
                    "erroneous reply: end code 00 80 normal completion, fatal CPU unit error"},
        ReceiveCase{"LongReply", true, true, 300, clk::error::bufferTooSmall, {0x01, 0x01, 0x00, 0x00},
                    FailureKind::wrongLength, "reply of the wrong length: 300 bytes, expected 6"},
        ReceiveCase{"ChannelRecordOfAGoodReplyStaysAFailure", true, true, 6, 0, {0x01, 0x01, 0x00, 0x00},
                    FailureKind::noReply, "no reply accepted from UnitID 2: ReadMedia failed; see quellon.log"},
        ReceiveCase{"ChannelRecordOfAnotherCall", true, false, 4, 0, {0x01, 0x01, 0x11, 0x03}, FailureKind::noReply,
                    "no reply of the expected length from UnitID 2: ReadMedia failed after 7 ms; see quellon.log"},
        ReceiveCase{"NoChannel", false, false, 0, 0, {}, FailureKind::noReply,
                    "no reply of the expected length from UnitID 2: ReadMedia failed after 7 ms; see quellon.log",
                    "udp 192.0.2.8:9600"}),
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

struct DropCase {
  const char* name;
  std::uint32_t dropped;
  ClkDropReason reason;
  std::uint8_t from[3];
  std::uint8_t command[2];
  const char* via;  // the transport recorded for the send; "" when not known
  const char* clause;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DroppedAnswers : public ::testing::TestWithParam<DropCase> {};

// Answers did come, but not as the answer to this request: the timeout says so.
TEST_P(DroppedAnswers, AreToldInsteadOfABareTimeout) {
  const DropCase& c = GetParam();
  ClkDiagnostics d = channelRecord();
  d.receiveResult = -1;
  d.receiveError = clk::error::timeout;
  d.receiveWaitedMs = 1000;
  recordSend(d, c.via);
  d.droppedInReceive = c.dropped;
  d.droppedReason = c.reason;
  d.droppedNetwork = c.from[0];
  d.droppedNode = c.from[1];
  d.droppedUnit = c.from[2];
  d.droppedSid = 7;
  d.droppedCommand[0] = c.command[0];
  d.droppedCommand[1] = c.command[1];
  host::ReceiveFacts facts;
  facts.unitId = 2;
  facts.expected = 6;
  facts.command[0] = facts.command[1] = 0x01;
  facts.channel = &d;
  facts.receiveCalled = facts.sendRecorded = true;
  const host::Failure f = host::receiveFailure(facts);
  EXPECT_EQ(f.kind, FailureKind::timeout);
  const std::string where = *c.via == '\0' ? "UnitID 2" : "1.8.0 (UnitID 2) via " + std::string(c.via);
  const std::string bare = "timeout: no reply from " + where + " after 1000 ms";
  EXPECT_EQ(f.text, *c.clause == '\0' ? bare : bare + ": " + c.clause);
  // The facts of the last answer dropped, for the doctor to reason on.
  EXPECT_EQ(f.dropped.has_value(), c.dropped > 0);
  if (f.dropped) {
    EXPECT_EQ(f.dropped->reason, c.reason);
    EXPECT_EQ(f.dropped->count, c.dropped);
    EXPECT_EQ(f.dropped->from, std::to_string(c.from[0]) + "." + std::to_string(c.from[1]) + "." + std::to_string(c.from[2]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DroppedAnswers,
    ::testing::Values(
        DropCase{"NothingDropped", 0, ClkDropReason::none, {0, 0, 0}, {0, 0}, "udp 192.0.2.8:9600", ""},
        DropCase{"AnswerFromAnotherAddress", 1, ClkDropReason::otherSource, {1, 9, 0}, {1, 1}, "udp 192.0.2.8:9600",
                 "an answer came from 1.9.0, the request went to 1.8.0"},
        DropCase{"AnswerFromAnotherAddressWhereUnknown", 1, ClkDropReason::otherSource, {1, 9, 0}, {1, 1}, "",
                 "an answer came from 1.9.0, the request went to UnitID 2"},
        DropCase{"AnswerToAnotherCommand", 1, ClkDropReason::otherSource, {1, 9, 0}, {1, 2}, "udp 192.0.2.8:9600",
                 "an answer to command 01 02 came from 1.9.0, the request went to 1.8.0"},
        DropCase{"AnswerOfNoRequest", 1, ClkDropReason::unknownSid, {1, 8, 0}, {1, 1}, "udp 192.0.2.8:9600",
                 "an answer came from 1.8.0 with SID 7, which belongs to no request"},
        DropCase{"LateAnswer", 1, ClkDropReason::late, {1, 8, 0}, {1, 1}, "udp 192.0.2.8:9600",
                 "a late answer came from 1.8.0 (SID 7): its request was answered or given up before"},
        DropCase{"AnswerByAnotherEndpoint", 1, ClkDropReason::otherEndpoint, {1, 8, 0}, {1, 1}, "udp 192.0.2.8:9600",
                 "an answer from 1.8.0 came by an endpoint no request went to"},
        DropCase{"NoResponse", 1, ClkDropReason::notResponse, {0, 0, 0}, {0, 0}, "udp 192.0.2.8:9600",
                 "a message that is no FINS response came"},
        DropCase{"AnotherKind", 1, ClkDropReason::otherKind, {0, 0, 0}, {0, 0}, "embedded simulator",
                 "a message of another kind than FINS came"},
        DropCase{"ReasonOfANewerLibrary", 1, static_cast<ClkDropReason>(99), {0, 0, 0}, {0, 0}, "udp 192.0.2.8:9600",
                 "a message came and was dropped"},
        DropCase{"SeveralDroppedTheLastIsTold", 3, ClkDropReason::otherSource, {1, 9, 0}, {1, 1},
                 "udp 192.0.2.8:9600", "an answer came from 1.9.0, the request went to 1.8.0 (2 more dropped)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FailureWhere, CarriesTheDestinationAndTransportForAProgram) {
  ClkDiagnostics d = channelRecord();
  d.receiveResult = -1;
  d.receiveError = clk::error::timeout;
  recordSend(d, "udp 192.0.2.8:9600");
  host::ReceiveFacts facts;
  facts.unitId = 2;
  facts.channel = &d;
  facts.receiveCalled = facts.sendRecorded = true;
  const host::Failure f = host::receiveFailure(facts);
  ASSERT_TRUE(f.where.has_value());
  EXPECT_EQ(f.where->unitId, 2);
  EXPECT_EQ(f.where->destination, "1.8.0");
  EXPECT_EQ(f.where->via, "udp 192.0.2.8:9600");
  // A transport text that fills its field without a NUL is read no further than the field.
  std::memset(d.sendVia, 'x', sizeof d.sendVia);
  EXPECT_EQ(host::whereOf(2, &d).via.substr(0, 4), "xxxx");
  EXPECT_LE(host::whereOf(2, &d).via.size(), clkViaTextSize + 3);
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

// End code 00 40: done as asked, the CPU unit has a non-fatal error. The data
// are good and the flag is told; 00 80 (fatal) and the relay flag stay errors.
TEST(ReplyFailures, NonFatalCpuUnitErrorAloneIsNoFailure) {
  const std::uint8_t read[2] = {0x01, 0x01};
  const std::vector<std::uint8_t> nonFatal{0x01, 0x01, 0x00, 0x40, 0x00, 0x07};
  EXPECT_FALSE(host::replyFailure(nonFatal, read).failed());
  EXPECT_TRUE(host::flagsNonFatalCpuError(nonFatal));
  for (const auto& other : {std::vector<std::uint8_t>{0x01, 0x01, 0x00, 0x00, 0x00, 0x07},
                            std::vector<std::uint8_t>{0x01, 0x01, 0x00, 0x80}, std::vector<std::uint8_t>{0x01, 0x01, 0x80, 0x40},
                            std::vector<std::uint8_t>{0x01, 0x01, 0x00, 0xC0}, std::vector<std::uint8_t>{0x01, 0x01, 0x00}}) {
    EXPECT_FALSE(host::flagsNonFatalCpuError(other)) << other.size();
  }
  EXPECT_EQ(host::replyFailure(std::vector<std::uint8_t>{0x01, 0x01, 0x80, 0x40}, read).text,
            "erroneous reply: end code 80 40 normal completion, reported by a relay, non-fatal CPU unit error");
}

// A reply is taken only for the command it answers: neither a plain normal
// completion nor one with the non-fatal flag makes another command's reply
// good, for a read or for a write.
TEST(ReplyFailures, AnotherCommandsReplyFailsWhateverItsEndCode) {
  const std::uint8_t read[2] = {0x01, 0x01};
  const std::uint8_t write[2] = {0x01, 0x02};
  struct Case {
    bool toRead;
    std::vector<std::uint8_t> reply;
    const char* text;
  };
  const Case cases[] = {
      {true, {0x01, 0x02, 0x00, 0x00, 0x00, 0x07}, "erroneous reply: it answers command 01 02, not 01 01"},
      {true, {0x01, 0x02, 0x00, 0x40, 0x00, 0x07}, "erroneous reply: it answers command 01 02, not 01 01"},
      {true, {0x05, 0x01, 0x00, 0x40, 0x00, 0x07}, "erroneous reply: it answers command 05 01, not 01 01"},
      {false, {0x01, 0x01, 0x00, 0x40}, "erroneous reply: it answers command 01 01, not 01 02"},
      {false, {0x06, 0x01, 0x00, 0x40}, "erroneous reply: it answers command 06 01, not 01 02"},
  };
  for (const Case& c : cases) {
    const host::Failure f = host::replyFailure(c.reply, c.toRead ? read : write);
    EXPECT_EQ(f.kind, FailureKind::badReply) << c.text;
    EXPECT_EQ(f.text, c.text);
  }
}

struct MeaningCase {
  const char* name;
  FailureKind kind;
  std::optional<std::int32_t> clkError;
  std::optional<std::uint16_t> endCode;
  std::int32_t waitedMs;
  bool noAnswer;     // the destination did not answer: its other requests in the cycle are skipped
  bool oneTagsFault; // a read of several tags may have failed for one of them
};

void PrintTo(const MeaningCase& c, std::ostream* os) { *os << c.name; }

class FailureMeaning : public ::testing::TestWithParam<MeaningCase> {};

TEST_P(FailureMeaning, TellsADeadDestinationFromABadTag) {
  const MeaningCase& c = GetParam();
  host::Failure f = host::makeFailure(c.kind, "x");
  f.clkError = c.clkError;
  f.endCode = c.endCode;
  f.waitedMs = c.waitedMs;
  EXPECT_EQ(host::meansNoAnswer(f), c.noAnswer);
  EXPECT_EQ(host::mayConcernOneTag(f), c.oneTagsFault);
  EXPECT_EQ(host::isDemotion(f), c.clkError == clk::error::demoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureMeaning,
    ::testing::Values(
        MeaningCase{"Good", FailureKind::none, {}, {}, -1, false, false},
        MeaningCase{"Timeout", FailureKind::timeout, {}, {}, 1000, true, false},
        MeaningCase{"ConnectFailedAtTheSend", FailureKind::sendFailed, clk::error::connectFailed, {}, -1, true, false},
        MeaningCase{"ConnectFailedAtTheReceive", FailureKind::receiveFailed, clk::error::connectFailed, {}, -1, true,
                    false},
        MeaningCase{"ConnectionLost", FailureKind::receiveFailed, clk::error::connectionLost, {}, -1, true, false},
        MeaningCase{"HandshakeFailed", FailureKind::receiveFailed, clk::error::handshakeFailed, {}, -1, true, false},
        MeaningCase{"Demoted", FailureKind::sendFailed, clk::error::demoted, {}, -1, true, false},
        MeaningCase{"ConnectRefused", FailureKind::sendFailed, clk::error::connectRefused, {}, -1, true, false},
        MeaningCase{"PortUnreachable", FailureKind::receiveFailed, clk::error::portUnreachable, {}, -1, true, false},
        MeaningCase{"NoSidLeft", FailureKind::sendFailed, clk::error::noSidLeft, {}, -1, true, false},
        MeaningCase{"ServerRefusedTheNode", FailureKind::receiveFailed, clk::error::fromFinsTcpError(0x21), {}, -1,
                    true, false},
        MeaningCase{"SendFailedOtherwise", FailureKind::sendFailed, clk::error::sendFailed, {}, -1, false, false},
        MeaningCase{"BadHandle", FailureKind::receiveFailed, clk::error::badHandle, {}, -1, false, false},
        MeaningCase{"NoRoute", FailureKind::noRoute, clk::error::noRoute, {}, -1, false, false},
        MeaningCase{"AddressRangeError", FailureKind::endCode, {}, 0x1103, -1, false, true},
        MeaningCase{"AddressRangeExceeded", FailureKind::endCode, {}, 0x1104, -1, false, true},
        MeaningCase{"ResponseTooLong", FailureKind::endCode, {}, 0x110B, -1, false, true},
        MeaningCase{"RangeCodeWithFlagBits", FailureKind::endCode, {}, 0x9144, -1, false, true},
        MeaningCase{"AreaMissingConcernsTheWholeBlock", FailureKind::endCode, {}, 0x1101, -1, false, false},
        MeaningCase{"AccessSizeConcernsTheWholeBlock", FailureKind::endCode, {}, 0x1102, -1, false, false},
        MeaningCase{"DestinationNotInNetwork", FailureKind::endCode, {}, 0x0201, -1, false, false},
        MeaningCase{"WrongLength", FailureKind::wrongLength, {}, {}, -1, false, true},
        // Without the channel: a ReadMedia that waited out the receive's timeout got nothing ...
        MeaningCase{"NoReplyAfterTheTimeout", FailureKind::noReply, {}, {}, 1001, true, false},
        // ... one that failed at once was handed a reply of another length.
        MeaningCase{"NoReplyAtOnce", FailureKind::noReply, {}, {}, 3, false, true},
        // The channel saw a reply of the right length: neither.
        MeaningCase{"NoReplyAcceptedUnexplained", FailureKind::noReply, {}, {}, -1, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OfflineFailure, NamesTheUnitItsAddressWhenKnownAndTheFirstFailure) {
  host::Failure first = host::makeFailure(FailureKind::timeout, "timeout: no reply from 1.8.0 (UnitID 2) via udp "
                                                                "192.0.2.8:9600 after 1000 ms");
  first.where = host::Where{2, "1.8.0", "udp 192.0.2.8:9600"};
  const host::Failure f = host::offlineFailure(2, first);
  EXPECT_EQ(f.kind, FailureKind::offline);
  EXPECT_EQ(f.text, "offline: UnitID 2 (1.8.0) did not answer this cycle: timeout: no reply from 1.8.0 (UnitID 2) "
                    "via udp 192.0.2.8:9600 after 1000 ms");
  EXPECT_EQ(host::reasonKey(f.kind), "offline");
  EXPECT_EQ(host::outcomeOf(f.kind), host::Outcome::notSent);
  first.where = host::Where{2, "", ""};
  first.text = "timeout: no reply from UnitID 2 after 1000 ms";
  EXPECT_EQ(host::offlineFailure(2, first).text,
            "offline: UnitID 2 did not answer this cycle: timeout: no reply from UnitID 2 after 1000 ms");
}

}  // namespace
