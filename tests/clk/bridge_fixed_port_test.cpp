// The bridge on a fixed UDP port (local-port): a unit that answers to that
// port is read through it, and a port that cannot be bound fails the open.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "clk/api/clk_api.h"
#include "clk/api/clk_diagnostics.h"
#include "clk/api/clk_errors.h"
#include "platform/udp_socket.h"
#include "tests/clk/link_sessions.h"
#include "tests/clk/scripted_peers.h"
#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"

namespace {

using clktest::Bytes;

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

}  // namespace
