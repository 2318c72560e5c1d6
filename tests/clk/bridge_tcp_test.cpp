// The bridge over FINS/TCP against a server in the test that misbehaves on
// purpose: the node address exchange, a connection closed mid-request, a
// silent or refusing server, answers late or in single bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "interface/clk_api.h"
#include "interface/clk_diagnostics.h"
#include "interface/clk_errors.h"
#include "tests/clk/fins_tcp_responder.h"
#include "tests/clk/link_sessions.h"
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

TEST_F(TcpBridge, NobodyListeningIsAFailedConnect) {
  std::uint16_t unused = 0;
  {
    testsupport::FinsTcpResponder gone({});
    unused = gone.port();
  }
  const std::int32_t h = open("backend bridge\ngateway tcp 127.0.0.1:" + std::to_string(unused) + "\n");
  ASSERT_GT(h, 0);
  std::uint16_t word = 0;
  const std::int32_t got = readWord(h, word);
  EXPECT_TRUE(got == -1 || got == -2);
  EXPECT_EQ(ClkLastError(h), clk::error::connectFailed);
}

TEST_F(TcpBridge, AnswerInSingleBytesIsPutTogether) {
  testsupport::FinsTcpResponder server({.byteByByte = true});
  const std::int32_t h = openTo(server);
  ASSERT_GT(h, 0);
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), 6);
  EXPECT_EQ(word, server.valueOf(1));
}

TEST_F(TcpBridge, LateAnswerIsDroppedAndTheNextRequestGetsItsOwn) {
  testsupport::FinsTcpResponder server({.delayMs = {{1, 400}}});
  const std::int32_t h = openTo(server);
  ASSERT_GT(h, 0);
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word, 200), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::timeout);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(readWord(h, word), 6);
  EXPECT_EQ(word, server.valueOf(2));
  EXPECT_EQ(diagnostics().lateDropped, 1u);
}

TEST_F(TcpBridge, DiagnosticsNameTheTcpBridge) {
  testsupport::FinsTcpResponder server({});
  ASSERT_GT(openTo(server), 0);
  EXPECT_EQ(std::string(diagnostics().backend).rfind("FINS/TCP bridge to 127.0.0.1:" + std::to_string(server.port()), 0),
            0u);
}

}  // namespace
