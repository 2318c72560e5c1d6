// The bridge against finsim over FINS/TCP: round trips, the node address
// exchange with automatic and fixed nodes, several clients at once, a client
// that goes, and what finsim makes of frames it cannot use. And raw clients:
// a pipelined burst, and a stream of requests while finsim is told to stop.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "clk/api/clk_api.h"
#include "clk/api/clk_errors.h"
#include "fins/fins_tcp.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "tests/clk/link_sessions.h"
#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"
#include "wire/bytes.h"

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

  testsupport::FinsimProcess finsim_{testsupport::builtFinsim()};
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
    stream_.startConnect(platform::Ipv4Endpoint{0x7F000001, port}, why);
    platform::PollEntry e{stream_.handle(), false, true};
    platform::pollSockets(std::span<platform::PollEntry>(&e, 1), 2000);
  }
  void send(const Bytes& bytes) { stream_.sendSome(bytes.data(), bytes.size()); }
  // Sends what the socket takes now; the bytes sent.
  std::size_t sendSome(std::span<const std::uint8_t> bytes) {
    const long sent = stream_.sendSome(bytes.data(), bytes.size());
    return sent > 0 ? static_cast<std::size_t>(sent) : 0;
  }
  // Adds what has arrived to into; false once the peer has closed.
  bool receiveNow(Bytes& into) {
    std::uint8_t chunk[65536];
    long n = 0;
    while ((n = stream_.receiveSome(chunk, sizeof chunk)) > 0) into.insert(into.end(), chunk, chunk + n);
    return n == -1;
  }
  // Waits at most timeoutMs until there is something to read (or room to send, with toSend).
  void waitReady(int timeoutMs, bool toSend) {
    platform::PollEntry e{stream_.handle(), true, toSend};
    platform::pollSockets(std::span<platform::PollEntry>(&e, 1), timeoutMs);
  }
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

constexpr std::size_t greetingLength = 24;

// A FINS frame to controller 1.7, inside a FINS/TCP frame.
Bytes finsFrame(const Bytes& command) {
  Bytes request{0x80, 0, 2, 1, 7, 0, 0, 254, 0, 1};
  request.insert(request.end(), command.begin(), command.end());
  return fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, request);
}

// Takes what arrives until into holds size bytes; false when it did not within timeoutMs.
bool receiveUpTo(RawClient& client, Bytes& into, std::size_t size, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (into.size() < size && std::chrono::steady_clock::now() < deadline) {
    client.waitReady(20, false);
    if (!client.receiveNow(into)) break;
  }
  return into.size() >= size;
}

bool greet(RawClient& client, Bytes& received) {
  client.send(fins::encodeClientNodeRequest(0));
  return receiveUpTo(client, received, greetingLength, 2000);
}

// The burst writes 1, 2, 3... into D100, so the value another client reads
// tells how much of the burst finsim had served before its request.
TEST_F(FinsimOverTcp, APipelinedBurstHoldsUpNeitherAnotherClientNorUdp) {
  RawClient burst(finsim_.port()), other(finsim_.port());
  Bytes fromBurst, fromOther;
  ASSERT_TRUE(greet(burst, fromBurst));
  ASSERT_TRUE(greet(other, fromOther));
  constexpr std::uint32_t writes = 60000;  // 2 MB
  Bytes frames;
  for (std::uint32_t k = 1; k <= writes; ++k) {
    const Bytes frame = finsFrame(writeDm(100, static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)));
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  platform::UdpSocket udp;
  std::string why;
  ASSERT_TRUE(udp.bind("127.0.0.1", 0, why)) << why;
  const Bytes udpRead{0x80, 0, 2, 1, 7, 0, 0, 9, 0, 1, 1, 1, 0x82, 0, 100, 0, 0, 1};
  // All of it sent, its answers taken as they come so that finsim keeps serving
  // it. The other reads go out halfway: finsim cannot have served writes not yet
  // sent, so however the test is scheduled, only a server that holds them back
  // behind the burst answers them with the burst's last value.
  bool othersSent = false;
  for (std::size_t sent = 0; sent < frames.size();) {
    if (!othersSent && sent >= frames.size() / 2) {
      other.send(finsFrame(readDm(100)));
      udp.sendTo(platform::Ipv4Endpoint{0x7F000001, finsim_.port()}, udpRead.data(), udpRead.size());
      othersSent = true;
    }
    burst.waitReady(1000, true);
    constexpr std::size_t chunk = 64 * 1024;  // so that halfway comes before the last byte is sent
    sent += burst.sendSome(std::span<const std::uint8_t>(frames).subspan(sent, std::min(chunk, frames.size() - sent)));
    ASSERT_TRUE(burst.receiveNow(fromBurst));
  }

  std::optional<std::uint16_t> readOverTcp, readOverUdp;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(readOverTcp && readOverUdp) && std::chrono::steady_clock::now() < deadline) {
    burst.receiveNow(fromBurst);
    other.receiveNow(fromOther);
    if (fromOther.size() == greetingLength + 32) readOverTcp = wire::loadBE16(&fromOther[greetingLength + 30]);
    std::uint8_t datagram[64];
    platform::Ipv4Endpoint from;
    if (udp.receiveFrom(datagram, sizeof datagram, 10, from) == 16) readOverUdp = wire::loadBE16(&datagram[14]);
  }
  ASSERT_TRUE(readOverTcp && readOverUdp);
  EXPECT_LT(*readOverTcp, writes) << "the other client is answered while the burst is served";
  EXPECT_LT(*readOverUdp, writes) << "so is a datagram";
  constexpr std::size_t writeAnswerLength = 30;
  EXPECT_TRUE(receiveUpTo(burst, fromBurst, greetingLength + writes * writeAnswerLength, 30000))
      << "and the burst is answered whole: " << fromBurst.size();
}

struct StopCase {
  const char* name;
  std::vector<std::string> arguments;
  bool bySignal;  // SIGTERM; otherwise finsim's own --duration
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class FinsimStops : public ::testing::TestWithParam<StopCase> {};

// A client streams one-word reads as fast as finsim takes them and reads the
// answers, so that finsim always has work waiting. The ceiling on the exit is
// generous; finsim's loop looks at the stop request after every bounded round.
TEST_P(FinsimStops, PromptlyWhileAClientStreamsRequests) {
  testsupport::FinsimProcess finsim(testsupport::builtFinsim(), GetParam().arguments);
  ASSERT_NE(finsim.port(), 0);
  constexpr std::size_t enough = 4'000'000;  // bytes of requests streamed before the stop
  std::promise<void> busy;
  std::atomic<bool> done{false};
  std::thread hostile([&] {
    RawClient client(finsim.port());
    Bytes received;
    if (!greet(client, received)) return busy.set_value();
    Bytes frames;
    for (int k = 0; k < 30000; ++k) {
      const Bytes frame = finsFrame({1, 1, 0x82, 0, 100, 0, 0, 1});
      frames.insert(frames.end(), frame.begin(), frame.end());
    }
    std::size_t streamed = 0;
    for (std::size_t at = 0; !done;) {
      client.waitReady(10, true);
      const std::size_t sent = client.sendSome(std::span<const std::uint8_t>(frames).subspan(at));
      at = (at + sent) % frames.size();
      if (streamed < enough && streamed + sent >= enough) busy.set_value();
      streamed += sent;
      received.clear();
      if (!client.receiveNow(received)) break;
    }
    if (streamed < enough) busy.set_value();
  });
  busy.get_future().wait();
  if (GetParam().bySignal) ::kill(finsim.program().pid(), SIGTERM);
  std::string output;
  const int status = finsim.program().waitForExit(output, 5000);
  done = true;
  hostile.join();
  EXPECT_EQ(status, 0) << "stopped within the ceiling";
  EXPECT_NE(output.find("finsim served "), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Ways, FinsimStops,
                         ::testing::Values(StopCase{"Sigterm", {}, true}, StopCase{"Duration", {"--duration", "1"}, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
