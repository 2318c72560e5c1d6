// A plant of many controllers through the stand-in: a dead one is demoted and
// never waited on, the live ones answer every time, and the diagnostic channel
// tells how each endpoint and destination stands. Peers are moved by the test
// on a clock it sets: nothing here sleeps.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "clk/api/clk_api.h"
#include "clk/api/clk_diagnostics.h"
#include "clk/api/clk_errors.h"
#include "clk/clk_config.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "tests/clk/link_sessions.h"
#include "tests/clk/scripted_peers.h"
#include "tests/support/param_print.h"

namespace {

using clktest::readDiagnostics;
using clktest::readHealthRows;
using clktest::Request;
using testsupport::PrintTo;

// One read of DM 5 of network.node.0: the send's result, and when it went out
// the receive's; the error of whichever failed; the word of the answer.
struct Exchange {
  std::int32_t sent = 0;
  std::int32_t received = -1;
  std::int32_t error = 0;
  std::uint16_t word = 0;
};

Exchange readFrom(std::int32_t h, std::uint8_t network, std::uint8_t node, std::int32_t timeout = 1000) {
  const ClkMessageHeader to{clkSendFlags, network, node, 0, clkKindFins};
  const std::uint8_t read[] = {1, 1, 0x82, 0, 5, 0, 0, 1};
  Exchange x;
  x.sent = ClkSendMessage(h, &to, read, sizeof read);
  if (x.sent != 0) {
    x.error = ClkLastError(h);
    return x;
  }
  ClkMessageHeader from{};
  std::uint8_t reply[6] = {};
  x.received = ClkReceiveMessage(h, &from, reply, 6, timeout);
  x.error = x.received < 0 ? ClkLastError(h) : 0;
  x.word = static_cast<std::uint16_t>(reply[4] << 8 | reply[5]);
  return x;
}

// The row of a destination; a row of zeros that names none when it is missing.
ClkEndpointDiagnostics rowOf(const clk::Destination& d) {
  for (const ClkEndpointDiagnostics& row : readHealthRows()) {
    if (row.scope == ClkHealthScope::destination && row.network == d.network && row.node == d.node && row.unit == d.unit)
      return row;
  }
  ADD_FAILURE() << "no row for " << int{d.network} << "." << int{d.node} << "." << int{d.unit};
  return {};
}

std::string udpAt(std::uint16_t port) { return "udp 127.0.0.1:" + std::to_string(port); }

// A loopback port that nothing listens on any more.
std::uint16_t closedPort(bool tcp) {
  std::string why;
  if (tcp) {
    platform::TcpListener listener;
    listener.listen("127.0.0.1", 0, why);
    return listener.localPort();
  }
  platform::UdpSocket socket;
  socket.bind("127.0.0.1", 0, why);
  return socket.localPort();
}

// Where the dead controller 1.7 is, beside the live 1.8 that a peer serves.
enum class Dead { closedUdpPort, closedTcpPort, silentBehindTheSameGateway };

struct DeadCase {
  const char* name;
  Dead dead;
  // What its requests fail with before it is demoted: error, or orError when
  // the system's report that nothing listens comes too late for the receive.
  std::int32_t error;
  std::int32_t orError;
  bool sendsGoOut;  // its requests go out on the wire (none do when no connection can be made)
};

bool failedAsExpected(const DeadCase& c, std::int32_t error) { return error == c.error || error == c.orError; }

class DeadController : public clktest::LinkSessions, public ::testing::WithParamInterface<DeadCase> {
 protected:
  void SetUp() override {
    useSettableClock();
    clock_.onIdle = [this] {
      const auto got = peer_.take();
      for (const Request& r : got) {
        if (r.header.da1 == 7) ++reachedTheDead_;
        else peer_.answer(r, ++answers_);
      }
      return !got.empty();
    };
  }

  std::string routes() const {
    const std::string live = "node 1.8 " + udpAt(peer_.port()) + "\n";
    switch (GetParam().dead) {
      case Dead::closedUdpPort: return "node 1.7 " + udpAt(closedPort(false)) + "\n" + live;
      case Dead::closedTcpPort: return "node 1.7 tcp 127.0.0.1:" + std::to_string(closedPort(true)) + "\n" + live;
      case Dead::silentBehindTheSameGateway: return "gateway 127.0.0.1:" + std::to_string(peer_.port()) + "\n";
    }
    return "";
  }

  // The live controller answers, with its own answer.
  void expectTheLiveOneAnswers(std::int32_t h, int cycle) const {
    const Exchange live = readFrom(h, 1, 8);
    EXPECT_EQ(live.received, 6) << "cycle " << cycle;
    EXPECT_EQ(live.word, answers_) << "cycle " << cycle;
  }

  clktest::ScriptedUdpPeer peer_;
  std::uint16_t answers_ = 0;
  int reachedTheDead_ = 0;
};

// A dead controller costs its timeout three times, then its sends fail at
// once with `demoted` while the live one answers every time; one probe goes
// out when the period ends, and it being given up demotes it again at once.
TEST_P(DeadController, IsSkippedAfterItsThirdMissAndProbedOnceWhileTheLiveOneAnswers) {
  const DeadCase& c = GetParam();
  const std::int32_t h = open("backend bridge\nlocal 0.9\ndemote-after 3\ndemote-for 10000\n" + routes());
  ASSERT_GT(h, 0) << "error " << openError_;
  int cycle = 0;
  while (++cycle <= 3) {
    const Exchange dead = readFrom(h, 1, 7);
    EXPECT_EQ(dead.sent, 0) << "cycle " << cycle;
    EXPECT_EQ(dead.received, -1) << "cycle " << cycle;
    EXPECT_PRED2(failedAsExpected, c, dead.error) << "cycle " << cycle;
    expectTheLiveOneAnswers(h, cycle);
  }
  for (; cycle <= 6; ++cycle) {
    const Exchange dead = readFrom(h, 1, 7);
    EXPECT_EQ(dead.sent, -1) << "cycle " << cycle;
    EXPECT_EQ(dead.error, clk::error::demoted) << "cycle " << cycle;
    expectTheLiveOneAnswers(h, cycle);
  }
  EXPECT_EQ(rowOf({1, 7, 0}).sent, c.sendsGoOut ? 3u : 0u) << "nothing goes out to a demoted destination";

  clock_.advance(std::chrono::milliseconds(10000));
  const Exchange probe = readFrom(h, 1, 7);
  EXPECT_EQ(probe.sent, 0);
  EXPECT_PRED2(failedAsExpected, c, probe.error);
  const Exchange afterTheProbe = readFrom(h, 1, 7);
  EXPECT_EQ(afterTheProbe.sent, -1);
  EXPECT_EQ(afterTheProbe.error, clk::error::demoted) << "a probe given up demotes again at once";
  expectTheLiveOneAnswers(h, cycle);

  const ClkEndpointDiagnostics dead = rowOf({1, 7, 0});
  EXPECT_EQ(dead.sent, c.sendsGoOut ? 4u : 0u) << "three requests and one probe";
  EXPECT_EQ(dead.state, ClkHealthState::demoted);
  EXPECT_EQ(dead.demotedMsLeft, 10000);
  EXPECT_EQ(dead.missesInARow, 4u);
  EXPECT_EQ(dead.demotions, 2u);
  EXPECT_EQ(dead.demotedSends, 4u);
  const ClkEndpointDiagnostics live = rowOf({1, 8, 0});
  EXPECT_EQ(live.state, ClkHealthState::ok);
  EXPECT_EQ(live.sent, 7u);
  EXPECT_EQ(live.answered, 7u);
  EXPECT_EQ(live.demotions, 0u);
  const ClkDiagnostics d = readDiagnostics();
  EXPECT_EQ(d.demotions, 2u);
  EXPECT_EQ(d.demotedSends, 4u);
  if (c.dead == Dead::silentBehindTheSameGateway) {
    EXPECT_EQ(reachedTheDead_, 4) << "three requests and one probe reached the gateway";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeadController,
    ::testing::Values(
        DeadCase{"ClosedUdpPort", Dead::closedUdpPort, clk::error::portUnreachable, clk::error::timeout, true},
        DeadCase{"ClosedTcpPort", Dead::closedTcpPort, clk::error::connectRefused, clk::error::connectRefused, false},
        DeadCase{"SilentBehindTheSameGateway", Dead::silentBehindTheSameGateway, clk::error::timeout,
                 clk::error::timeout, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The bridge on a clock the test sets, against peers it moves.
class BridgeHealth : public clktest::LinkSessions {
 protected:
  void SetUp() override { useSettableClock(); }
};

TEST_F(BridgeHealth, DemotionOffKeepsSendingToTheDead) {
  const clktest::ScriptedUdpPeer silent;
  const std::int32_t h = open("backend bridge\ndemote-after 0\nnode 1.7 " + udpAt(silent.port()) + "\n");
  ASSERT_GT(h, 0);
  for (int request = 1; request <= 6; ++request) {
    const Exchange x = readFrom(h, 1, 7);
    EXPECT_EQ(x.sent, 0) << "request " << request;
    EXPECT_EQ(x.error, clk::error::timeout) << "request " << request;
  }
  EXPECT_EQ(rowOf({1, 7, 0}).missesInARow, 6u);
  EXPECT_EQ(rowOf({1, 7, 0}).state, ClkHealthState::ok);
}

// Each endpoint first sent to comes first, followed by its destinations in
// address order; each row counts what went there.
TEST_F(BridgeHealth, EachEndpointIsFollowedByItsDestinations) {
  clktest::ScriptedUdpPeer gateway, node;
  const std::int32_t h = open("backend bridge\ngateway 127.0.0.1:" + std::to_string(gateway.port()) + "\nnode 2.5 " +
                              udpAt(node.port()) + "\n");
  ASSERT_GT(h, 0);
  int gatewaySeen = 0;
  clock_.onIdle = [&] {
    bool moved = false;
    for (const Request& r : gateway.take()) {
      moved = true;
      if (++gatewaySeen < 3) gateway.answer(r, 1);  // the third, to 1.1.0 again, goes unanswered
    }
    for (const Request& r : node.take()) {
      moved = true;
      node.answer(r, 2);
    }
    return moved;
  };
  EXPECT_EQ(readFrom(h, 1, 2).received, 6);
  EXPECT_EQ(readFrom(h, 1, 1).received, 6);
  EXPECT_EQ(readFrom(h, 2, 5).received, 6);
  EXPECT_EQ(readFrom(h, 1, 1).error, clk::error::timeout);

  const auto rows = readHealthRows();
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::string> via{udpAt(gateway.port()), udpAt(gateway.port()), udpAt(gateway.port()),
                                     udpAt(node.port()), udpAt(node.port())};
  const std::vector<ClkHealthScope> scopes{ClkHealthScope::endpoint, ClkHealthScope::destination,
                                           ClkHealthScope::destination, ClkHealthScope::endpoint,
                                           ClkHealthScope::destination};
  const std::vector<std::vector<int>> addresses{{0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {0, 0, 0}, {2, 5, 0}};
  const std::vector<std::vector<std::uint32_t>> sentAnsweredTimedOutMisses{
      {3, 2, 1, 0}, {2, 1, 1, 1}, {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const ClkEndpointDiagnostics& r = rows[k];
    EXPECT_EQ(r.size, sizeof r);
    EXPECT_EQ(std::string(r.via), via[k]) << "row " << k;
    EXPECT_EQ(r.scope, scopes[k]) << "row " << k;
    EXPECT_EQ((std::vector<int>{r.network, r.node, r.unit}), addresses[k]) << "row " << k;
    EXPECT_EQ((std::vector<std::uint32_t>{r.sent, r.answered, r.timedOut, r.missesInARow}), sentAnsweredTimedOutMisses[k])
        << "row " << k;
    EXPECT_EQ(r.state, ClkHealthState::ok) << "row " << k;
  }
  ClkEndpointDiagnostics past{};
  past.size = sizeof past;
  EXPECT_EQ(ClkReadEndpointDiagnostics(5, &past), -1);
}

// A stray counts at the endpoint it came from, and at a destination only when
// it carried the SID of a request to it from another source; a late answer
// counts at its destination; a datagram from an address the bridge never
// sent to counts in the session's counters alone. A retransmission counts at
// the destination of its request.
TEST_F(BridgeHealth, DropsAndRetransmissionsCountWhereTheyBelong) {
  clktest::ScriptedUdpPeer peer, impostor;
  const std::int32_t h =
      open("backend bridge\nretries 1\nretry-after 100\ngateway 127.0.0.1:" + std::to_string(peer.port()) + "\n");
  ASSERT_GT(h, 0);
  std::vector<Request> requests;
  clock_.onIdle = [&] {
    const auto got = peer.take();
    for (const Request& r : got) {
      requests.push_back(r);
      if (requests.size() == 1) continue;  // lost: sent again after 100 ms
      Request otherSid = r, otherSource = r;
      otherSid.header.sid = static_cast<std::uint8_t>(r.header.sid + 1);
      otherSource.header.da1 = 9;
      peer.answer(otherSid, 1);
      peer.answer(otherSource, 1);
      impostor.sendTo(r.from, clktest::responseTo(r, 1));
      peer.answer(r, 2);
      peer.answer(r, 2);  // a duplicate: late once the first was handed over
    }
    return !got.empty();
  };
  const Exchange first = readFrom(h, 1, 7);
  EXPECT_EQ(first.received, 6);
  EXPECT_EQ(first.word, 2);
  clock_.onIdle = nullptr;
  EXPECT_EQ(readFrom(h, 1, 8, 10).error, clk::error::timeout);  // reads the duplicate, and gives up

  const auto rows = readHealthRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].scope, ClkHealthScope::endpoint);
  EXPECT_EQ(rows[0].straysDropped, 2u);
  EXPECT_EQ(rows[0].lateDropped, 1u);
  EXPECT_EQ(rows[0].retransmitted, 1u);
  const ClkEndpointDiagnostics& asked = rows[1];
  EXPECT_EQ((std::vector<int>{asked.network, asked.node, asked.unit}), (std::vector<int>{1, 7, 0}));
  EXPECT_EQ(asked.straysDropped, 1u);
  EXPECT_EQ(asked.lateDropped, 1u);
  EXPECT_EQ(asked.retransmitted, 1u);
  EXPECT_EQ((std::vector<int>{rows[2].network, rows[2].node, rows[2].unit}), (std::vector<int>{1, 8, 0}));
  EXPECT_EQ(rows[2].straysDropped + rows[2].lateDropped + rows[2].retransmitted, 0u);
  const ClkDiagnostics d = readDiagnostics();
  EXPECT_EQ(d.straysDropped, 3u);
  EXPECT_EQ(d.lateDropped, 1u);
}

// A FINS/TCP endpoint whose connection dropped reads as down until the next
// request connects again.
TEST_F(BridgeHealth, AnEndpointReadsDownWhileItsConnectionIsGone) {
  clktest::ScriptedTcpServer server;
  const std::int32_t h = open("backend bridge\ngateway tcp 127.0.0.1:" + std::to_string(server.port()) + "\n");
  ASSERT_GT(h, 0);
  int seen = 0;
  clock_.onIdle = [&] {
    const bool moved = server.step();
    for (const Request& r : server.take()) {
      if (++seen == 1) server.close(r.connection);
      else server.answer(r, 5);
    }
    return moved;
  };
  EXPECT_EQ(readFrom(h, 1, 7).error, clk::error::connectionLost);
  auto rows = readHealthRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].state, ClkHealthState::connectionDown);
  EXPECT_EQ(rows[1].state, ClkHealthState::ok) << "a destination does not go down with its connection";
  EXPECT_EQ(readFrom(h, 1, 7).received, 6);
  rows = readHealthRows();
  EXPECT_EQ(rows[0].state, ClkHealthState::ok);
  EXPECT_EQ(rows[0].reconnects, 1u);
  EXPECT_EQ(rows[1].reconnects, 0u) << "reconnects count at the endpoint only";
}

// A FINS/TCP endpoint that never took a connection: its destination is in
// the health list behind it all the same, though none of its requests went
// out, so that a host finds the endpoint's state and failed connects.
TEST_F(BridgeHealth, ADestinationOfAnEndpointThatNeverConnectedHasItsRow) {
  const std::string via = "tcp 127.0.0.1:" + std::to_string(closedPort(true));
  const std::int32_t h = open("backend bridge\ndemote-after 0\nnode 1.7 " + via + "\n");
  ASSERT_GT(h, 0);
  EXPECT_EQ(readFrom(h, 1, 7).error, clk::error::connectRefused);
  const auto rows = readHealthRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].scope, ClkHealthScope::endpoint);
  EXPECT_EQ(std::string(rows[0].via), via);
  EXPECT_EQ(rows[0].state, ClkHealthState::connectionDown);
  EXPECT_EQ(rows[0].connectsFailed, 1u);
  EXPECT_EQ(rows[1].scope, ClkHealthScope::destination);
  EXPECT_EQ((std::vector<int>{rows[1].network, rows[1].node, rows[1].unit}), (std::vector<int>{1, 7, 0}));
  EXPECT_EQ(rows[1].sent, 0u);
}

// While a destination is demoted its row says for how long, as the latest
// call into the library left it; once the period is over, that the next
// request probes it.
TEST_F(BridgeHealth, ADemotedDestinationTellsHowLongItIsSkipped) {
  clktest::ScriptedUdpPeer live;
  clock_.onIdle = [&] {
    const auto got = live.take();
    for (const Request& r : got) live.answer(r, 1);
    return !got.empty();
  };
  const clktest::ScriptedUdpPeer silent;
  const std::int32_t h = open("backend bridge\ndemote-after 1\ndemote-for 5000\nnode 1.7 " + udpAt(silent.port()) +
                              "\nnode 1.8 " + udpAt(live.port()) + "\n");
  ASSERT_GT(h, 0);
  EXPECT_EQ(readFrom(h, 1, 7).error, clk::error::timeout);
  EXPECT_EQ(rowOf({1, 7, 0}).state, ClkHealthState::demoted);
  EXPECT_EQ(rowOf({1, 7, 0}).demotedMsLeft, 5000);
  clock_.advance(std::chrono::milliseconds(2000));
  EXPECT_EQ(rowOf({1, 7, 0}).demotedMsLeft, 5000) << "nothing moves between calls";
  EXPECT_EQ(readFrom(h, 1, 8).received, 6);
  EXPECT_EQ(rowOf({1, 7, 0}).demotedMsLeft, 3000);
  clock_.advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(readFrom(h, 1, 8).received, 6);
  EXPECT_EQ(rowOf({1, 7, 0}).state, ClkHealthState::probing);
  EXPECT_EQ(rowOf({1, 7, 0}).demotedMsLeft, 0);
}

// The embedded simulator demotes nothing: a controller that answers too late
// times out on every request, as it would on the board; its row counts the
// misses in a row until an answer comes in time.
TEST_F(BridgeHealth, TheSimulatorShowsItsDestinationsAndDemotesNone) {
  const std::int32_t h = open("fault 1.7.0 delay 1500\n");
  ASSERT_GT(h, 0);
  for (int request = 1; request <= 5; ++request) {
    const Exchange x = readFrom(h, 1, 7);
    EXPECT_EQ(x.sent, 0) << "request " << request;
    EXPECT_EQ(x.error, clk::error::timeout) << "request " << request;
  }
  EXPECT_EQ(readFrom(h, 1, 8).received, 6);
  auto rows = readHealthRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(std::string(rows[0].via), "embedded simulator");
  EXPECT_EQ((std::vector<std::uint32_t>{rows[0].sent, rows[0].answered, rows[0].timedOut}),
            (std::vector<std::uint32_t>{6, 1, 5}));
  EXPECT_EQ(rows[1].state, ClkHealthState::ok);
  EXPECT_EQ(rows[1].missesInARow, 5u);
  EXPECT_EQ(rows[1].demotions, 0u);
  EXPECT_EQ(rows[2].missesInARow, 0u);
  EXPECT_EQ(readFrom(h, 1, 7, 2000).received, 6);
  EXPECT_EQ(readHealthRows()[1].missesInARow, 0u) << "an answer in time clears the count";
}

TEST(ClkHealthRows, FillOnlyWhatTheCallerHasRoomFor) {
  const testsupport::TempDir dir;
  const std::int32_t h = clktest::openUnder(dir, "backend sim\n");
  ASSERT_GT(h, 0);
  EXPECT_EQ(ClkReadEndpointDiagnostics(0, nullptr), -1);
  ClkEndpointDiagnostics tooSmall{};
  tooSmall.size = 2;
  EXPECT_EQ(ClkReadEndpointDiagnostics(0, &tooSmall), -1);
  // An older caller's smaller record: only its bytes are written.
  struct Older {
    std::uint32_t size;
    ClkHealthScope scope;
    char via[4];
    std::uint8_t guard[4];
  } older{};
  older.size = offsetof(Older, guard);
  std::memset(older.guard, 0xEE, sizeof older.guard);
  EXPECT_EQ(ClkReadEndpointDiagnostics(0, reinterpret_cast<ClkEndpointDiagnostics*>(&older)), 0);
  EXPECT_EQ(older.size, offsetof(Older, guard));
  EXPECT_EQ(older.scope, ClkHealthScope::endpoint);
  EXPECT_EQ(std::vector<std::uint8_t>(older.guard, older.guard + 4), (std::vector<std::uint8_t>(4, 0xEE)));
  ClkClose(h);
}

}  // namespace
