#pragma once
// Why a value is flagged. One exchange (request and reply) fails in one of a
// few ways a person acts on differently; they are told apart as far as the
// media library's results and the link library's diagnostic channel allow.
// The channel only ever explains a failure: nothing here makes a value good.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "clk/api/clk_diagnostics.h"
#include "fins/fins_commands.h"

namespace host {

// A FINS command code as its two bytes: MRC, SRC.
using CommandBytes = std::uint8_t[fins::commandCodeLength];

enum class FailureKind : std::uint8_t {
  none,
  refused,        // the driver would not build the request
  noRoute,        // no address for the UnitID, or no back end serves it
  sendFailed,     // the link library could not send the request
  notSent,        // WriteMedia failed and nothing tells why
  timeout,        // no reply within the receive timeout
  wrongLength,    // a reply arrived, but not of the length asked for
  endCode,        // the controller answered with an error end code
  badReply,       // the reply answers another command
  noReply,        // ReadMedia failed and nothing tells why
  receiveFailed,  // the receive call failed for another reason than a timeout
  notDecoded,     // the driver refused to check or decode the reply
  valueInvalid,   // the words arrived, but they are no valid value of the tag's format
  mismatch,       // a value read back differs from the one written
  skipped,        // not sent: clkhost was stopping
  offline,        // not sent: its UnitID did not answer earlier in the cycle
};

// How the summary counts an exchange.
enum class Outcome : std::uint8_t { good, erroneous, timedOut, notSent };
Outcome outcomeOf(FailureKind kind) noexcept;

// The short machine-readable name of a kind, as JSON carries it ("timeout").
std::string_view reasonKey(FailureKind kind) noexcept;

// Where a request went, as far as the host can tell: its UnitID always; the
// network.node.unit of its header and the transport and endpoint that carried
// it when the link library's channel recorded its send.
struct Where {
  std::uint8_t unitId = 0;
  std::string destination;  // "1.8.0"; empty when not known
  std::string via;          // "udp 192.0.2.8:9600"; empty when not known
};
// The channel's record of a send (null: none, or not of this request's send).
Where whereOf(std::uint8_t unitId, const ClkDiagnostics* sendRecord);
// "1.8.0 (UnitID 2) via udp 192.0.2.8:9600", or "UnitID 2" when no more is known.
std::string whereText(const Where& where);

// What the link library dropped while a receive waited: answers that came,
// but not as the answer to this request (the last of them, and how many).
struct DroppedAnswers {
  ClkDropReason reason = ClkDropReason::none;
  std::string from;  // the FINS source of the last one, "1.9.0"
  std::uint32_t count = 0;
};

struct Failure {
  FailureKind kind = FailureKind::none;
  // The sentence a person reads, "timeout: no reply from 1.8.0 (UnitID 2) via udp 192.0.2.8:9600 after 1000 ms".
  std::string text;
  std::int32_t waitedMs = -1;
  std::int32_t receivedLength = -1;
  std::int32_t expectedLength = -1;
  std::optional<std::uint16_t> endCode;
  std::optional<std::int32_t> clkError;
  std::optional<Where> where;  // where the request went, for a failure of the link
  std::optional<DroppedAnswers> dropped;

  bool failed() const noexcept { return kind != FailureKind::none; }
};

Failure makeFailure(FailureKind kind, std::string text);

// WriteMedia leaves its count alone when the UnitID has no address or the
// send call gave an unexpected result; the host presets this to see that.
inline constexpr std::int32_t countUnset = -1;

// What the host saw of a failed WriteMedia and, with a channel, of the send call.
struct SendFacts {
  std::uint8_t unitId = 0;
  std::int32_t count = countUnset;            // WriteMedia's count afterwards
  const ClkDiagnostics* channel = nullptr;    // the record after the call; null without a channel
  bool sendCalled = false;                    // the channel's send count moved by one during the call
};
Failure sendFailure(const SendFacts& facts);

// What the host saw of a failed ReadMedia and, with a channel, of the receive call.
struct ReceiveFacts {
  std::uint8_t unitId = 0;                    // the request's UnitID
  std::int32_t expected = 0;                  // max_rec, the length asked for
  CommandBytes command = {0, 0};              // the request's command code
  std::int32_t hostWaitedMs = 0;              // how long ReadMedia took
  const ClkDiagnostics* channel = nullptr;
  bool receiveCalled = false;                 // the channel's receive count moved during the call
  bool sendRecorded = false;                  // the channel's send record is of this request's WriteMedia
};
Failure receiveFailure(const ReceiveFacts& facts);

// A reply of the length asked for that the driver flagged: its end code or
// the command it answers; none when neither explains the flag.
Failure replyFailure(std::span<const std::uint8_t> reply, const CommandBytes& command);

// A reply taken as good whose end code is 00 40: the controller did what was
// asked, and its CPU unit has a non-fatal error (a low battery, say).
bool flagsNonFatalCpuError(std::span<const std::uint8_t> reply);
// What a person reads beside such a value.
inline constexpr std::string_view nonFatalCpuErrorText = "non-fatal CPU unit error";

// True when the failure says the destination did not answer at all: a
// timeout, a FINS/TCP connection that could not be made or kept, the link
// library skipping a demoted destination, or (without the channel) a
// ReadMedia that waited out the receive's timeout. Another request to it in
// the same cycle would only wait again.
bool meansNoAnswer(const Failure& failure) noexcept;
// True when the link library refused the send because it demoted the destination.
bool isDemotion(const Failure& failure) noexcept;
// A request skipped because its UnitID did not answer earlier in the cycle;
// first is that earlier failure, whose reason is told.
Failure offlineFailure(std::uint8_t unitId, const Failure& first);

// True when a read of several tags may have failed for one of them alone: an
// end code about the addresses or the size of the range read (11 03 address
// range error, 11 04 address range exceeded, 11 0B response too long), or a
// reply of another length (without the channel: a ReadMedia that failed well
// before the receive's timeout, as it does for a short reply). Codes about the
// area itself (11 01, 11 02) concern every tag of a block alike.
bool mayConcernOneTag(const Failure& failure) noexcept;

// A code of the link library as a person reads it: "clk error 5 send_failed
// (the message could not be sent)"; codes the stand-in never gives carry no name.
std::string describeClkError(std::int32_t code);

}  // namespace host
