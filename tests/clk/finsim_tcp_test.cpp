// The bridge against finsim over FINS/TCP: round trips, the node address
// exchange with automatic and fixed nodes, several clients at once, a client
// that goes, and what finsim makes of frames it cannot use.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "common/fins_tcp.h"
#include "interface/clk_api.h"
#include "interface/clk_errors.h"
#include "platform/tcp_socket.h"
#include "tests/support/finsim_process.h"
#include "tests/clk/link_sessions.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class FinsimOverTcp : public clktest::LinkSessions {
 protected:
  void SetUp() override { ASSERT_NE(finsim_.port(), 0); }
  std::int32_t open(const std::string& more = "") {
    const std::string name = "clk_lib" + std::to_string(handles_.size()) + ".conf";
    return LinkSessions::open("backend bridge\nlocal 0.9\n" + more + "gateway tcp " + finsim_.endpoint() + "\n", name);
  }
  // One exchange with controller 1.7: the reply, or nothing with the error code in `error`.
  static Bytes exchange(std::int32_t h, const Bytes& body, std::int32_t replyLength, std::int32_t& error) {
    const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
    error = 0;
    if (ClkSendMessage(h, &to, body.data(), static_cast<std::int32_t>(body.size())) != 0) {
      error = ClkLastError(h);
      return {};
    }
    ClkMessageHeader from{};
    Bytes reply(static_cast<std::size_t>(replyLength));
    const std::int32_t got = ClkReceiveMessage(h, &from, reply.data(), replyLength, 2000);
    if (got != replyLength) error = ClkLastError(h);
    return got == replyLength ? reply : Bytes{};
  }
  static Bytes writeDm(std::uint8_t offset, std::uint8_t hi, std::uint8_t lo) {
    return {1, 2, 0x82, 0, offset, 0, 0, 1, hi, lo};
  }
  static Bytes readDm(std::uint8_t offset) { return {1, 1, 0x82, 0, offset, 0, 0, 1}; }

  testsupport::FinsimProcess finsim_{testsupport::binaryPath("sim/finsim")};
};

TEST_F(FinsimOverTcp, WritesAndReadsBack) {
  const std::int32_t h = open();
  ASSERT_GT(h, 0);
  std::int32_t error = 0;
  EXPECT_EQ(exchange(h, writeDm(40, 0x12, 0x34), 4, error), (Bytes{1, 2, 0, 0})) << error;
  EXPECT_EQ(exchange(h, readDm(40), 6, error), (Bytes{1, 1, 0, 0, 0x12, 0x34})) << error;
}

TEST_F(FinsimOverTcp, AutomaticAndFixedNodesAndASecondClient) {
  const std::int32_t automatic = open(), fixed = open("tcp-node 12\n");
  ASSERT_GT(automatic, 0);
  ASSERT_GT(fixed, 0);
  std::int32_t error = 0;
  EXPECT_EQ(exchange(automatic, writeDm(41, 0xAB, 0xCD), 4, error), (Bytes{1, 2, 0, 0})) << error;
  EXPECT_EQ(exchange(fixed, readDm(41), 6, error), (Bytes{1, 1, 0, 0, 0xAB, 0xCD})) << "clients share the controllers";
  EXPECT_EQ(exchange(automatic, readDm(41), 6, error), (Bytes{1, 1, 0, 0, 0xAB, 0xCD})) << error;

  // Node 12 is taken while its client is connected; node 1 is finsim's own.
  const std::int32_t same = open("tcp-node 12\n"), server = open("tcp-node 1\n");
  EXPECT_EQ(exchange(same, readDm(41), 6, error), Bytes{});
  EXPECT_EQ(error, 1033);
  EXPECT_EQ(exchange(server, readDm(41), 6, error), Bytes{});
  EXPECT_EQ(error, 1036);

  // A client that goes frees its node.
  ASSERT_EQ(ClkClose(fixed), 0);
  const std::int32_t again = open("tcp-node 12\n");
  EXPECT_EQ(exchange(again, readDm(41), 6, error), (Bytes{1, 1, 0, 0, 0xAB, 0xCD})) << error;
}

// Talks FINS/TCP to finsim directly, byte by byte.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    std::string why;
    stream_.startConnect(platform::UdpPeer{0x7F000001, port}, why);
    platform::PollEntry e{stream_.handle(), false, true};
    platform::pollSockets(std::span<platform::PollEntry>(&e, 1), 2000);
  }
  void send(const Bytes& bytes) { stream_.sendSome(bytes.data(), bytes.size()); }
  // What arrives within timeoutMs, until the peer closes; closed says whether it did.
  Bytes receive(int timeoutMs, bool& closed) {
    Bytes got;
    closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline && !closed) {
      platform::PollEntry e{stream_.handle(), true, false};
      platform::pollSockets(std::span<platform::PollEntry>(&e, 1), 20);
      std::uint8_t chunk[512];
      const long n = stream_.receiveSome(chunk, sizeof chunk);
      if (n > 0) got.insert(got.end(), chunk, chunk + n);
      closed = n == 0 || n == -2;
    }
    return got;
  }

 private:
  platform::TcpStream stream_;
};

TEST_F(FinsimOverTcp, AssignsTheHighestFreeNodeAndAnswersFinsFrames) {
  RawClient client(finsim_.port());
  client.send(fins::encodeClientNodeRequest(0));
  bool closed = false;
  EXPECT_EQ(client.receive(300, closed), fins::encodeServerNodeResponse(254, 1, 0));
  const Bytes request{0x80, 0, 2, 1, 7, 0, 0, 254, 0, 5, 1, 1, 0x82, 0, 0, 0, 0, 1};
  client.send(fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, request));
  const Bytes response{0xC0, 0, 2, 0, 254, 0, 1, 7, 0, 5, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(client.receive(300, closed), fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, response));
  EXPECT_FALSE(closed);
}

struct Refusal {
  const char* name;
  Bytes sent;
  Bytes answer;  // the error frame finsim sends before it closes
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class FinsimRefuses : public FinsimOverTcp, public ::testing::WithParamInterface<Refusal> {};

TEST_P(FinsimRefuses, WithTheErrorCodeAndThenCloses) {
  RawClient client(finsim_.port());
  client.send(GetParam().sent);
  bool closed = false;
  EXPECT_EQ(client.receive(1000, closed), GetParam().answer);
  EXPECT_TRUE(closed);
  // finsim goes on serving others.
  const std::int32_t h = open();
  std::int32_t error = 0;
  EXPECT_EQ(exchange(h, readDm(1), 6, error).size(), 6u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FinsimRefuses,
    ::testing::Values(
        Refusal{"NotFins", {'H', 'T', 'T', 'P', ' ', '/', ' ', 'G', 'E', 'T', 0, 0, 0, 0, 0, 0},
                fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrameError, fins::tcperror::notFinsHeader, {})},
        Refusal{"FinsFrameBeforeTheNodeExchange",
                fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, Bytes{0x80, 0, 2, 1, 7, 0, 0, 9, 0, 1, 1, 1}),
                fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, fins::tcperror::commandNotSupported, {})},
        Refusal{"NodeOutOfRange", fins::encodeClientNodeRequest(300),
                fins::encodeFinsTcpFrame(fins::tcpcommand::serverNodeAddress, fins::tcperror::clientNodeOutOfRange, {})},
        Refusal{"NodeDataTooLong", fins::encodeFinsTcpFrame(fins::tcpcommand::clientNodeAddress, 0, Bytes{0, 0, 0, 5, 0}),
                fins::encodeFinsTcpFrame(fins::tcpcommand::serverNodeAddress, fins::tcperror::dataTooLong, {})}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
