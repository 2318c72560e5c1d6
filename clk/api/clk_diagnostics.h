#pragma once
// The diagnostic channel of our CLK_LIB stand-in: which back end serves the
// values, what the link library saw of the latest send and receive, the
// bridge's counters, and how each endpoint and destination stands. A host looks the export up by name in the link library
// that the media library loaded; the vendor's library has no such export, and
// the host then says only what the media library's results tell.
//
// The channel never carries values: a host uses it to explain a flag, never to
// turn a failed exchange into a good one.

#include <cstddef>
#include <cstdint>

#include "clk/api/clk_api.h"
#include "fins/fins_commands.h"

inline constexpr std::size_t clkBackendTextSize = 160;
inline constexpr std::size_t clkMessageHeadSize = fins::responseHeadLength;  // command code and end code
inline constexpr std::size_t clkViaTextSize = 64;
// The embedded simulator's back end text begins with this, and its sendVia is this.
inline constexpr char clkSimulatorText[] = "embedded simulator";

// The back end's counters, each named once here: X(field, the words a person
// reads beside its number, its key in machine-readable output).
//   sent           requests that went out on the wire (over FINS/TCP once their
//                  connection was up), retransmissions not counted
//   answered       answers handed over
//   timedOut       requests given up when a receive ran out of time (or for room)
//   retransmitted  requests sent again for want of an answer
//   straysDropped  messages that answer no request of ours
//   lateDropped    answers to requests no longer awaited
//   reconnects     connections made to an endpoint after an earlier one to it was up
//   demotions      destinations demoted, again after a probe that went unanswered
//   demotedSends   sends failed at once because their destination was demoted
//   connectsFailed connections that could not be made: refused, not made in
//                  time, or their node address exchange failed
// The traffic counters came first, the demotion counters and the connection
// counter later, which is where each group stands in ClkDiagnostics; a row of
// the health list holds all.
#define CLK_TRAFFIC_COUNTERS(X)                          \
  X(sent, "sent", "sent")                                \
  X(answered, "answered", "answered")                    \
  X(timedOut, "timed out", "timed_out")                  \
  X(retransmitted, "retransmitted", "retransmitted")     \
  X(straysDropped, "strays dropped", "strays_dropped")   \
  X(lateDropped, "late answers dropped", "late_dropped") \
  X(reconnects, "reconnects", "reconnects")
#define CLK_DEMOTION_COUNTERS(X)         \
  X(demotions, "demotions", "demotions") \
  X(demotedSends, "demoted sends", "demoted_sends")
#define CLK_CONNECTION_COUNTERS(X) X(connectsFailed, "connects failed", "connects_failed")
#define CLK_COUNTERS(X) CLK_TRAFFIC_COUNTERS(X) CLK_DEMOTION_COUNTERS(X) CLK_CONNECTION_COUNTERS(X)
#define CLK_COUNTER_FIELD(field, words, key) std::uint32_t field;

// Why the latest receive dropped a message instead of handing it over.
enum class ClkDropReason : std::uint32_t {
  none = 0,
  otherSource = 1,    // from the endpoint a request went to, with its SID, but from another FINS address
  otherEndpoint = 2,  // from an address (or connection) no awaited request went to
  late = 3,           // the answer to a request no longer awaited (answered, or given up)
  unknownSid = 4,     // a response whose SID belongs to no request of ours
  notResponse = 5,    // too short for a FINS header, or not a response
  otherKind = 6,      // a message of another kind than a FINS message
};

struct ClkDiagnostics {
  // In: the caller's sizeof(ClkDiagnostics). Out: the bytes the library filled.
  std::uint32_t size;
  // Which back end serves the values, NUL-terminated, for example
  // "embedded simulator, no clk_lib.conf beside clkhost" or "FINS/UDP bridge to 127.0.0.1:9600".
  char backend[clkBackendTextSize];

  // Counts every ClkSendMessage / ClkReceiveMessage call of the process, so
  // that a caller can tell whether the records below belong to its own call.
  std::uint32_t sendCalls;
  std::uint32_t receiveCalls;

  // The latest ClkSendMessage: its result and, when it failed, its error code.
  std::int32_t sendResult;
  std::int32_t sendError;

  // The latest ClkReceiveMessage: its result, its error code when it failed
  // (timeout, buffer too small...), how long it waited, and the message it
  // handed over: its whole length (-1 when none) and its first bytes.
  std::int32_t receiveResult;
  std::int32_t receiveError;
  std::int32_t receiveWaitedMs;
  std::int32_t messageLength;
  std::uint8_t messageHead[clkMessageHeadSize];
  std::uint32_t messageHeadLength;

  // Counters of the latest session's back end since its ClkOpen. The bridge
  // counts them all; the embedded simulator has no retransmissions, strays or
  // reconnects. A late answer is one to a request already answered or given up
  // when its receive ran out of time: it is dropped, never handed over.
  CLK_TRAFFIC_COUNTERS(CLK_COUNTER_FIELD)

  // Where the latest ClkSendMessage went: the destination of its header and
  // how the back end carried it, NUL-terminated: "udp 192.0.2.8:9600",
  // "tcp 192.0.2.8:9600", "embedded simulator"; empty when it found no route.
  std::uint8_t sendNetwork;
  std::uint8_t sendNode;
  std::uint8_t sendUnit;
  std::uint8_t sendReserved;
  char sendVia[clkViaTextSize];

  // The messages the latest ClkReceiveMessage dropped while it waited, and
  // the facts of the last of them: why, where it came from (the FINS source
  // address of its header), its SID, and its command and end code when long
  // enough (zero otherwise). A host uses them to say "an answer came from
  // 1.9.0, the request went to 1.8.0" instead of a bare timeout.
  std::uint32_t droppedInReceive;
  ClkDropReason droppedReason;
  std::uint8_t droppedNetwork;
  std::uint8_t droppedNode;
  std::uint8_t droppedUnit;
  std::uint8_t droppedSid;
  std::uint8_t droppedCommand[fins::commandCodeLength];
  std::uint8_t droppedEndCode[fins::endCodeLength];

  // More counters of the latest session since its ClkOpen (the bridge's; the
  // embedded simulator demotes nothing): destinations demoted (again, after a
  // probe that went unanswered), and sends that failed at once with `demoted`.
  CLK_DEMOTION_COUNTERS(CLK_COUNTER_FIELD)

  // The connection counter of the latest session since its ClkOpen (the
  // bridge's): FINS/TCP connections that could not be made.
  CLK_CONNECTION_COUNTERS(CLK_COUNTER_FIELD)
};
// The layout a 32-bit and a 64-bit host alike rely on: 4-byte fields, byte
// fields in groups of four. A caller that knows fewer fields passes a smaller size.
static_assert(sizeof(ClkDiagnostics) ==
                  4 + clkBackendTextSize + 4 * 8 + 4 + 4 + 4 * 7 + 4 + clkViaTextSize + 4 + 4 + 4 + 4 + 4 * 2 + 4,
              "ClkDiagnostics layout");
static_assert(offsetof(ClkDiagnostics, backend) == 4 && offsetof(ClkDiagnostics, sendCalls) == 164 &&
                  offsetof(ClkDiagnostics, messageHead) == 196 && offsetof(ClkDiagnostics, sent) == 204 &&
                  offsetof(ClkDiagnostics, reconnects) == 228 && offsetof(ClkDiagnostics, sendNetwork) == 232 &&
                  offsetof(ClkDiagnostics, sendVia) == 236 && offsetof(ClkDiagnostics, droppedInReceive) == 300 &&
                  offsetof(ClkDiagnostics, droppedReason) == 304 && offsetof(ClkDiagnostics, droppedNetwork) == 308 &&
                  offsetof(ClkDiagnostics, droppedCommand) == 312 && offsetof(ClkDiagnostics, demotions) == 316 &&
                  offsetof(ClkDiagnostics, demotedSends) == 320 && offsetof(ClkDiagnostics, connectsFailed) == 324,
              "ClkDiagnostics field offsets");

// What a row of the health list below is about.
enum class ClkHealthScope : std::uint32_t {
  endpoint = 1,     // an endpoint the back end sends to: everything that went there
  destination = 2,  // one destination (network.node.unit) reached through the endpoint of the row before
};

// How an endpoint or a destination stands.
enum class ClkHealthState : std::uint32_t {
  ok = 0,              // answering, or not asked yet
  demoted = 1,         // a destination skipped: its sends fail at once with `demoted` for demotedMsLeft more
  probing = 2,         // a destination whose demotion ran out: the next request, or the one out now, probes it
  connectionDown = 3,  // an endpoint whose FINS/TCP connection failed and is not made again yet
};

// One row of the latest session's health list: each endpoint the back end sent
// to, followed by the destinations it serves, in the order first sent to (the
// destinations of an endpoint in address order). The list as the latest call
// into the library left it: the library starts no thread, so nothing but the
// time has moved since.
struct ClkEndpointDiagnostics {
  // In: the caller's sizeof(ClkEndpointDiagnostics). Out: the bytes the library filled.
  std::uint32_t size;
  ClkHealthScope scope;
  // The endpoint, NUL-terminated, as sendVia writes it: "udp 192.0.2.8:9600",
  // "tcp 192.0.2.8:9600", "embedded simulator".
  char via[clkViaTextSize];
  // The destination of a destination row; zeros in an endpoint row.
  std::uint8_t network;
  std::uint8_t node;
  std::uint8_t unit;
  std::uint8_t reserved;
  ClkHealthState state;
  // A destination's requests given up unanswered since its last answer, and
  // how long its demotion still runs (0 when it is not demoted); zeros in an endpoint row.
  std::uint32_t missesInARow;
  std::int32_t demotedMsLeft;
  // What went to the endpoint or destination since ClkOpen, counted as the
  // session's counters of ClkDiagnostics are. Strays count at the endpoint they
  // came from, and at a destination only when they carried the SID of a
  // request to it from another source; reconnects and connects failed count at
  // the endpoint only.
  CLK_COUNTERS(CLK_COUNTER_FIELD)
};
#undef CLK_COUNTER_FIELD
static_assert(sizeof(ClkEndpointDiagnostics) == 4 + 4 + clkViaTextSize + 4 + 4 + 4 + 4 + 4 * 10,
              "ClkEndpointDiagnostics layout");
static_assert(offsetof(ClkEndpointDiagnostics, scope) == 4 && offsetof(ClkEndpointDiagnostics, via) == 8 &&
                  offsetof(ClkEndpointDiagnostics, network) == 72 && offsetof(ClkEndpointDiagnostics, state) == 76 &&
                  offsetof(ClkEndpointDiagnostics, missesInARow) == 80 &&
                  offsetof(ClkEndpointDiagnostics, demotedMsLeft) == 84 && offsetof(ClkEndpointDiagnostics, sent) == 88 &&
                  offsetof(ClkEndpointDiagnostics, demotedSends) == 120 &&
                  offsetof(ClkEndpointDiagnostics, connectsFailed) == 124,
              "ClkEndpointDiagnostics field offsets");

extern "C" {

// Fills *out (up to out->size bytes) with the state of the latest session; 0,
// or -1 when out is null or out->size is too small for the size field.
CLK_API std::int32_t CLK_CALL ClkReadDiagnostics(ClkDiagnostics* out);

// Fills *out (up to out->size bytes) with row `index` of the latest session's
// health list; 0, or -1 past the last row, when out is null or out->size is too
// small for the size field.
CLK_API std::int32_t CLK_CALL ClkReadEndpointDiagnostics(std::uint32_t index, ClkEndpointDiagnostics* out);

}  // extern "C"

using ClkReadDiagnosticsFn = decltype(&ClkReadDiagnostics);
using ClkReadEndpointDiagnosticsFn = decltype(&ClkReadEndpointDiagnostics);

inline constexpr const char* clkLibBaseName = "clk_lib";
inline constexpr const char* clkDiagnosticsExportName = "ClkReadDiagnostics";
inline constexpr const char* clkEndpointDiagnosticsExportName = "ClkReadEndpointDiagnostics";
