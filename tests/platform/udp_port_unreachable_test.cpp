// A datagram to a port where nothing listens: the system's report comes back
// to the socket that sent it, naming where the datagram went, and it never
// fails a send to another peer.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/udp_socket.h"

namespace {

constexpr std::uint32_t loopback = 0x7F000001;

class UdpPortUnreachable : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(sender_.bind("127.0.0.1", 0, why)) << why;
    ASSERT_TRUE(peer_.bind("127.0.0.1", 0, why)) << why;
    platform::UdpSocket gone;
    ASSERT_TRUE(gone.bind("127.0.0.1", 0, why)) << why;
    closed_ = platform::Ipv4Endpoint{loopback, gone.localPort()};
  }
  bool sendTo(const platform::Ipv4Endpoint& to) {
    const std::uint8_t byte = 1;
    return sender_.sendTo(to, &byte, 1);
  }
  long receiveAtSender(int timeoutMs, platform::Ipv4Endpoint& from) {
    std::uint8_t byte = 0;
    return sender_.receiveFrom(&byte, 1, timeoutMs, from);
  }

  platform::UdpSocket sender_, peer_;
  platform::Ipv4Endpoint closed_;
};

TEST_F(UdpPortUnreachable, IsReportedToTheSenderWithTheDestination) {
  ASSERT_TRUE(sendTo(closed_));
  platform::Ipv4Endpoint from;
  EXPECT_EQ(receiveAtSender(2000, from), platform::receivedPortUnreachable);
  EXPECT_EQ(from, closed_);
  EXPECT_EQ(receiveAtSender(0, from), -1) << "one report a datagram";
}

TEST_F(UdpPortUnreachable, NeverFailsASendToAnotherPeer) {
  ASSERT_TRUE(sendTo(closed_));
  EXPECT_TRUE(sendTo(platform::Ipv4Endpoint{loopback, peer_.localPort()}))
      << "the report of the earlier datagram failed the send to another peer";
  std::uint8_t byte = 0;
  platform::Ipv4Endpoint from;
  EXPECT_EQ(peer_.receiveFrom(&byte, 1, 2000, from), 1);
  EXPECT_EQ(receiveAtSender(2000, from), platform::receivedPortUnreachable);
  EXPECT_EQ(from, closed_);
  EXPECT_EQ(receiveAtSender(0, from), -1);
}

}  // namespace
