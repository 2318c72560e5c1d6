#include "host/failure.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "common/bytes.h"
#include "common/fins_end_codes.h"
#include "host/log_check.h"
#include "interface/clk_errors.h"
#include "interface/host_contract.h"

namespace host {
namespace {

struct KindRow {
  FailureKind kind;
  std::string_view key;
  Outcome outcome;
};

constexpr std::array<KindRow, 15> kindRows{{
    {FailureKind::none, "ok", Outcome::good},
    {FailureKind::refused, "refused", Outcome::notSent},
    {FailureKind::noRoute, "no_route", Outcome::notSent},
    {FailureKind::sendFailed, "send_failed", Outcome::notSent},
    {FailureKind::notSent, "not_sent", Outcome::notSent},
    {FailureKind::timeout, "timeout", Outcome::timedOut},
    {FailureKind::wrongLength, "wrong_length", Outcome::erroneous},
    {FailureKind::endCode, "end_code", Outcome::erroneous},
    {FailureKind::badReply, "bad_reply", Outcome::erroneous},
    {FailureKind::noReply, "no_reply", Outcome::erroneous},
    {FailureKind::receiveFailed, "receive_failed", Outcome::erroneous},
    {FailureKind::notDecoded, "not_decoded", Outcome::erroneous},
    {FailureKind::valueInvalid, "invalid_value", Outcome::erroneous},
    {FailureKind::mismatch, "mismatch", Outcome::erroneous},
    {FailureKind::skipped, "skipped", Outcome::notSent},
}};

const KindRow& rowOf(FailureKind kind) noexcept {
  for (const KindRow& row : kindRows) {
    if (row.kind == kind) return row;
  }
  return kindRows[0];
}

std::string commandText(const std::uint8_t* command) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x %02x", static_cast<unsigned>(command[0]), static_cast<unsigned>(command[1]));
  return text;
}

Failure endCodeFailure(std::uint16_t code) {
  Failure f = makeFailure(FailureKind::endCode, "erroneous reply: end code " + fins::describeEndCode(code));
  f.endCode = code;
  return f;
}

// A reply head (command code and end code) that answers our command with an
// error end code; the end code is what a person needs, whatever the length.
std::optional<std::uint16_t> errorEndCodeOf(std::span<const std::uint8_t> head, const std::uint8_t (&command)[2]) {
  if (head.size() < 4 || head[0] != command[0] || head[1] != command[1]) return std::nullopt;
  const std::uint16_t code = wire::loadBE16(&head[2]);
  if (code == fins::endcode::normal) return std::nullopt;
  return code;
}

Failure timeoutFailure(std::int32_t waitedMs) {
  Failure f = makeFailure(FailureKind::timeout, "timeout: no reply after " + std::to_string(waitedMs) + " ms");
  f.waitedMs = waitedMs;
  return f;
}

Failure wrongLengthFailure(std::int32_t received, std::int32_t expected) {
  Failure f = makeFailure(FailureKind::wrongLength, "reply of the wrong length: " + std::to_string(received) +
                                                        " bytes, expected " + std::to_string(expected));
  f.receivedLength = received;
  f.expectedLength = expected;
  return f;
}

// The latest receive call as the channel recorded it.
Failure channelReceiveFailure(const ReceiveFacts& facts) {
  const ClkDiagnostics& d = *facts.channel;
  if (d.receiveResult == -1) {
    if (d.receiveError == clk::error::timeout) return timeoutFailure(d.receiveWaitedMs);
    Failure f = makeFailure(FailureKind::receiveFailed, "receive failed: " + describeClkError(d.receiveError));
    f.clkError = d.receiveError;
    return f;
  }
  const std::size_t headLength = std::min<std::size_t>(d.messageHeadLength, clkMessageHeadSize);
  const auto head = std::span<const std::uint8_t>(d.messageHead, headLength);
  if (const auto code = errorEndCodeOf(head, facts.command)) {
    Failure f = endCodeFailure(*code);
    f.receivedLength = d.messageLength;
    f.expectedLength = facts.expected;
    return f;
  }
  if (d.messageLength != facts.expected) return wrongLengthFailure(d.messageLength, facts.expected);
  // The link library handed over a reply of the right length, yet ReadMedia
  // failed: the record does not explain it, so the value stays flagged.
  return makeFailure(FailureKind::noReply, "no reply accepted: ReadMedia failed; " + seeLog(LibraryLog::media));
}

}  // namespace

Outcome outcomeOf(FailureKind kind) noexcept { return rowOf(kind).outcome; }
std::string_view reasonKey(FailureKind kind) noexcept { return rowOf(kind).key; }

Failure makeFailure(FailureKind kind, std::string text) {
  Failure f;
  f.kind = kind;
  f.text = std::move(text);
  return f;
}

std::string describeClkError(std::int32_t code) {
  std::string text = "clk error " + std::to_string(code);
  if (const auto row = clk::findClkError(code)) {
    text += " ";
    text += row->name;
    text += " (";
    text += row->text;
    text += ")";
  }
  return text;
}

Failure sendFailure(const SendFacts& facts) {
  const std::string unit = "UnitID " + std::to_string(facts.unitId);
  const std::string table(contract::addressTableFileName);
  if (facts.channel == nullptr) {
    if (facts.count == 0) {
      return makeFailure(FailureKind::sendFailed, "send failed: the link library refused the request to " + unit +
                                                      "; " + logHolds(LibraryLog::media, "its error code"));
    }
    return makeFailure(FailureKind::notSent, "not sent: " + unit + " has no entry in " + table +
                                                 ", or the link library's send call failed; " +
                                                 seeLog(LibraryLog::media));
  }
  if (!facts.sendCalled) {
    return makeFailure(FailureKind::noRoute, "no route: " + unit + " has no entry in " + table);
  }
  const ClkDiagnostics& d = *facts.channel;
  if (d.sendResult != -1) {
    return makeFailure(FailureKind::sendFailed,
                       "send failed: the link library's send call returned " + std::to_string(d.sendResult));
  }
  const FailureKind kind = d.sendError == clk::error::noRoute ? FailureKind::noRoute : FailureKind::sendFailed;
  Failure f = makeFailure(kind, (kind == FailureKind::noRoute ? "no route to " : "send failed to ") + unit + ": " +
                                    describeClkError(d.sendError));
  f.clkError = d.sendError;
  return f;
}

Failure receiveFailure(const ReceiveFacts& facts) {
  if (facts.channel != nullptr && facts.receiveCalled) return channelReceiveFailure(facts);
  Failure f = makeFailure(FailureKind::noReply, "no reply of the expected length: ReadMedia failed after " +
                                                    std::to_string(facts.hostWaitedMs) + " ms; " +
                                                    seeLog(LibraryLog::media));
  f.waitedMs = facts.hostWaitedMs;
  f.expectedLength = facts.expected;
  return f;
}

Failure replyFailure(std::span<const std::uint8_t> reply, const std::uint8_t (&command)[2]) {
  if (reply.size() < 4) return wrongLengthFailure(static_cast<std::int32_t>(reply.size()), 4);
  if (reply[0] != command[0] || reply[1] != command[1]) {
    return makeFailure(FailureKind::badReply, "erroneous reply: it answers command " + commandText(reply.data()) +
                                                  ", not " + commandText(command));
  }
  if (const auto code = errorEndCodeOf(reply, command)) return endCodeFailure(*code);
  return Failure{};
}

}  // namespace host
