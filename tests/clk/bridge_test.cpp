// The stand-in's FINS/UDP bridge on loopback: against finsim, and against a
// fake peer that answers with strays first.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "clk/api/clk_api.h"
#include "clk/api/clk_diagnostics.h"
#include "clk/api/clk_errors.h"
#include "fins/fins_header.h"
#include "platform/udp_socket.h"
#include "tests/support/fins_responder.h"
#include "tests/clk/link_sessions.h"
#include "tests/clk/scripted_peers.h"
#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using clktest::readDiagnostics;

class Bridge : public clktest::LinkSessions {
 protected:
  static std::int32_t send(std::int32_t handle, const Bytes& body) {
    const ClkMessageHeader header{clkSendFlags, 1, 7, 0, clkKindFins};
    return ClkSendMessage(handle, &header, body.data(), static_cast<std::int32_t>(body.size()));
  }
  static Bytes receive(std::int32_t handle, std::int32_t length, ClkMessageHeader& header, std::int32_t& result,
                       std::int32_t timeout = 2000) {
    Bytes got(static_cast<std::size_t>(length));
    result = ClkReceiveMessage(handle, &header, got.data(), length, timeout);
    if (result >= 0 && result < length) got.resize(static_cast<std::size_t>(result));
    return got;
  }
};

TEST_F(Bridge, WritesAndReadsBackThroughFinsim) {
  testsupport::FinsimProcess finsim(testsupport::builtFinsim());
  ASSERT_NE(finsim.port(), 0);
  const std::int32_t h = open("backend bridge\nlocal 0.9\ngateway 127.0.0.1:" + std::to_string(finsim.port()) + "\n");
  ASSERT_GT(h, 0);
  ClkMessageHeader header{};
  std::int32_t result = 0;
  ASSERT_EQ(send(h, {1, 2, 0x82, 0, 5, 0, 0, 1, 0x12, 0x34}), 0);
  EXPECT_EQ(receive(h, 4, header, result), (Bytes{1, 2, 0, 0}));
  ASSERT_EQ(send(h, {1, 1, 0x82, 0, 5, 0, 0, 1}), 0);
  EXPECT_EQ(receive(h, 6, header, result), (Bytes{1, 1, 0, 0, 0x12, 0x34}));
  EXPECT_EQ(header.network, 1);
  EXPECT_EQ(header.node, 7);
  EXPECT_EQ(header.unit, 0);
  EXPECT_EQ(header.kind, 1);
}

// A route to node 0 ("this node"): finsim's unit answers from its own node
// 17, and the answer is the request's; an answer from another node than the
// one asked is still dropped.
TEST_F(Bridge, AnswerToThisNodeIsTakenFromTheUnitsOwnNodeAnotherNodesIsNot) {
  testsupport::FinsimProcess finsim(testsupport::builtFinsim(), {"--fault=own-node=17", "--fault=other-node@1.7"});
  ASSERT_NE(finsim.port(), 0);
  const std::int32_t h = open("backend bridge\nlocal 0.9\ngateway 127.0.0.1:" + std::to_string(finsim.port()) + "\n");
  ASSERT_GT(h, 0);
  const Bytes write{1, 2, 0x82, 0, 5, 0, 0, 1, 0x12, 0x34};
  const Bytes read{1, 1, 0x82, 0, 5, 0, 0, 1};
  const ClkMessageHeader thisNode{clkSendFlags, 0, 0, 0, clkKindFins};
  ClkMessageHeader header{};
  std::int32_t result = 0;
  ASSERT_EQ(ClkSendMessage(h, &thisNode, write.data(), static_cast<std::int32_t>(write.size())), 0);
  EXPECT_EQ(receive(h, 4, header, result), (Bytes{1, 2, 0, 0}));
  ASSERT_EQ(ClkSendMessage(h, &thisNode, read.data(), static_cast<std::int32_t>(read.size())), 0);
  EXPECT_EQ(receive(h, 6, header, result), (Bytes{1, 1, 0, 0, 0x12, 0x34}));
  EXPECT_EQ((std::vector<int>{header.network, header.node, header.unit}), (std::vector<int>{0, 0, 0}))
      << "handed over as from the node the request went to";

  ASSERT_EQ(send(h, read), 0);
  receive(h, 6, header, result, 300);
  EXPECT_EQ(result, -1);
  const ClkDiagnostics d = readDiagnostics();
  EXPECT_EQ(d.droppedReason, ClkDropReason::otherSource);
  EXPECT_EQ((std::vector<int>{d.droppedNetwork, d.droppedNode, d.droppedUnit}), (std::vector<int>{1, 8, 0}));
}

TEST_F(Bridge, FinsimSurvivesMalformedDatagramsAndAnswersAfterwards) {
  testsupport::FinsimProcess finsim(testsupport::builtFinsim());
  ASSERT_NE(finsim.port(), 0);
  platform::UdpSocket client;
  std::string why;
  ASSERT_TRUE(client.bind("127.0.0.1", 0, why)) << why;
  const platform::Ipv4Endpoint server{0x7F000001, finsim.port()};
  const std::vector<Bytes> malformed{
      {},
      {0x80, 0x00},
      {0x80, 0, 2, 0, 1, 0, 0, 9, 0},                 // one byte short of a header
      {0xC0, 0, 2, 0, 1, 0, 0, 9, 0, 1, 1, 1, 0, 0},  // a response, not a command
      Bytes(100, 0xFF),
      Bytes(5000, 0x80),                              // larger than any FINS frame
  };
  for (const Bytes& d : malformed) client.sendTo(server, d.data(), d.size());
  const Bytes truncatedCommand{0x80, 0, 2, 0, 1, 0, 0, 9, 0, 7, 0x01, 0x01, 0x82};
  client.sendTo(server, truncatedCommand.data(), truncatedCommand.size());
  const Bytes good{0x80, 0, 2, 0, 1, 0, 0, 9, 0, 8, 0x01, 0x01, 0x82, 0, 0, 0, 0, 1};
  client.sendTo(server, good.data(), good.size());

  std::vector<Bytes> answers;
  for (int k = 0; k < 4; ++k) {
    std::uint8_t buffer[256];
    platform::Ipv4Endpoint from;
    const long got = client.receiveFrom(buffer, sizeof buffer, 500, from);
    if (got < 0) break;
    answers.emplace_back(buffer, buffer + got);
  }
  ASSERT_EQ(answers.size(), 2u) << "only the two commands with a whole header are answered";
  EXPECT_EQ(answers[0], (Bytes{0xC0, 0, 2, 0, 9, 0, 0, 1, 0, 7, 0x01, 0x01, 0x10, 0x02}));
  EXPECT_EQ(answers[1], (Bytes{0xC0, 0, 2, 0, 9, 0, 0, 1, 0, 8, 0x01, 0x01, 0, 0, 0, 0}));
}

TEST_F(Bridge, TakesOnlyTheResponseThatMatchesSidAndSource) {
  platform::UdpSocket peer;
  std::string why;
  ASSERT_TRUE(peer.bind("127.0.0.1", 0, why)) << why;
  const std::int32_t h = open("backend bridge\nlocal 3.4\nnode 1.7 127.0.0.1:" + std::to_string(peer.localPort()) + "\n");
  ASSERT_GT(h, 0);
  ASSERT_EQ(send(h, {1, 1, 0x82, 0, 0, 0, 0, 1}), 0);

  std::uint8_t request[64];
  platform::Ipv4Endpoint bridge;
  const long got = peer.receiveFrom(request, sizeof request, 2000, bridge);
  ASSERT_EQ(got, 18);
  std::span<const std::uint8_t> text;
  const auto header = fins::decodeFinsFrame(std::span<const std::uint8_t>(request, 18), text);
  ASSERT_TRUE(header);
  EXPECT_EQ(*header, (fins::FinsHeader{0x80, 0, 2, 1, 7, 0, 3, 4, 0, header->sid}));
  EXPECT_EQ(Bytes(text.begin(), text.end()), (Bytes{1, 1, 0x82, 0, 0, 0, 0, 1}));

  const fins::FinsHeader reply = fins::responseHeaderFor(*header);
  fins::FinsHeader wrongSid = reply, wrongSource = reply, notAResponse = reply;
  wrongSid.sid = static_cast<std::uint8_t>(reply.sid + 1);
  wrongSource.sa1 = 8;
  notAResponse.icf = 0x80;
  // Datagrams that are no FINS message at all come first; the bridge drops them too.
  const Bytes truncated{0xC0, 0x00, 0x02}, garbage(5000, 0xC3);
  peer.sendTo(bridge, truncated.data(), truncated.size());
  peer.sendTo(bridge, garbage.data(), garbage.size());
  for (const auto& [h2, first] : std::vector<std::pair<fins::FinsHeader, std::uint8_t>>{
           {wrongSid, 0xA1}, {wrongSource, 0xA2}, {notAResponse, 0xA3}, {reply, 0x00}, {reply, 0xA4}}) {
    const Bytes body{1, 1, 0, 0, first, 0x42};
    const auto datagram = fins::encodeFinsFrame(h2, body);
    peer.sendTo(bridge, datagram.data(), datagram.size());
  }
  ClkMessageHeader from{};
  std::int32_t result = 0;
  EXPECT_EQ(receive(h, 6, from, result), (Bytes{1, 1, 0, 0, 0x00, 0x42}));
  // The duplicate of the same response is late: nothing is outstanding any more.
  receive(h, 6, from, result, 100);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ClkLastError(h), clk::error::timeout);
  const ClkDiagnostics d = readDiagnostics();
  EXPECT_EQ(d.straysDropped, 5u);
  EXPECT_EQ(d.lateDropped, 1u);
}

TEST_F(Bridge, DestinationWithoutARouteHasNoRoute) {
  const std::int32_t h = open("backend bridge\nnode 1.8 127.0.0.1:9\n");
  ASSERT_GT(h, 0);
  EXPECT_EQ(send(h, {1, 1}), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::noRoute);
}

TEST_F(Bridge, WithoutAnyRouteItDoesNotOpen) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(open("backend bridge\nlocal 0.9\n"), CLK_ERROR);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("'backend bridge' needs a route"), std::string::npos);
}

// Reads DM 5 of 1.7.0; the responder's word tells which datagram was answered.
std::int32_t readWord(std::int32_t h, std::uint16_t& word) {
  const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
  const Bytes read{1, 1, 0x82, 0, 5, 0, 0, 1};
  if (ClkSendMessage(h, &to, read.data(), static_cast<std::int32_t>(read.size())) != 0) return -2;
  ClkMessageHeader from{};
  std::uint8_t reply[6] = {};
  const std::int32_t got = ClkReceiveMessage(h, &from, reply, 6, 300);
  word = static_cast<std::uint16_t>(reply[4] << 8 | reply[5]);
  return got;
}

// The right SID and source, sent from an address the request did not go to.
TEST_F(Bridge, AnswersOnlyFromTheEndpointTheRequestWentTo) {
  platform::UdpSocket peer, impostor;
  std::string why;
  ASSERT_TRUE(peer.bind("127.0.0.1", 0, why)) << why;
  ASSERT_TRUE(impostor.bind("127.0.0.1", 0, why)) << why;
  const std::int32_t h = open("backend bridge\ngateway 127.0.0.1:" + std::to_string(peer.localPort()) + "\n");
  ASSERT_GT(h, 0);
  ASSERT_EQ(send(h, {1, 1, 0x82, 0, 0, 0, 0, 1}), 0);
  std::uint8_t request[64];
  platform::Ipv4Endpoint bridge;
  const long got = peer.receiveFrom(request, sizeof request, 2000, bridge);
  ASSERT_EQ(got, 18);
  std::span<const std::uint8_t> text;
  const auto header = fins::decodeFinsFrame(std::span<const std::uint8_t>(request, 18), text);
  ASSERT_TRUE(header);
  const auto forged = fins::encodeFinsFrame(fins::responseHeaderFor(*header), Bytes{1, 1, 0, 0, 0x66, 0x66});
  impostor.sendTo(bridge, forged.data(), forged.size());
  const auto real = fins::encodeFinsFrame(fins::responseHeaderFor(*header), Bytes{1, 1, 0, 0, 0x12, 0x34});
  peer.sendTo(bridge, real.data(), real.size());
  ClkMessageHeader from{};
  std::int32_t result = 0;
  EXPECT_EQ(receive(h, 6, from, result), (Bytes{1, 1, 0, 0, 0x12, 0x34}));
  EXPECT_EQ(readDiagnostics().straysDropped, 1u);
}

// Nothing listens at the port of 1.7.0: the system's port unreachable fails
// that request at once instead of after its timeout, and only that one; a
// request to another endpoint, out at the same time from the same socket, gets
// its answer.
TEST_F(Bridge, ADatagramToAClosedPortFailsItsRequestAtOnceAndNoOther) {
  testsupport::FinsResponder live({});
  std::uint16_t closed = 0;
  {
    platform::UdpSocket gone;
    std::string why;
    ASSERT_TRUE(gone.bind("127.0.0.1", 0, why)) << why;
    closed = gone.localPort();
  }
  const std::int32_t h = open("backend bridge\nlocal 0.9\nnode 1.7 127.0.0.1:" + std::to_string(closed) +
                              "\nnode 1.8 127.0.0.1:" + std::to_string(live.port()) + "\n");
  ASSERT_GT(h, 0);
  const std::uint8_t read[] = {1, 1, 0x82, 0, 5, 0, 0, 1};
  const ClkMessageHeader toLive{clkSendFlags, 1, 8, 0, clkKindFins}, toClosed{clkSendFlags, 1, 7, 0, clkKindFins};
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(ClkSendMessage(h, &toLive, read, sizeof read), 0);
  ASSERT_EQ(ClkSendMessage(h, &toClosed, read, sizeof read), 0);
  int failed = 0, answered = 0;
  for (int receive = 0; receive < 2; ++receive) {
    ClkMessageHeader from{};
    std::uint8_t reply[6] = {};
    const std::int32_t got = ClkReceiveMessage(h, &from, reply, 6, 5000);
    if (got == -1) {
      ++failed;
      EXPECT_EQ(ClkLastError(h), clk::error::portUnreachable);
    } else {
      ++answered;
      EXPECT_EQ(got, 6);
      EXPECT_EQ(from.node, 8);
      EXPECT_EQ(reply[4] << 8 | reply[5], live.valueOf(1));
    }
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(answered, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4)) << "told at once, not at the timeout";
  // And again, with nothing else out.
  ASSERT_EQ(ClkSendMessage(h, &toClosed, read, sizeof read), 0);
  ClkMessageHeader from{};
  std::uint8_t reply[6] = {};
  EXPECT_EQ(ClkReceiveMessage(h, &from, reply, 6, 5000), -1);
  EXPECT_EQ(ClkLastError(h), clk::error::portUnreachable);
  EXPECT_LT(readDiagnostics().receiveWaitedMs, 4000);
}

TEST_F(Bridge, DiagnosticsNameTheBridgeAndWhereItSends) {
  const std::int32_t h = open("backend bridge\ngateway 127.0.0.1:9700\nnode 1.8 127.0.0.1:9701\n");
  ASSERT_GT(h, 0);
  EXPECT_EQ(std::string(readDiagnostics().backend),
            "FINS/UDP bridge to 127.0.0.1:9700 and 1 more route(s) (" + dir_.file("clk_lib.conf") + ")");
}

// node before network before gateway; the FINS header's destination comes
// from the address table, its source from local.
TEST_F(Bridge, TheMostSpecificRouteWins) {
  testsupport::FinsResponder gateway({}), network({}), node({});
  const std::int32_t h = open("backend bridge\nlocal 3.9\ngateway 127.0.0.1:" + std::to_string(gateway.port()) +
                              "\nnetwork 2 via 127.0.0.1:" + std::to_string(network.port()) +
                              "\nnode 2.5 udp 127.0.0.1:" + std::to_string(node.port()) + "\n");
  ASSERT_GT(h, 0);
  const Bytes read{1, 1, 0x82, 0, 5, 0, 0, 1};
  for (const ClkMessageHeader& to : {ClkMessageHeader{clkSendFlags, 1, 1, 0, 1}, ClkMessageHeader{clkSendFlags, 2, 3, 0, 1},
                                     ClkMessageHeader{clkSendFlags, 2, 5, 4, 1}}) {
    ASSERT_EQ(ClkSendMessage(h, &to, read.data(), static_cast<std::int32_t>(read.size())), 0);
    ClkMessageHeader from{};
    std::uint8_t reply[6];
    EXPECT_EQ(ClkReceiveMessage(h, &from, reply, 6, 1000), 6);
    EXPECT_EQ(from.network, to.network);
    EXPECT_EQ(from.node, to.node);
    EXPECT_EQ(from.unit, to.unit);
  }
  const auto atGateway = gateway.requests(), atNetwork = network.requests(), atNode = node.requests();
  ASSERT_EQ(atGateway.size(), 1u);
  ASSERT_EQ(atNetwork.size(), 1u);
  ASSERT_EQ(atNode.size(), 1u);
  EXPECT_EQ((std::vector<int>{atGateway[0].dna, atGateway[0].da1, atGateway[0].da2}), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ((std::vector<int>{atNetwork[0].dna, atNetwork[0].da1, atNetwork[0].da2}), (std::vector<int>{2, 3, 0}));
  EXPECT_EQ((std::vector<int>{atNode[0].dna, atNode[0].da1, atNode[0].da2}), (std::vector<int>{2, 5, 4}));
  EXPECT_EQ((std::vector<int>{atNode[0].sna, atNode[0].sa1}), (std::vector<int>{3, 9}));
}

// The same bridge against a peer the test moves itself, on a clock it sets.
class ScriptedBridge : public Bridge {
 protected:
  void SetUp() override { useSettableClock(); }
  std::int32_t openTo(const clktest::ScriptedUdpPeer& peer, const std::string& more = "") {
    return open("backend bridge\n" + more + "gateway 127.0.0.1:" + std::to_string(peer.port()) + "\n");
  }
  // The requests the peer got, as they come while the bridge waits.
  void collect(clktest::ScriptedUdpPeer& peer, std::vector<clktest::Request>& into) {
    clock_.onIdle = [&] {
      const auto got = peer.take();
      into.insert(into.end(), got.begin(), got.end());
      return !got.empty();
    };
  }
};

// The second request is answered only after its receive gave up, when the
// third has been sent: that one still gets its own answer, as do all after it.
TEST_F(ScriptedBridge, LateAnswerIsDroppedAndNeverShiftsTheAnswersAfterIt) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer);
  ASSERT_GT(h, 0);
  std::vector<clktest::Request> requests;
  clock_.onIdle = [&] {
    const auto got = peer.take();
    for (const auto& r : got) {
      requests.push_back(r);
      if (requests.size() == 3) peer.answer(requests[1], 2);
      if (requests.size() != 2) peer.answer(r, static_cast<std::uint16_t>(requests.size()));
    }
    return !got.empty();
  };
  for (int request = 1; request <= 5; ++request) {
    std::uint16_t word = 0;
    const std::int32_t got = readWord(h, word);
    if (request == 2) {
      EXPECT_EQ(got, -1);
      EXPECT_EQ(ClkLastError(h), clk::error::timeout);
    } else {
      EXPECT_EQ(got, 6) << "request " << request;
      EXPECT_EQ(word, request) << "request " << request << " shows another request's answer";
    }
  }
  const ClkDiagnostics d = readDiagnostics();
  EXPECT_EQ(d.sent, 5u);
  EXPECT_EQ(d.answered, 4u);
  EXPECT_EQ(d.timedOut, 1u);
  EXPECT_EQ(d.lateDropped, 1u);
  EXPECT_EQ(d.straysDropped, 0u);
}

// The first datagram is lost: the request is sent again with the same SID,
// retry-after later, and its answer is used.
TEST_F(ScriptedBridge, LostDatagramIsSentAgainWithItsSid) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer, "retries 2\nretry-after 100\n");
  ASSERT_GT(h, 0);
  std::vector<clktest::Request> requests;
  std::vector<clk::Clock::time_point> cameAt;
  clock_.onIdle = [&] {
    const auto got = peer.take();
    for (const auto& r : got) {
      requests.push_back(r);
      cameAt.push_back(clock_.now());
      if (requests.size() == 2) peer.answer(r, 2);
    }
    return !got.empty();
  };
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), 6);
  EXPECT_EQ(word, 2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header.sid, requests[1].header.sid);
  EXPECT_EQ(cameAt[1] - cameAt[0], std::chrono::milliseconds(100));
  EXPECT_EQ(readDiagnostics().retransmitted, 1u);
}

// The first datagram is answered, but late: by then the copy sent again has
// been answered and used; the late duplicate is dropped, and the next request
// gets its own answer.
TEST_F(ScriptedBridge, OnlyOneAnswerOfARetransmittedRequestIsUsed) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer, "retries 1\nretry-after 100\n");
  ASSERT_GT(h, 0);
  std::vector<clktest::Request> requests;
  clock_.onIdle = [&] {
    const auto got = peer.take();
    for (const auto& r : got) {
      requests.push_back(r);
      if (requests.size() == 2) peer.answer(r, 2);
      if (requests.size() == 3) {
        peer.answer(requests[0], 1);
        peer.answer(r, 3);
      }
    }
    return !got.empty();
  };
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), 6);
  EXPECT_EQ(word, 2);
  EXPECT_EQ(readWord(h, word), 6);
  EXPECT_EQ(word, 3);
  const ClkDiagnostics d = readDiagnostics();
  EXPECT_EQ(d.sent, 2u);
  EXPECT_EQ(d.answered, 2u);
  EXPECT_EQ(d.retransmitted, 1u);
  EXPECT_EQ(d.lateDropped, 1u);
}

// Over UDP a request may be answered more than once, so an answered SID is
// retired too; once every SID of the socket is, the requests go out from a
// fresh socket on another port, and each still gets its own answer.
TEST_F(ScriptedBridge, WithEverySidOfTheSocketRetiredRequestsGoOutFromAFreshOne) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer);
  ASSERT_GT(h, 0);
  std::vector<clktest::Request> requests;
  clock_.onIdle = [&] {
    const auto got = peer.take();
    for (const auto& r : got) {
      requests.push_back(r);
      peer.answer(r, static_cast<std::uint16_t>(requests.size()));
    }
    return !got.empty();
  };
  for (int request = 1; request <= 600; ++request) {
    std::uint16_t word = 0;
    ASSERT_EQ(readWord(h, word), 6) << "request " << request;
    ASSERT_EQ(word, request);
  }
  std::set<std::uint16_t> ports;
  for (const auto& r : requests) ports.insert(r.from.port);
  EXPECT_EQ(ports.size(), 3u) << "256 requests a socket";
  EXPECT_NE(requests[255].from, requests[256].from);
}

// Once nothing sent from the socket before the current one is awaited, the
// receives watch the current one alone; a late answer that comes to the one
// before is still read and counted, by the time that socket closes.
TEST_F(ScriptedBridge, LateAnswerToTheSocketBeforeTheCurrentOneIsStillCounted) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer);
  ASSERT_GT(h, 0);
  std::vector<clktest::Request> requests;
  clock_.onIdle = [&] {
    const auto got = peer.take();
    for (const auto& r : got) {
      requests.push_back(r);
      if (requests.size() != 1) peer.answer(r, static_cast<std::uint16_t>(requests.size()));
      if (requests.size() == 300) peer.answer(requests[0], 0xDEAD);  // from the first socket, now the one before
    }
    return !got.empty();
  };
  for (int request = 1; request <= 600; ++request) {
    std::uint16_t word = 0;
    const std::int32_t got = readWord(h, word);
    if (request == 1) {
      ASSERT_EQ(got, -1);
      continue;
    }
    ASSERT_EQ(got, 6) << "request " << request;
    ASSERT_EQ(word, request) << "request " << request;
  }
  ASSERT_NE(requests[0].from, requests[299].from) << "the late answer goes to the socket before the current one";
  EXPECT_EQ(readDiagnostics().lateDropped, 1u);
}

TEST_F(ScriptedBridge, WithoutRetriesNothingIsSentAgain) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer);
  ASSERT_GT(h, 0);
  std::vector<clktest::Request> requests;
  collect(peer, requests);
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), -1);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(readDiagnostics().retransmitted, 0u);
}

// The diagnostic channel says where each send went and what the receive
// dropped: "an answer came from 1.9.0, the request went to 1.7.0".
TEST_F(ScriptedBridge, DiagnosticsTellWhereTheSendWentAndWhatTheReceiveDropped) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer);
  ASSERT_GT(h, 0);
  clock_.onIdle = [&] {
    const auto got = peer.take();
    for (auto r : got) {
      r.header.da1 = 9;  // the answer names 1.9.0 as its source
      peer.answer(r, 1, 0x1103);
    }
    return !got.empty();
  };
  std::uint16_t word = 0;
  EXPECT_EQ(readWord(h, word), -1);
  ClkDiagnostics d = readDiagnostics();
  EXPECT_EQ(std::string(d.sendVia), "udp 127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_EQ((std::vector<int>{d.sendNetwork, d.sendNode, d.sendUnit}), (std::vector<int>{1, 7, 0}));
  EXPECT_EQ(d.droppedInReceive, 1u);
  EXPECT_EQ(d.droppedReason, ClkDropReason::otherSource);
  EXPECT_EQ((std::vector<int>{d.droppedNetwork, d.droppedNode, d.droppedUnit}), (std::vector<int>{1, 9, 0}));
  EXPECT_EQ((Bytes{d.droppedCommand[0], d.droppedCommand[1], d.droppedEndCode[0], d.droppedEndCode[1]}),
            (Bytes{1, 1, 0x11, 0x03}));
  clock_.onIdle = nullptr;
  ClkMessageHeader from{};
  std::uint8_t reply[6];
  EXPECT_EQ(ClkReceiveMessage(h, &from, reply, 6, 10), -1);
  d = readDiagnostics();
  EXPECT_EQ(d.droppedInReceive, 0u) << "each receive tells its own";
  EXPECT_EQ(d.droppedReason, ClkDropReason::none);

  const ClkMessageHeader nowhere{clkSendFlags, 2, 8, 1, clkKindFins};
  const std::uint8_t read[] = {1, 1, 0x82, 0, 5, 0, 0, 1};
  const std::int32_t h2 = open("backend bridge\nnode 1.7 127.0.0.1:" + std::to_string(peer.port()) + "\n");
  ASSERT_GT(h2, 0);
  EXPECT_EQ(ClkSendMessage(h2, &nowhere, read, sizeof read), -1);
  d = readDiagnostics();
  EXPECT_EQ(std::string(d.sendVia), "") << "no route";
  EXPECT_EQ((std::vector<int>{d.sendNetwork, d.sendNode, d.sendUnit}), (std::vector<int>{2, 8, 1}));
}

}  // namespace
