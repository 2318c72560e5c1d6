// The sockets' receives that wait by themselves: the wait costs no system call
// of its own, a run of like waits sets the socket's receive timeout once, and
// every call that must not wait still returns at once on a socket that has
// been made to wait in its receives.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket_calls.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"

namespace {

// The system calls fn makes on this thread.
template <class Fn>
std::uint64_t callsOf(Fn fn) {
  const std::uint64_t before = platform::socketCallsOfThisThread();
  fn();
  return platform::socketCallsOfThisThread() - before;
}

class UdpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(a_.bind("127.0.0.1", 0, why)) << why;
    ASSERT_TRUE(b_.bind("127.0.0.1", 0, why)) << why;
  }
  void sendToB(std::uint8_t value) {
    ASSERT_TRUE(a_.sendTo(platform::Ipv4Endpoint{0x7F000001, b_.localPort()}, &value, 1));
  }
  long receiveAtB(int timeoutMs, std::uint8_t& value) {
    platform::Ipv4Endpoint from;
    return b_.receiveFrom(&value, 1, timeoutMs, from);
  }
  platform::UdpSocket a_, b_;
};

// Waits of about a second, as a receive with a deadline asks for them one
// request after the other: the timeout is set with the first only.
TEST_F(UdpPair, ARunOfLikeWaitsCostsOneReceiveEachAfterTheFirst) {
  std::vector<std::uint64_t> calls;
  for (const int timeoutMs : {1001, 1000, 999, 1001, 1000, 998}) {
    sendToB(static_cast<std::uint8_t>(timeoutMs));
    std::uint8_t value = 0;
    long got = 0;
    calls.push_back(callsOf([&] { got = receiveAtB(timeoutMs, value); }));
    EXPECT_EQ(got, 1);
    EXPECT_EQ(value, static_cast<std::uint8_t>(timeoutMs));
  }
  EXPECT_EQ(calls, (std::vector<std::uint64_t>{2, 1, 1, 1, 1, 1}));
}

TEST_F(UdpPair, AWaitThatRunsOutTellsNothingCameAndTheNextDatagramIsStillReceived) {
  std::uint8_t value = 0;
  EXPECT_EQ(receiveAtB(20, value), -1);
  EXPECT_EQ(receiveAtB(0, value), -1) << "no wait: at once, on a socket that waits in its receives";
  sendToB(7);
  EXPECT_EQ(receiveAtB(0, value), 1);
  EXPECT_EQ(value, 7);
}

class TcpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(listener_.listen("127.0.0.1", 0, why)) << why;
    ASSERT_TRUE(client_.startConnect(platform::Ipv4Endpoint{0x7F000001, listener_.localPort()}, why)) << why;
    platform::PollEntry ready{client_.handle(), false, true};
    ASSERT_EQ(platform::pollSockets(std::span<platform::PollEntry>(&ready, 1), 2000), 1);
    ASSERT_TRUE(client_.connectResult(why)) << why;
    platform::Ipv4Endpoint from;
    for (int k = 0; k < 200 && !server_.isOpen(); ++k) {
      platform::PollEntry incoming{listener_.handle(), true, false};
      platform::pollSockets(std::span<platform::PollEntry>(&incoming, 1), 10);
      server_ = listener_.accept(from);
    }
    ASSERT_TRUE(server_.isOpen());
  }
  platform::TcpListener listener_;
  platform::TcpStream client_, server_;
};

TEST_F(TcpPair, AWaitingReceiveTakesWhatComesAndLeavesTheOtherCallsWithoutWait) {
  std::uint8_t chunk[16];
  EXPECT_EQ(client_.receiveWaiting(chunk, sizeof chunk, 20), -1) << "nothing came";
  EXPECT_EQ(client_.receiveSome(chunk, sizeof chunk), -1) << "no wait: at once";
  const std::uint8_t frame[] = {1, 2, 3};
  ASSERT_EQ(server_.sendSome(frame, sizeof frame), 3);
  std::uint64_t calls = 0;
  long got = 0;
  calls = callsOf([&] { got = client_.receiveWaiting(chunk, sizeof chunk, 1000); });
  EXPECT_EQ(got, 3);
  EXPECT_EQ(calls, 2u) << "the timeout set for a wait this long, then the receive";
  ASSERT_EQ(server_.sendSome(frame, sizeof frame), 3);
  calls = callsOf([&] { got = client_.receiveWaiting(chunk, sizeof chunk, 1000); });
  EXPECT_EQ(got, 3);
  EXPECT_EQ(calls, 1u) << "the receive alone";
  // A send the peer does not read fills the buffers and then takes nothing, rather than block.
  std::vector<std::uint8_t> lot(1 << 20, 0x55);
  long sent = 1;
  for (int k = 0; k < 64 && sent > 0; ++k) sent = client_.sendSome(lot.data(), lot.size());
  EXPECT_EQ(sent, 0);
}

TEST_F(TcpPair, AWaitingReceiveTellsThePeersClose) {
  std::uint8_t chunk[16];
  EXPECT_EQ(client_.receiveWaiting(chunk, sizeof chunk, 20), -1);
  server_.close();
  EXPECT_EQ(client_.receiveWaiting(chunk, sizeof chunk, 1000), 0);
}

}  // namespace
