// The bridge over FINS/TCP against a server in the test that misbehaves on
// purpose: the node address exchange, a connection closed mid-request, a
// silent or refusing server, answers late or in single bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clk/api/clk_api.h"
#include "clk/api/clk_diagnostics.h"
#include "clk/api/clk_errors.h"
#include "clk/bridge_backend.h"
#include "clk/request_book.h"
#include "tests/support/fins_tcp_responder.h"
#include "tests/clk/link_sessions.h"
#include "tests/clk/scripted_peers.h"
#include "tests/support/test_support.h"

namespace {

class TcpBridge : public clktest::LinkSessions {
 protected:
  std::int32_t openTo(const testsupport::FinsTcpResponder& server, const std::string& more = "") {
    return open("backend bridge\nlocal 0.9\n" + more + "gateway tcp 127.0.0.1:" + std::to_string(server.port()) + "\n");
  }
  // Reads DM 5 of 1.7.0: the result, and the word that tells which request was answered.
  static std::int32_t readWord(std::int32_t h, std::uint16_t& word, std::int32_t timeout = 1000) {
    const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
    const std::uint8_t read[] = {1, 1, 0x82, 0, 5, 0, 0, 1};
    if (ClkSendMessage(h, &to, read, sizeof read) != 0) return -2;
    ClkMessageHeader from{};
    std::uint8_t reply[6] = {};
    const std::int32_t got = ClkReceiveMessage(h, &from, reply, 6, timeout);
    word = static_cast<std::uint16_t>(reply[4] << 8 | reply[5]);
    return got;
  }
  static ClkDiagnostics diagnostics() { return clktest::readDiagnostics(); }
};

TEST_F(TcpBridge, AsksForAnAutomaticNodeAndSendsFromTheOneItIsGiven) {
  testsupport::FinsTcpResponder server({.assignNode = 42});
  const std::int32_t h = openTo(server);
  ASSERT_GT(h, 0);
  for (int request = 1; request <= 2; ++request) {
    std::uint16_t word = 0;
    EXPECT_EQ(readWord(h, word), 6);
    EXPECT_EQ(word, server.valueOf(request));
  }
  const auto seen = server.seen();
  EXPECT_EQ(seen.connections, 1) << "one connection for every request";
  EXPECT_EQ(seen.askedNodes, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(seen.sourceNodes, (std::vector<std::uint8_t>{42, 42}));
}

TEST_F(TcpBridge, AsksForAFixedNodeWhenConfigured) {
  testsupport::FinsTcpResponder server({});
  const std::int32_t h = openTo(server, "tcp-node 12\n");
  ASSERT_GT(h, 0);
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), 6);
  EXPECT_EQ(server.seen().askedNodes, (std::vector<std::uint32_t>{12}));
  EXPECT_EQ(server.seen().sourceNodes, (std::vector<std::uint8_t>{12}));
}

TEST_F(TcpBridge, ConnectionClosedMidRequestFailsThatRequestAndTheNextReconnects) {
  testsupport::FinsTcpResponder server({.closeOn = {2}});
  const std::int32_t h = openTo(server);
  ASSERT_GT(h, 0);
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), 6);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(readWord(h, word, 5000), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::connectionLost);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4)) << "told at once, not at the timeout";
  EXPECT_EQ(readWord(h, word), 6);
  EXPECT_EQ(word, server.valueOf(3));
  EXPECT_EQ(server.seen().connections, 2);
  EXPECT_EQ(diagnostics().reconnects, 1u);
}

TEST_F(TcpBridge, ServerThatNeverAnswersTheHandshakeFailsWithinTheTimeout) {
  testsupport::FinsTcpResponder server({.silentHandshake = true});
  const std::int32_t h = openTo(server);
  ASSERT_GT(h, 0);
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word, 300), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::handshakeFailed);
  EXPECT_LE(diagnostics().receiveWaitedMs, 600);
  // The next request starts a new connection (and fails alike).
  EXPECT_EQ(readWord(h, word, 100), -1);
  EXPECT_EQ(server.seen().connections, 2);
}

TEST_F(TcpBridge, RefusedHandshakeReportsTheServersErrorCode) {
  testsupport::FinsTcpResponder server({.handshakeError = 0x21});
  const std::int32_t h = openTo(server, "tcp-node 12\n");
  ASSERT_GT(h, 0);
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), -1);
  EXPECT_EQ(ClkLastError(h), 1033);
  ASSERT_TRUE(clk::findClkError(1033));
  EXPECT_EQ(clk::findClkError(1033)->name, "tcp_node_already_connected");
}

// Nothing listens at the port: the connect is refused at once (at the send
// or at the receive, as the system tells it), and said so; nothing was sent,
// and no connection was made again, for none was ever up.
TEST_F(TcpBridge, NobodyListeningIsARefusedConnectAndNothingSent) {
  std::uint16_t unused = 0;
  {
    testsupport::FinsTcpResponder gone({});
    unused = gone.port();
  }
  const std::int32_t h = open("backend bridge\ngateway tcp 127.0.0.1:" + std::to_string(unused) + "\n");
  ASSERT_GT(h, 0);
  for (int request = 1; request <= 3; ++request) {
    std::uint16_t word = 0;
    const auto before = std::chrono::steady_clock::now();
    const std::int32_t got = readWord(h, word, 5000);
    EXPECT_TRUE(got == -1 || got == -2) << "request " << request;
    EXPECT_EQ(ClkLastError(h), clk::error::connectRefused) << "request " << request;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4)) << "told at once, not at the timeout";
  }
  const ClkDiagnostics d = diagnostics();
  EXPECT_EQ(d.connectsFailed, 3u);
  EXPECT_EQ(d.sent, 0u);
  EXPECT_EQ(d.reconnects, 0u);
  EXPECT_EQ(d.timedOut, 0u);
}

TEST_F(TcpBridge, AnswerInSingleBytesIsPutTogether) {
  testsupport::FinsTcpResponder server({.byteByByte = true});
  const std::int32_t h = openTo(server);
  ASSERT_GT(h, 0);
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), 6);
  EXPECT_EQ(word, server.valueOf(1));
}

TEST_F(TcpBridge, DiagnosticsNameTheTcpBridgeAndWhereTheSendWent) {
  testsupport::FinsTcpResponder server({});
  const std::int32_t h = openTo(server);
  ASSERT_GT(h, 0);
  EXPECT_EQ(std::string(diagnostics().backend).rfind("FINS/TCP bridge to 127.0.0.1:" + std::to_string(server.port()), 0),
            0u);
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), 6);
  EXPECT_EQ(std::string(diagnostics().sendVia), "tcp 127.0.0.1:" + std::to_string(server.port()));
}

// The same bridge against servers the test moves itself, on a clock it sets.
class ScriptedTcpBridge : public TcpBridge {
 protected:
  void SetUp() override { useSettableClock(); }
  // Reads of DM 5 of 1.7.0 and 1.8.0 go to a server each.
  std::int32_t openTo(const clktest::ScriptedTcpServer& a, const clktest::ScriptedTcpServer& b,
                      const std::string& more = "") {
    return open("backend bridge\nlocal 0.9\n" + more + "node 1.7 tcp 127.0.0.1:" + std::to_string(a.port()) +
                "\nnode 1.8 tcp 127.0.0.1:" + std::to_string(b.port()) + "\n");
  }
  static std::int32_t sendRead(std::int32_t h, std::uint8_t node) {
    const ClkMessageHeader to{clkSendFlags, 1, node, 0, clkKindFins};
    const std::uint8_t read[] = {1, 1, 0x82, 0, 5, 0, 0, 1};
    return ClkSendMessage(h, &to, read, sizeof read);
  }
  static std::int32_t receiveWord(std::int32_t h, std::uint16_t& word, std::int32_t timeout = 1000) {
    ClkMessageHeader from{};
    std::uint8_t reply[6] = {};
    const std::int32_t got = ClkReceiveMessage(h, &from, reply, 6, timeout);
    word = static_cast<std::uint16_t>(reply[4] << 8 | reply[5]);
    return got;
  }
  // Whenever the session waits, the server moves: each request it received
  // joins requests_ and is handed to onRequest.
  void serve(clktest::ScriptedTcpServer& server, std::function<void(const clktest::Request&)> onRequest) {
    clock_.onIdle = [this, &server, onRequest] {
      const bool moved = server.step();
      for (const auto& r : server.take()) {
        requests_.push_back(r);
        onRequest(r);
      }
      return moved;
    };
  }
  std::vector<clktest::Request> requests_;
};

TEST_F(ScriptedTcpBridge, LateAnswerIsDroppedAndTheNextRequestGetsItsOwn) {
  clktest::ScriptedTcpServer server;
  const std::int32_t h = openTo(server, server);
  ASSERT_GT(h, 0);
  std::vector<clktest::Request> requests;
  clock_.onIdle = [&] {
    const bool moved = server.step();
    for (const auto& r : server.take()) requests.push_back(r);
    return moved;
  };
  std::uint16_t word = 0;
  ASSERT_EQ(sendRead(h, 7), 0);
  EXPECT_EQ(receiveWord(h, word, 200), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::timeout);
  ASSERT_EQ(requests.size(), 1u);
  clock_.onIdle = [&] {
    const bool moved = server.step();
    for (const auto& r : server.take()) {
      server.answer(requests[0], 0xDEAD);  // the first request's answer comes now, just before the second's
      server.answer(r, 0x1234);
    }
    return moved;
  };
  ASSERT_EQ(sendRead(h, 7), 0);
  EXPECT_EQ(receiveWord(h, word), 6);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(diagnostics().lateDropped, 1u);
}

// A connection's frames die with it. The server answers every SID on the
// first connection with a wrong value, then closes it or sends a frame the
// link refuses; the next request goes over a new connection, and only the
// answer that came over that one is handed over, although the old frames were
// read before it was even sent.
struct DeadConnection {
  const char* name;
  clktest::Bytes last;  // what the server writes last on the first connection; empty: it closes
};

void PrintTo(const DeadConnection& c, std::ostream* os) { *os << c.name; }

class TcpDeadConnections : public ScriptedTcpBridge, public ::testing::WithParamInterface<DeadConnection> {};

TEST_P(TcpDeadConnections, FramesOfADeadConnectionNeverAnswerARequestOfTheNext) {
  clktest::ScriptedTcpServer server;
  const std::int32_t h = openTo(server, server);
  ASSERT_GT(h, 0);
  std::vector<clktest::Request> requests;
  clock_.onIdle = [&] {
    const bool moved = server.step();
    for (const auto& r : server.take()) requests.push_back(r);
    return moved;
  };
  std::uint16_t word = 0;
  ASSERT_EQ(sendRead(h, 7), 0);
  ASSERT_EQ(receiveWord(h, word, 100), -1);
  ASSERT_EQ(requests.size(), 1u);
  clktest::Request forged = requests[0];
  for (int sid = 0; sid < 256; ++sid) {
    forged.header.sid = static_cast<std::uint8_t>(sid);
    server.answer(forged, 0xDEAD);
  }
  if (GetParam().last.empty()) {
    server.close(0);
  } else {
    server.sendRaw(0, GetParam().last);
  }
  clock_.onIdle = [&] {
    const bool moved = server.step();
    for (const auto& r : server.take()) server.answer(r, 0x1234);
    return moved;
  };
  ASSERT_EQ(sendRead(h, 7), 0);
  EXPECT_EQ(receiveWord(h, word), 6);
  EXPECT_EQ(word, 0x1234) << "a frame of the dead connection was taken";
  EXPECT_EQ(server.connections(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TcpDeadConnections,
    ::testing::Values(DeadConnection{"Closed", {}},
                      DeadConnection{"BadFrame", {'F', 'I', 'N', 'S', 0, 0, 0, 2, 0, 0, 0, 2}},
                      DeadConnection{"ErrorCode", {'F', 'I', 'N', 'S', 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 1}}),
    [](const auto& p) { return std::string(p.param.name); });

// The server writes an answer for every SID on a connection in use before the
// next request is even sent: none of them is taken for that request.
TEST_F(ScriptedTcpBridge, AFrameThatCameBeforeTheRequestWasSentIsNeverItsAnswer) {
  clktest::ScriptedTcpServer server;
  const std::int32_t h = openTo(server, server);
  ASSERT_GT(h, 0);
  std::vector<clktest::Request> requests;
  clock_.onIdle = [&] {
    const bool moved = server.step();
    for (const auto& r : server.take()) {
      requests.push_back(r);
      server.answer(r, requests.size() == 1 ? 0x1111 : 0x2222);
    }
    return moved;
  };
  std::uint16_t word = 0;
  ASSERT_EQ(sendRead(h, 7), 0);
  ASSERT_EQ(receiveWord(h, word), 6);
  ASSERT_EQ(word, 0x1111);
  clktest::Request forged = requests[0];
  for (int sid = 0; sid < 256; ++sid) {
    forged.header.sid = static_cast<std::uint8_t>(sid);
    server.answer(forged, 0xDEAD);
  }
  ASSERT_EQ(sendRead(h, 7), 0);
  EXPECT_EQ(receiveWord(h, word), 6);
  EXPECT_EQ(word, 0x2222) << "a frame that came before the request was taken for its answer";
  EXPECT_EQ(server.connections(), 1u);
}

// The server sends answers for every SID right behind its node address reply,
// before any request of ours has reached it: the first request, held back
// until the exchange ended, takes none of them.
TEST_F(ScriptedTcpBridge, FramesSentBeforeTheExchangeEndedAnswerNoRequest) {
  clktest::ScriptedTcpServer server;
  const std::int32_t h = openTo(server, server);
  ASSERT_GT(h, 0);
  bool forged = false;
  clock_.onIdle = [&] {
    const bool moved = server.step();
    if (server.connections() == 1 && !forged) {
      clktest::Request early{fins::FinsHeader{0x80, 0, 2, 1, 7, 0, 0, 42, 0, 0}, {1, 1, 0x82, 0, 5, 0, 0, 1}, {}, 0};
      for (int sid = 0; sid < 256; ++sid) {
        early.header.sid = static_cast<std::uint8_t>(sid);
        server.answer(early, 0xDEAD);
      }
      forged = true;
    }
    for (const auto& r : server.take()) server.answer(r, 0x1234);
    return moved;
  };
  std::uint16_t word = 0;
  ASSERT_EQ(sendRead(h, 7), 0);
  EXPECT_EQ(receiveWord(h, word), 6);
  EXPECT_EQ(word, 0x1234) << "a frame sent before our request was taken for its answer";
}

// Two connections close while a request is in flight on each: each request
// fails with connection_lost at once, the second as well as the first.
TEST_F(ScriptedTcpBridge, TwoConnectionsDroppingAtOnceFailEachRequestWithConnectionLost) {
  clktest::ScriptedTcpServer a, b;
  const std::int32_t h = openTo(a, b);
  ASSERT_GT(h, 0);
  std::size_t seen = 0;
  clock_.onIdle = [&] {
    bool moved = a.step();
    moved = b.step() || moved;
    seen += a.take().size() + b.take().size();
    if (seen == 2) {
      a.close(0);
      b.close(0);
      seen = 0;
      return true;
    }
    return moved;
  };
  ASSERT_EQ(sendRead(h, 7), 0);
  ASSERT_EQ(sendRead(h, 8), 0);
  std::uint16_t word = 0;
  for (int request = 1; request <= 2; ++request) {
    EXPECT_EQ(receiveWord(h, word, 5000), -1) << "request " << request;
    EXPECT_EQ(ClkLastError(h), clk::error::connectionLost) << "request " << request;
    EXPECT_EQ(diagnostics().receiveWaitedMs, 0) << "request " << request << " waited";
  }
}

// A gateway routes answers by our FINS node, which a new connection keeps:
// the answer to a request of a connection that closed may come over the next
// one, right before the answer to the request sent there. It is dropped as
// late, and the second request gets its own.
TEST_F(ScriptedTcpBridge, ALateAnswerRoutedOntoTheNextConnectionIsNeverTakenForItsRequest) {
  clktest::ScriptedTcpServer server;
  const std::int32_t h = openTo(server, server);
  ASSERT_GT(h, 0);
  serve(server, [&](const clktest::Request& r) {
    if (requests_.size() == 1) {
      server.close(r.connection);  // with the first request in flight
      return;
    }
    clktest::Request late = requests_[0];
    late.connection = r.connection;
    server.answer(late, 0xDEAD);
    server.answer(r, 0x1234);
  });
  std::uint16_t word = 0;
  ASSERT_EQ(sendRead(h, 7), 0);
  ASSERT_EQ(receiveWord(h, word), -1);
  ASSERT_EQ(ClkLastError(h), clk::error::connectionLost);
  ASSERT_EQ(sendRead(h, 7), 0);
  EXPECT_EQ(receiveWord(h, word), 6);
  EXPECT_EQ(word, 0x1234) << "the first request's answer was taken for the second's";
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[1].connection, 1u);
  EXPECT_NE(requests_[1].header.sid, requests_[0].header.sid) << "a SID given up was taken again on the next connection";
  EXPECT_EQ(diagnostics().lateDropped, 1u);
  EXPECT_EQ(diagnostics().reconnects, 1u);
}

// Every SID of the endpoint was given up within the quarantine: a new
// connection would bring their late answers as well, so the sends fail at
// once, even after the server closed the connection; once the quarantine has
// passed, they go out again.
TEST_F(ScriptedTcpBridge, WithEverySidOfAnEndpointGivenUpItsSendsFailUntilOneIsFree) {
  clktest::ScriptedTcpServer server;
  // Demotion off: every one of the unanswered requests goes out.
  const std::int32_t h = openTo(server, server, "demote-after 0\n");
  ASSERT_GT(h, 0);
  bool answering = false;
  serve(server, [&](const clktest::Request& r) {
    if (answering) server.answer(r, 0x1234);
  });
  std::uint16_t word = 0;
  for (int request = 0; request < 256; ++request) {
    ASSERT_EQ(sendRead(h, 7), 0);
    ASSERT_EQ(receiveWord(h, word, 10), -1);
  }
  ASSERT_EQ(requests_.size(), 256u);
  EXPECT_EQ(sendRead(h, 7), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::noSidLeft);
  server.close(0);
  server.step();
  EXPECT_EQ(sendRead(h, 7), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::noSidLeft);
  EXPECT_EQ(server.connections(), 1u) << "a new connection was made for a send that cannot go";
  clock_.advance(clk::RequestBook::quarantine);
  answering = true;
  ASSERT_EQ(sendRead(h, 7), 0);
  EXPECT_EQ(receiveWord(h, word), 6);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(requests_.back().connection, 1u);
}

// A server whose FINS/TCP service never completes a connection: the requests
// never go out. None is counted sent or timed out, no connection is counted as
// made again, and each attempt counts as a connection that could not be made.
// Their SIDs never reached the wire, so they are free again at once: however
// many such requests, none fails for want of a SID.
TEST_F(ScriptedTcpBridge, AServerThatNeverCompletesAConnectionShowsConnectsFailedAndNothingSent) {
  clktest::ScriptedTcpServer server;  // never moved: it neither accepts nor answers the node address request
  const std::int32_t h = openTo(server, server, "demote-after 0\n");
  ASSERT_GT(h, 0);
  constexpr std::uint32_t requests = 300;
  std::uint16_t word = 0;
  for (std::uint32_t request = 1; request <= requests; ++request) {
    ASSERT_EQ(sendRead(h, 7), 0) << "request " << request << ": error " << ClkLastError(h);
    EXPECT_EQ(receiveWord(h, word, 10), -1);
    // Past the listener's backlog the connect itself is not answered.
    const std::int32_t error = ClkLastError(h);
    EXPECT_TRUE(error == clk::error::handshakeFailed || error == clk::error::connectFailed)
        << "request " << request << ": error " << error;
  }
  const ClkDiagnostics d = diagnostics();
  EXPECT_EQ(d.sent, 0u);
  EXPECT_EQ(d.timedOut, 0u);
  EXPECT_EQ(d.reconnects, 0u);
  EXPECT_EQ(d.connectsFailed, requests);
  const auto rows = clktest::readHealthRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].connectsFailed, requests);
  EXPECT_EQ(rows[0].sent, 0u);
}

// A server that closes each connection after its first answer, with the
// bridge's next request already on its way: thousands of connections come and
// go, each leaving a request given up, and the bridge keeps one round of SIDs
// for the endpoint, not one for each connection gone.
TEST(BridgeReconnectChurn, ThousandsOfReconnectsKeepOneRoundOfSidsForTheEndpoint) {
  clktest::ScriptedTcpServer server;
  clk::SettableClock clock;
  auto counters = std::make_shared<clk::Counters>();
  const clk::ConfigResult parsed = clk::parseClkConfig(
      "backend bridge\nlocal 0.9\ndemote-after 0\ngateway tcp 127.0.0.1:" + std::to_string(server.port()) + "\n",
      "clk_lib.conf");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  clk::BridgeBackend bridge(parsed.config, counters, clock);
  std::string why;
  ASSERT_TRUE(bridge.open(why)) << why;
  std::size_t seen = 0;
  clock.onIdle = [&] {
    const bool moved = server.step();
    for (const auto& r : server.take()) {
      if (seen++ % 2 == 0) {
        server.answer(r, 0x1234);
      } else {
        server.close(r.connection);
      }
    }
    return moved;
  };
  const auto exchange = [&] {
    const std::uint8_t read[] = {1, 1, 0x82, 0, 5, 0, 0, 1};
    std::int32_t error = 0;
    std::string via;
    if (bridge.send(clk::Destination{1, 7, 0}, read, error, via) != 0) return -2;
    ClkMessageHeader from{};
    std::uint8_t reply[6] = {};
    return bridge.receive(from, reply, clock.now() + std::chrono::milliseconds(1000), error);
  };
  constexpr std::uint32_t connections = 2000;
  std::size_t mostRounds = 0;
  for (std::uint32_t c = 0; c < connections; ++c) {
    ASSERT_EQ(exchange(), 6) << "connection " << c;
    ASSERT_EQ(exchange(), -1) << "connection " << c;
    mostRounds = std::max(mostRounds, bridge.sidRoundsKept());
    clock.advance(std::chrono::milliseconds(200));  // 150 requests given up within any quarantine
  }
  EXPECT_EQ(mostRounds, 1u);
  EXPECT_EQ(counters->reconnects, connections - 1);
  EXPECT_EQ(counters->sent, 2 * connections);
  EXPECT_EQ(counters->answered, connections);
  EXPECT_EQ(counters->connectsFailed, 0u);
}

}  // namespace
