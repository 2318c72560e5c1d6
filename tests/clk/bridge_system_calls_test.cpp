// The bridge's network system calls a request in steady state, counted by the
// platform's sockets for the test's own thread (the peers run in threads of
// their own): over UDP one send and one receive that does the waiting itself;
// over TCP also the read before the send that takes what came before it, so
// that none of it can pass for the answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "clk/api/clk_api.h"
#include "platform/socket_calls.h"
#include "tests/clk/link_sessions.h"
#include "tests/support/fins_responder.h"
#include "tests/support/fins_tcp_responder.h"

namespace {

// A peer on a loopback port: its port and the value it reads back for request n.
struct Peer {
  virtual ~Peer() = default;
  virtual std::uint16_t port() const = 0;
  virtual std::uint16_t valueOf(int request) const = 0;
};

struct UdpPeer final : Peer {
  testsupport::FinsResponder responder{{}};
  std::uint16_t port() const override { return responder.port(); }
  std::uint16_t valueOf(int request) const override { return responder.valueOf(request); }
};

struct TcpPeer final : Peer {
  testsupport::FinsTcpResponder responder{{}};
  std::uint16_t port() const override { return responder.port(); }
  std::uint16_t valueOf(int request) const override { return responder.valueOf(request); }
};

struct CallCase {
  const char* name;
  const char* transport;
  std::uint64_t callsPerRequest;
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class BridgeSystemCalls : public clktest::LinkSessions, public ::testing::WithParamInterface<CallCase> {
 protected:
  static std::unique_ptr<Peer> makePeer(const std::string& transport) {
    if (transport == "tcp") return std::make_unique<TcpPeer>();
    return std::make_unique<UdpPeer>();
  }
  // Reads DM 5 of 1.7.0: the result, and the word read.
  static std::int32_t readWord(std::int32_t h, std::uint16_t& word) {
    const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
    const std::uint8_t read[] = {1, 1, 0x82, 0, 5, 0, 0, 1};
    if (ClkSendMessage(h, &to, read, sizeof read) != 0) return -2;
    ClkMessageHeader from{};
    std::uint8_t reply[6] = {};
    const std::int32_t got = ClkReceiveMessage(h, &from, reply, 6, 2000);
    word = static_cast<std::uint16_t>(reply[4] << 8 | reply[5]);
    return got;
  }
};

TEST_P(BridgeSystemCalls, SteadyStateRequestCostsItsSendAndAReceiveThatWaitsItself) {
  const auto peer = makePeer(GetParam().transport);
  const std::int32_t h = open("backend bridge\nlocal 0.9\ngateway " + std::string(GetParam().transport) +
                              " 127.0.0.1:" + std::to_string(peer->port()) + "\n");
  ASSERT_GT(h, 0);
  constexpr int warmUp = 5;  // the connection and its exchange, the receive's wait set on the socket
  // Past 256 requests over UDP, where every SID of the first socket is retired
  // and the requests go out from a fresh one, the first still kept open.
  constexpr int measured = 600;
  std::vector<std::uint64_t> calls;
  for (int request = 1; request <= warmUp + measured; ++request) {
    const std::uint64_t before = platform::socketCallsOfThisThread();
    std::uint16_t word = 0;
    ASSERT_EQ(readWord(h, word), 6) << "request " << request;
    ASSERT_EQ(word, peer->valueOf(request)) << "request " << request;
    if (request > warmUp) calls.push_back(platform::socketCallsOfThisThread() - before);
  }
  // Each fresh socket costs the request that opens it a few calls more.
  const auto plain = std::count(calls.begin(), calls.end(), GetParam().callsPerRequest);
  EXPECT_GE(plain, measured - measured / 256) << ::testing::PrintToString(calls);
  EXPECT_EQ(*std::min_element(calls.begin(), calls.end()), GetParam().callsPerRequest);
}

INSTANTIATE_TEST_SUITE_P(Transports, BridgeSystemCalls,
                         ::testing::Values(CallCase{"Udp", "udp", 2}, CallCase{"Tcp", "tcp", 3}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
