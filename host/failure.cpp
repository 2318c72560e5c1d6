#include "host/failure.h"

#include <algorithm>
#include <array>
#include <utility>

#include "clk/api/clk_errors.h"
#include "fins/fins_commands.h"
#include "fins/fins_end_codes.h"
#include "host/log_check.h"
#include "interface/host_contract.h"
#include "text/text.h"
#include "wire/bytes.h"

namespace host {
namespace {

struct KindRow {
  FailureKind kind;
  std::string_view key;
  Outcome outcome;
};

constexpr std::array<KindRow, 16> kindRows{{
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
    {FailureKind::offline, "offline", Outcome::notSent},
}};

const KindRow& rowOf(FailureKind kind) noexcept {
  for (const KindRow& row : kindRows) {
    if (row.kind == kind) return row;
  }
  return kindRows[0];
}

std::string commandText(const std::uint8_t* command) { return fins::codeDigits(wire::loadBE16(command)); }

std::string addressText(std::uint8_t network, std::uint8_t node, std::uint8_t unit) {
  return std::to_string(network) + "." + std::to_string(node) + "." + std::to_string(unit);
}


Failure endCodeFailure(std::uint16_t code) {
  Failure f = makeFailure(FailureKind::endCode, "erroneous reply: end code " + fins::describeEndCode(code));
  f.endCode = code;
  return f;
}

// A reply head (command code and end code) that answers our command with an
// error end code; the end code is what a person needs, whatever the length.
std::optional<std::uint16_t> errorEndCodeOf(std::span<const std::uint8_t> head, const CommandBytes& command) {
  if (head.size() < fins::responseHeadLength || head[0] != command[0] || head[1] != command[1]) return std::nullopt;
  const std::uint16_t code = wire::loadBE16(&head[fins::endCodeOffset]);
  if (fins::isGoodEndCode(code)) return std::nullopt;
  return code;
}

bool answersOtherCommand(std::span<const std::uint8_t> head, const CommandBytes& command) {
  return head.size() >= fins::commandCodeLength && (head[0] != command[0] || head[1] != command[1]);
}

Failure otherCommandFailure(const std::uint8_t* answered, const CommandBytes& command) {
  return makeFailure(FailureKind::badReply,
                     "erroneous reply: it answers command " + commandText(answered) + ", not " + commandText(command));
}

// A failure of the link, with where its request went.
Failure linkFailure(FailureKind kind, std::string text, const Where& where) {
  Failure f = makeFailure(kind, std::move(text));
  f.where = where;
  return f;
}

// What the latest receive dropped while it waited, when it dropped anything:
// the answers that came, but not as the answer to this request.
std::string droppedClause(const ClkDiagnostics& d, const CommandBytes& command, const Where& to) {
  const std::string from = addressText(d.droppedNetwork, d.droppedNode, d.droppedUnit);
  const bool commandKnown = d.droppedCommand[0] != 0 || d.droppedCommand[1] != 0;
  const bool otherCommand = commandKnown && (d.droppedCommand[0] != command[0] || d.droppedCommand[1] != command[1]);
  const bool late = d.droppedReason == ClkDropReason::late;
  const std::string answer = std::string(late ? "a late answer" : "an answer") +
                             (otherCommand ? " to command " + commandText(d.droppedCommand) : "");
  std::string clause;
  switch (d.droppedReason) {
    case ClkDropReason::otherSource:
      clause = answer + " came from " + from + ", the request went to " +
               (to.destination.empty() ? "UnitID " + std::to_string(to.unitId) : to.destination);
      break;
    case ClkDropReason::otherEndpoint:
      clause = answer + " from " + from + " came by an endpoint no request went to";
      break;
    case ClkDropReason::late:
      clause = answer + " came from " + from + " (SID " + std::to_string(d.droppedSid) +
               "): its request was answered or given up before";
      break;
    case ClkDropReason::unknownSid:
      clause = answer + " came from " + from + " with SID " + std::to_string(d.droppedSid) +
               ", which belongs to no request";
      break;
    case ClkDropReason::notResponse: clause = "a message that is no FINS response came"; break;
    case ClkDropReason::otherKind: clause = "a message of another kind than FINS came"; break;
    default: clause = "a message came and was dropped"; break;
  }
  if (d.droppedInReceive > 1) clause += " (" + std::to_string(d.droppedInReceive - 1) + " more dropped)";
  return clause;
}

// A ReadMedia that took at least this long waited out the receive's timeout;
// one that failed much sooner was handed a reply of another length.
constexpr std::int32_t waitedOutMs = contract::receiveTimeoutMs * 9 / 10;

// The link library's codes that say the destination cannot be reached now.
bool unreachableCode(std::int32_t code) noexcept {
  return code == clk::error::timeout || code == clk::error::connectFailed || code == clk::error::connectionLost ||
         code == clk::error::handshakeFailed || code == clk::error::demoted || code == clk::error::connectRefused ||
         code == clk::error::portUnreachable || code == clk::error::noSidLeft || code > clk::error::finsTcpBase;
}

// The codes of a FINS/TCP connection that was never made: its requests never went out.
bool notConnectedCode(std::int32_t code) noexcept {
  return code == clk::error::connectFailed || code == clk::error::connectRefused || code == clk::error::handshakeFailed;
}

// "192.0.2.8:9600" of "tcp 192.0.2.8:9600"; "its endpoint" when the send record named none.
std::string endpointAddress(const Where& where) {
  if (where.via.empty()) return "its endpoint";
  const auto space = where.via.find(' ');
  return space == std::string::npos ? where.via : where.via.substr(space + 1);
}

// "1.8.0 (UnitID 2)", or "UnitID 2" when no more is known.
std::string requestTarget(const Where& where) {
  const std::string unit = "UnitID " + std::to_string(where.unitId);
  return where.destination.empty() ? unit : where.destination + " (" + unit + ")";
}

// A code of the link library that failed a send or a receive, as a person
// reads it: nothing listening is said with the address; a request that never
// went out (its connection was never made) is one not sent, whichever call told it.
Failure linkErrorFailure(std::int32_t code, FailureKind kind, const std::string& failed, const Where& where) {
  const bool notSent = notConnectedCode(code);
  std::string text;
  if (code == clk::error::connectRefused) {
    text = "refused: nothing listens at " + endpointAddress(where) + ", the request to " + requestTarget(where) +
           " was not sent";
  } else if (code == clk::error::portUnreachable) {
    text = "nothing listens at " + endpointAddress(where) + ": its system answered the request to " +
           requestTarget(where) + " with port unreachable";
  } else {
    text = (notSent && kind == FailureKind::receiveFailed ? "not sent to" : failed) + " " + whereText(where) + ": " +
           describeClkError(code);
  }
  Failure f = linkFailure(notSent ? FailureKind::sendFailed : kind, std::move(text), where);
  f.clkError = code;
  return f;
}

// End codes of a read about the range it asks for, not about its area.
bool rangeEndCode(std::uint16_t code) noexcept {
  const std::uint16_t plain = fins::plainEndCode(code);
  return plain == fins::endcode::addressRangeError || plain == fins::endcode::addressRangeExceeded ||
         plain == fins::endcode::responseTooLong;
}

Failure timeoutFailure(std::int32_t waitedMs, const Where& where) {
  Failure f = linkFailure(FailureKind::timeout,
                          "timeout: no reply from " + whereText(where) + " after " + std::to_string(waitedMs) + " ms",
                          where);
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

// A receive call that failed: a timeout, or a connection that failed.
Failure failedReceive(const ReceiveFacts& facts, const Where& where) {
  const ClkDiagnostics& d = *facts.channel;
  Failure f;
  if (d.receiveError == clk::error::timeout) {
    f = timeoutFailure(d.receiveWaitedMs, where);
  } else {
    f = linkErrorFailure(d.receiveError, FailureKind::receiveFailed, "receive failed from", where);
  }
  if (d.droppedInReceive > 0) {
    f.text += ": " + droppedClause(d, facts.command, where);
    f.dropped = DroppedAnswers{d.droppedReason, addressText(d.droppedNetwork, d.droppedNode, d.droppedUnit),
                               d.droppedInReceive};
  }
  return f;
}

// The latest receive call as the channel recorded it.
Failure channelReceiveFailure(const ReceiveFacts& facts) {
  const ClkDiagnostics& d = *facts.channel;
  const Where where = whereOf(facts.unitId, facts.sendRecorded ? facts.channel : nullptr);
  if (d.receiveResult == -1) return failedReceive(facts, where);
  const std::size_t headLength = std::min<std::size_t>(d.messageHeadLength, clkMessageHeadSize);
  const auto head = std::span<const std::uint8_t>(d.messageHead, headLength);
  if (answersOtherCommand(head, facts.command)) {
    Failure f = otherCommandFailure(head.data(), facts.command);
    f.receivedLength = d.messageLength;
    f.expectedLength = facts.expected;
    return f;
  }
  if (const auto code = errorEndCodeOf(head, facts.command)) {
    Failure f = endCodeFailure(*code);
    f.receivedLength = d.messageLength;
    f.expectedLength = facts.expected;
    return f;
  }
  if (d.messageLength != facts.expected) return wrongLengthFailure(d.messageLength, facts.expected);
  // The link library handed over a reply of the right length, yet ReadMedia
  // failed: the record does not explain it, so the value stays flagged.
  return linkFailure(FailureKind::noReply, "no reply accepted from " + whereText(where) + ": ReadMedia failed; " +
                                               seeLog(LibraryLog::media),
                     where);
}

}  // namespace

Where whereOf(std::uint8_t unitId, const ClkDiagnostics* sendRecord) {
  Where where{unitId, "", ""};
  // An empty transport means the link library found no route, or does not tell.
  if (sendRecord == nullptr || sendRecord->sendVia[0] == '\0') return where;
  const ClkDiagnostics& d = *sendRecord;
  where.destination = addressText(d.sendNetwork, d.sendNode, d.sendUnit);
  const char* end = std::find(d.sendVia, d.sendVia + clkViaTextSize, '\0');
  where.via = text::visible(std::string_view(d.sendVia, static_cast<std::size_t>(end - d.sendVia)));
  return where;
}

std::string whereText(const Where& where) {
  const std::string unit = "UnitID " + std::to_string(where.unitId);
  if (where.destination.empty()) return unit;
  return where.destination + " (" + unit + ") via " + where.via;
}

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
  const Where unitOnly = whereOf(facts.unitId, nullptr);
  const std::string table(contract::addressTableFileName);
  if (facts.channel == nullptr) {
    if (facts.count == 0) {
      return linkFailure(FailureKind::sendFailed, "send failed: the link library refused the request to " +
                                                      whereText(unitOnly) + "; " + logHolds(LibraryLog::media, "its error code"),
                         unitOnly);
    }
    return linkFailure(FailureKind::notSent, "not sent: " + whereText(unitOnly) + " has no entry in " + table +
                                                 ", or the link library's send call failed; " +
                                                 seeLog(LibraryLog::media),
                       unitOnly);
  }
  if (!facts.sendCalled) {
    return linkFailure(FailureKind::noRoute, "no route: " + whereText(unitOnly) + " has no entry in " + table,
                       unitOnly);
  }
  const ClkDiagnostics& d = *facts.channel;
  const Where where = whereOf(facts.unitId, &d);
  if (d.sendResult != -1) {
    return linkFailure(FailureKind::sendFailed, "send failed to " + whereText(where) +
                                                    ": the link library's send call returned " +
                                                    std::to_string(d.sendResult),
                       where);
  }
  const bool noRoute = d.sendError == clk::error::noRoute;
  return linkErrorFailure(d.sendError, noRoute ? FailureKind::noRoute : FailureKind::sendFailed,
                          noRoute ? "no route to" : "send failed to", where);
}

Failure receiveFailure(const ReceiveFacts& facts) {
  if (facts.channel != nullptr && facts.receiveCalled) return channelReceiveFailure(facts);
  const Where unitOnly = whereOf(facts.unitId, nullptr);
  Failure f = linkFailure(FailureKind::noReply, "no reply of the expected length from " + whereText(unitOnly) +
                                                    ": ReadMedia failed after " + std::to_string(facts.hostWaitedMs) +
                                                    " ms; " + seeLog(LibraryLog::media),
                          unitOnly);
  f.waitedMs = facts.hostWaitedMs;
  f.expectedLength = facts.expected;
  return f;
}

Failure replyFailure(std::span<const std::uint8_t> reply, const CommandBytes& command) {
  constexpr auto headLength = static_cast<std::int32_t>(fins::responseHeadLength);
  if (reply.size() < fins::responseHeadLength) return wrongLengthFailure(static_cast<std::int32_t>(reply.size()), headLength);
  if (answersOtherCommand(reply, command)) return otherCommandFailure(reply.data(), command);
  if (const auto code = errorEndCodeOf(reply, command)) return endCodeFailure(*code);
  return Failure{};
}

bool meansNoAnswer(const Failure& f) noexcept {
  switch (f.kind) {
    case FailureKind::timeout: return true;
    case FailureKind::sendFailed:
    case FailureKind::receiveFailed: return f.clkError && unreachableCode(*f.clkError);
    case FailureKind::noReply: return !f.clkError && f.waitedMs >= waitedOutMs;
    default: return false;
  }
}

bool isDemotion(const Failure& f) noexcept { return f.clkError == clk::error::demoted; }

Failure offlineFailure(std::uint8_t unitId, const Failure& first) {
  std::string unit = "UnitID " + std::to_string(unitId);
  if (first.where && !first.where->destination.empty()) unit += " (" + first.where->destination + ")";
  Failure f = makeFailure(FailureKind::offline, "offline: " + unit + " did not answer this cycle: " + first.text);
  f.where = first.where;
  f.clkError = first.clkError;
  return f;
}

bool mayConcernOneTag(const Failure& f) noexcept {
  switch (f.kind) {
    case FailureKind::wrongLength: return true;
    case FailureKind::endCode: return f.endCode && rangeEndCode(*f.endCode);
    case FailureKind::noReply: return !f.clkError && f.waitedMs >= 0 && f.waitedMs < waitedOutMs;
    default: return false;
  }
}

bool flagsNonFatalCpuError(std::span<const std::uint8_t> reply) {
  if (reply.size() < fins::responseHeadLength) return false;
  const std::uint16_t code = wire::loadBE16(&reply[fins::endCodeOffset]);
  return fins::isGoodEndCode(code) && code != fins::endcode::normal;
}

}  // namespace host
