// The bridge on a fixed UDP port (local-port): a unit that answers to that
// port is read through it, and a port that cannot be bound fails the open. The
// one socket is never replaced, and on it no answer is taken for a request but
// its own: a SID answered once comes round in turn, one whose request went out
// twice or was given up only after the quarantine, and while no SID is free
// the sends fail. The scripted peers move on a clock the test sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "clk/api/clk_api.h"
#include "clk/api/clk_diagnostics.h"
#include "clk/api/clk_errors.h"
#include "clk/request_book.h"
#include "platform/udp_socket.h"
#include "tests/clk/link_sessions.h"
#include "tests/clk/scripted_peers.h"
#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"

namespace {

using clktest::Bytes;
using clktest::Request;

constexpr std::uint16_t heldValue = 0xDEAD;

class FixedPort : public clktest::LinkSessions {
 protected:
  void SetUp() override {
    port_ = testsupport::freeUdpPort();
    ASSERT_NE(port_, 0);
  }
  std::string localPortLine() const { return "local-port " + std::to_string(port_) + "\n"; }

  // Sends body to 1.<node>.0 and waits timeoutMs for a reply of `length` bytes: the result, the reply in *reply.
  static std::int32_t exchange(std::int32_t h, const Bytes& body, std::int32_t length, std::int32_t timeoutMs,
                               Bytes* reply = nullptr, std::uint8_t node = 7) {
    const ClkMessageHeader to{clkSendFlags, 1, node, 0, clkKindFins};
    if (ClkSendMessage(h, &to, body.data(), static_cast<std::int32_t>(body.size())) != 0) return -2;
    ClkMessageHeader from{};
    Bytes got(static_cast<std::size_t>(length));
    const std::int32_t result = ClkReceiveMessage(h, &from, got.data(), length, timeoutMs);
    if (reply != nullptr) {
      // A longer message is cut to the buffer, and the result is its whole length.
      got.resize(static_cast<std::size_t>(std::clamp(result, 0, length)));
      *reply = std::move(got);
    }
    return result;
  }
  // Reads DM 5 of 1.7.0: the result, and the word read.
  static std::int32_t readWord(std::int32_t h, std::uint16_t& word, std::int32_t timeoutMs = 300) {
    Bytes reply;
    const std::int32_t got = exchange(h, {1, 1, 0x82, 0, 5, 0, 0, 1}, 6, timeoutMs, &reply);
    word = got == 6 ? static_cast<std::uint16_t>(reply[4] << 8 | reply[5]) : 0;
    return got;
  }

  std::uint16_t port_ = 0;
};

struct UnitCase {
  const char* name;
  bool localPort;
};

void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class AUnitAnsweringToAFixedPort : public FixedPort, public ::testing::WithParamInterface<UnitCase> {};

// finsim sends its answers to the fixed port of the requester's address, as
// such a unit does: only a bridge that sends from that port gets them.
TEST_P(AUnitAnsweringToAFixedPort, IsReadOnlyWhenTheBridgeSendsFromThatPort) {
  testsupport::FinsimProcess finsim(testsupport::builtFinsim(), {"--fault=other-port=" + std::to_string(port_)});
  ASSERT_NE(finsim.port(), 0);
  const std::string local = GetParam().localPort ? localPortLine() : "";
  const std::int32_t h = open("backend bridge\nlocal 0.9\n" + local + "gateway " + finsim.endpoint() + "\n");
  ASSERT_GT(h, 0);
  Bytes reply;
  if (!GetParam().localPort) {
    EXPECT_EQ(exchange(h, {1, 1, 0x82, 0, 5, 0, 0, 1}, 6, 300), -1);
    EXPECT_EQ(ClkLastError(h), clk::error::timeout);
    return;
  }
  EXPECT_NE(std::string(clktest::readDiagnostics().backend).find(" from UDP port " + std::to_string(port_) + " ("),
            std::string::npos);
  ASSERT_EQ(exchange(h, {1, 2, 0x82, 0, 5, 0, 0, 1, 0x12, 0x34}, 4, 2000, &reply), 4);
  EXPECT_EQ(reply, (Bytes{1, 2, 0, 0}));
  ASSERT_EQ(exchange(h, {1, 1, 0x82, 0, 5, 0, 0, 1}, 6, 2000, &reply), 6);
  EXPECT_EQ(reply, (Bytes{1, 1, 0, 0, 0x12, 0x34}));
}

INSTANTIATE_TEST_SUITE_P(Cases, AUnitAnsweringToAFixedPort,
                         ::testing::Values(UnitCase{"WithLocalPort", true}, UnitCase{"WithoutLocalPort", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// Another program holds the port: ClkOpen fails, and says which port and why.
TEST_F(FixedPort, APortInUseFailsTheOpenNamingThePortAndWhy) {
  platform::UdpSocket holder;
  std::string why;
  ASSERT_TRUE(holder.bind("0.0.0.0", port_, why)) << why;
  ::testing::internal::CaptureStderr();
  const std::int32_t h = open("backend bridge\n" + localPortLine() + "gateway 127.0.0.1\n");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(h, CLK_ERROR);
  EXPECT_EQ(openError_, clk::error::boardMissing);
  EXPECT_NE(said.find("cannot bind UDP port " + std::to_string(port_) +
                      " (local-port in clk_lib.conf): Address already in use"),
            std::string::npos)
      << said;
}

// The same bridge against a peer the test moves itself, on a clock it sets.
class ScriptedFixedPort : public FixedPort {
 protected:
  void SetUp() override {
    FixedPort::SetUp();
    useSettableClock();
  }
  std::int32_t openTo(const clktest::ScriptedUdpPeer& peer, const std::string& more = "") {
    return open("backend bridge\n" + localPortLine() + more + "gateway 127.0.0.1:" + std::to_string(peer.port()) +
                "\n");
  }
  // The peer answers each request with its number, `copies` times, and keeps what came in requests_.
  void answerEach(clktest::ScriptedUdpPeer& peer, int copies = 1) {
    clock_.onIdle = [this, &peer, copies] {
      const auto got = peer.take();
      for (const Request& r : got) {
        requests_.push_back(r);
        for (int k = 0; k < copies; ++k) peer.answer(r, static_cast<std::uint16_t>(requests_.size()));
      }
      return !got.empty();
    };
  }
  bool allFromTheFixedPort() const {
    return std::all_of(requests_.begin(), requests_.end(), [&](const Request& r) { return r.from.port == port_; });
  }

  std::vector<Request> requests_;
};

// An answered SID is free at once: the socket serves request after request,
// each SID coming round after the 255 others.
TEST_F(ScriptedFixedPort, AnsweredSidsComeRoundInTurnOnTheOneSocket) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer);
  ASSERT_GT(h, 0);
  answerEach(peer);
  for (int request = 1; request <= 600; ++request) {
    std::uint16_t word = 0;
    ASSERT_EQ(readWord(h, word), 6) << "request " << request;
    ASSERT_EQ(word, request);
  }
  EXPECT_TRUE(allFromTheFixedPort());
  EXPECT_EQ(requests_[256].header.sid, requests_[0].header.sid);
  EXPECT_NE(requests_[255].header.sid, requests_[0].header.sid);
}

// The path duplicated every answer: each second copy comes before its SID
// comes round, and is dropped as late.
TEST_F(ScriptedFixedPort, ASecondAnswerBeforeItsSidComesRoundIsDroppedAsLate) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer);
  ASSERT_GT(h, 0);
  answerEach(peer, 2);
  constexpr int requests = 300;
  for (int request = 1; request <= requests; ++request) {
    std::uint16_t word = 0;
    ASSERT_EQ(readWord(h, word), 6) << "request " << request;
    ASSERT_EQ(word, request);
  }
  const ClkDiagnostics d = clktest::readDiagnostics();
  EXPECT_EQ(d.lateDropped, static_cast<std::uint32_t>(requests - 1)) << "the last one's copy is still unread";
  EXPECT_EQ(d.straysDropped, 0u);
}

// Another endpoint's first request starts a round of its own. The first
// endpoint's round, whose answered SID may still be answered again, is kept
// meanwhile: its next request takes the next SID, and the second copy of the
// first answer, which comes with it, is dropped.
TEST_F(ScriptedFixedPort, AnsweredSidsOfOneEndpointAreKeptWhileAnotherStarts) {
  clktest::ScriptedUdpPeer gateway, node8;
  const std::int32_t h = open("backend bridge\n" + localPortLine() + "gateway 127.0.0.1:" +
                              std::to_string(gateway.port()) + "\nnode 1.8 127.0.0.1:" + std::to_string(node8.port()) +
                              "\n");
  ASSERT_GT(h, 0);
  clock_.onIdle = [&] {
    bool moved = false;
    for (const Request& r : gateway.take()) {
      moved = true;
      requests_.push_back(r);
      if (requests_.size() == 2) gateway.answer(requests_[0], heldValue);  // the path's copy of the first answer
      gateway.answer(r, static_cast<std::uint16_t>(requests_.size()));
    }
    for (const Request& r : node8.take()) {
      moved = true;
      node8.answer(r, 8);
    }
    return moved;
  };
  std::uint16_t word = 0;
  ASSERT_EQ(readWord(h, word), 6);
  EXPECT_EQ(word, 1);
  ASSERT_EQ(exchange(h, {1, 1, 0x82, 0, 5, 0, 0, 1}, 6, 300, nullptr, 8), 6);
  ASSERT_EQ(readWord(h, word), 6);
  EXPECT_EQ(word, 2) << "the second request to the gateway was handed the first one's answer";
  EXPECT_NE(requests_[1].header.sid, requests_[0].header.sid);
  EXPECT_EQ(clktest::readDiagnostics().lateDropped, 1u);
}

// The first copy of request 1 is lost for a while; the copy sent again is
// answered. The first copy's answer is held back until a later request has
// request 1's SID (or until the 300th datagram), and then comes just before
// that one's own: its SID stayed retired, and it is dropped.
TEST_F(ScriptedFixedPort, ASidWhoseRequestWentOutTwiceStaysRetiredForTheQuarantine) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer, "retries 1\nretry-after 100\n");
  ASSERT_GT(h, 0);
  std::optional<Request> held;
  bool sprung = false;
  clock_.onIdle = [&] {
    const auto got = peer.take();
    for (const Request& r : got) {
      requests_.push_back(r);
      if (requests_.size() == 1) {
        held = r;
        continue;
      }
      if (!sprung && requests_.size() > 2 && (r.header.sid == held->header.sid || requests_.size() == 300)) {
        peer.answer(*held, heldValue);
        sprung = true;
      }
      peer.answer(r, static_cast<std::uint16_t>(requests_.size() - 1));  // the request's number
    }
    return !got.empty();
  };
  for (int request = 1; request <= 600; ++request) {
    std::uint16_t word = 0;
    ASSERT_EQ(readWord(h, word), 6) << "request " << request;
    ASSERT_EQ(word, request) << "request " << request << " was handed another request's answer";
  }
  EXPECT_TRUE(sprung);
  EXPECT_EQ(requests_[1].header.sid, requests_[0].header.sid) << "the copy sent again";
  const ClkDiagnostics d = clktest::readDiagnostics();
  EXPECT_EQ(d.retransmitted, 1u);
  EXPECT_EQ(d.lateDropped, 1u);
}

// Every SID of the endpoint was given up within a quarantine: the next send
// fails at once with no_sid_left, from no other port; a quarantine after the
// first was given up, its SID is free again.
TEST_F(ScriptedFixedPort, WhenEverySidIsRetiredSendsFailUntilTheQuarantineIsOver) {
  clktest::ScriptedUdpPeer peer;
  const std::int32_t h = openTo(peer, "demote-after 0\n");
  ASSERT_GT(h, 0);
  bool answering = false;
  clock_.onIdle = [&] {
    const auto got = peer.take();
    for (const Request& r : got) {
      requests_.push_back(r);
      if (answering) peer.answer(r, 7);
    }
    return !got.empty();
  };
  constexpr std::int32_t timeoutMs = 10;
  std::uint16_t word = 0;
  for (int request = 1; request <= 256; ++request) {
    ASSERT_EQ(readWord(h, word, timeoutMs), -1) << "request " << request;
    ASSERT_EQ(ClkLastError(h), clk::error::timeout);
  }
  EXPECT_EQ(readWord(h, word, timeoutMs), -2);
  EXPECT_EQ(ClkLastError(h), clk::error::noSidLeft);
  // The first SID was given up 256 timeouts ago, its quarantine ends a little later.
  clock_.advance(clk::RequestBook::quarantine - std::chrono::milliseconds(256 * timeoutMs));
  EXPECT_EQ(readWord(h, word, timeoutMs), -2);
  EXPECT_EQ(ClkLastError(h), clk::error::noSidLeft);
  clock_.advance(std::chrono::milliseconds(2 * timeoutMs));
  answering = true;
  EXPECT_EQ(readWord(h, word, timeoutMs), 6);
  EXPECT_EQ(word, 7);
  EXPECT_EQ(requests_.size(), 257u) << "a send that fails sends nothing";
  EXPECT_TRUE(allFromTheFixedPort());
}

}  // namespace
