// The bridge never hands over an answer for any request but its own, however
// late it comes: not when its SID comes round again on a fast poll, over UDP
// (from a port the system picks, or a fixed one) or TCP, for a read or a write. The peers are moved by the test, on a clock
// the test sets: nothing here sleeps or depends on speed.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "clk/api/clk_api.h"
#include "clk/api/clk_diagnostics.h"
#include "clk/api/clk_errors.h"
#include "tests/clk/link_sessions.h"
#include "tests/clk/scripted_peers.h"
#include "tests/support/test_support.h"

namespace {

using clktest::Bytes;
using clktest::Request;

constexpr std::uint16_t givenUpValue = 0xDEAD;
constexpr std::uint16_t refused = 0x1103;  // every write but the first is refused: address range error

// One peer of either transport, as the test moves it.
class Peer {
 public:
  explicit Peer(bool tcp) : tcp_(tcp) {}
  std::string route() const {
    return std::string(tcp_ ? "tcp" : "udp") + " 127.0.0.1:" + std::to_string(tcp_ ? server_.port() : udp_.port());
  }
  // The requests that came (a TCP server accepts and greets meanwhile); moved: whether anything happened.
  std::vector<Request> take(bool& moved) {
    if (tcp_) moved = server_.step() || moved;
    auto got = tcp_ ? server_.take() : udp_.take();
    moved = moved || !got.empty();
    return got;
  }
  void answer(const Request& r, std::uint16_t value, std::uint16_t endCode) {
    tcp_ ? server_.answer(r, value, endCode) : udp_.answer(r, value, endCode);
  }
  // Over the carrier the request came over: the same socket address, the same connection.
  static bool sameCarrier(const Request& a, const Request& b) { return a.from == b.from && a.connection == b.connection; }

 private:
  bool tcp_;
  clktest::ScriptedUdpPeer udp_;
  clktest::ScriptedTcpServer server_;
};

struct Case {
  const char* name;
  bool tcp;
  bool write;
  std::chrono::seconds lateBy;  // how long after its timeout the first request's answer is ready
  bool fixedPort = false;       // UDP from a fixed port (local-port): one socket for every request
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BridgeSidComesRound : public clktest::LinkSessions, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override { useSettableClock(); }

  std::int32_t exchange(std::int32_t h, bool write, Bytes& reply) {
    const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
    const Bytes read{1, 1, 0x82, 0, 5, 0, 0, 1}, writeOne{1, 2, 0x82, 0, 5, 0, 0, 1, 0x12, 0x34};
    const Bytes& body = write ? writeOne : read;
    if (ClkSendMessage(h, &to, body.data(), static_cast<std::int32_t>(body.size())) != 0) return -2;
    ClkMessageHeader from{};
    reply.assign(6, 0);
    const std::int32_t got = ClkReceiveMessage(h, &from, reply.data(), 6, 1000);
    if (got >= 0 && got < 6) reply.resize(static_cast<std::size_t>(got));
    return got;
  }
};

// The first request is given up; its answer is held back until a later
// request comes over the same carrier with the same SID (or until the 300th
// request, should none), and then arrives just before that request's own
// answer. Every request after the first gets its own answer, or fails.
TEST_P(BridgeSidComesRound, TheAnswerToAGivenUpRequestIsNeverTakenForALaterOne) {
  const Case& c = GetParam();
  Peer peer(c.tcp);
  const std::uint16_t localPort = c.fixedPort ? testsupport::freeUdpPort() : 0;
  const std::string local = c.fixedPort ? "local-port " + std::to_string(localPort) + "\n" : "";
  const std::int32_t h = open("backend bridge\nlocal 0.9\n" + local + "gateway " + peer.route() + "\n");
  ASSERT_GT(h, 0);
  constexpr int requests = 600, springAtTheLatest = 300;
  int seen = 0;
  std::optional<Request> held;
  bool sprung = false;
  clock_.onIdle = [&] {
    bool moved = false;
    for (const Request& r : peer.take(moved)) {
      if (++seen == 1) {
        held = r;
        continue;
      }
      if (!sprung && ((r.header.sid == held->header.sid && Peer::sameCarrier(r, *held)) || seen == springAtTheLatest)) {
        peer.answer(*held, givenUpValue, 0);
        sprung = true;
      }
      peer.answer(r, static_cast<std::uint16_t>(1000 + seen), c.write ? refused : 0);
    }
    return moved;
  };

  Bytes reply;
  ASSERT_EQ(exchange(h, c.write, reply), -1);
  ASSERT_EQ(ClkLastError(h), clk::error::timeout);
  clock_.advance(c.lateBy);
  for (int n = 2; n <= requests; ++n) {
    const std::int32_t got = exchange(h, c.write, reply);
    ASSERT_EQ(got, c.write ? 4 : 6) << "request " << n;
    const Bytes own = c.write ? Bytes{1, 2, 0x11, 0x03}
                              : Bytes{1, 1, 0, 0, static_cast<std::uint8_t>((1000 + n) >> 8),
                                      static_cast<std::uint8_t>(1000 + n)};
    ASSERT_EQ(reply, own) << "request " << n << " was handed another request's answer";
  }
  EXPECT_TRUE(sprung);
  if (c.fixedPort) {
    EXPECT_EQ(held->from.port, localPort);
  }
  const ClkDiagnostics d = clktest::readDiagnostics();
  EXPECT_EQ(d.answered, static_cast<std::uint32_t>(requests - 1));
  EXPECT_EQ(d.timedOut, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeSidComesRound,
    ::testing::Values(Case{"UdpReadJustAfterItsTimeout", false, false, std::chrono::seconds(0)},
                      Case{"UdpReadManySecondsLate", false, false, std::chrono::seconds(10)},
                      Case{"UdpWriteJustAfterItsTimeout", false, true, std::chrono::seconds(0)},
                      Case{"FixedPortReadJustAfterItsTimeout", false, false, std::chrono::seconds(0), true},
                      Case{"FixedPortReadManySecondsLate", false, false, std::chrono::seconds(10), true},
                      Case{"FixedPortWriteJustAfterItsTimeout", false, true, std::chrono::seconds(0), true},
                      Case{"TcpReadJustAfterItsTimeout", true, false, std::chrono::seconds(0)},
                      Case{"TcpReadManySecondsLate", true, false, std::chrono::seconds(10)},
                      Case{"TcpWriteJustAfterItsTimeout", true, true, std::chrono::seconds(0)}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
