// finsim's loops in steady state, its datagrams and its TCP service beside
// each other as finsim runs them: a datagram costs one receive (which does the
// waiting) and one send, and allocates nothing; a FINS/TCP request a wait, a
// read and a send. The system calls are counted by the platform's sockets for
// the serving thread, the allocations by the global allocation functions this
// program replaces, both as each request reaches the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fins/fins_header.h"
#include "fins/fins_tcp.h"
#include "finsim/fins_server.h"
#include "finsim/fins_tcp_service.h"
#include "finsim/serve_loop.h"
#include "platform/socket_calls.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "tests/driver/counting_allocator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct SteadyCase {
  const char* name;
  Bytes text;  // the command text of every request
  std::size_t answerLength;
};

void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

// A request to controller 1.7 from 0.9, with the SID its number wraps to.
Bytes request(const Bytes& text, int number) {
  return fins::encodeFinsFrame(fins::FinsHeader{0x80, 0, 2, 1, 7, 0, 0, 9, 0, static_cast<std::uint8_t>(number)}, text);
}

// finsim's loops on loopback ports, serving total requests; the system calls
// of the serving thread and the allocations of the program as each reaches the
// server (the TCP clients' requests, too, go through serveDatagram).
class SteadyServing {
 public:
  static constexpr int warmUp = 10;  // the controller made, its pages, the buffers grown
  static constexpr int measured = 100;
  static constexpr int total = warmUp + measured + 1;

  SteadyServing() {
    std::string why;
    bound_ = finsim::bindUdpAndTcp("127.0.0.1", 0, socket_, listener_, why);
    settings_.maxRequests = total;
    settings_.beforeRequest = [this] {
      if (reached_ < total) {
        callsAt_[static_cast<std::size_t>(reached_)] = platform::socketCallsOfThisThread();
        allocationsAt_[static_cast<std::size_t>(reached_)] = drivertest::allocationCount();
      }
      ++reached_;
    };
    serving_ = std::thread([this] { finsim::serveFins(socket_, server_, settings_, stop_, &tcp_); });
  }
  ~SteadyServing() {
    stop_ = 1;  // a test that failed half way does not wait for the rest of the requests
    finish();
  }

  bool bound() const { return bound_; }
  std::uint16_t port() const { return socket_.localPort(); }
  // Waits until the loops end (after total requests); whether all reached the server.
  bool finish() {
    if (serving_.joinable()) serving_.join();
    return reached_ == total;
  }
  // From one measured request to the next: the calls of the thread that served them.
  std::vector<std::uint64_t> calls() const { return steps(callsAt_); }
  std::vector<long> allocations() const { return steps(allocationsAt_); }

 private:
  template <class T>
  static std::vector<T> steps(const std::vector<T>& at) {
    std::vector<T> between;
    for (std::size_t k = warmUp; k + 1 < at.size(); ++k) between.push_back(at[k + 1] - at[k]);
    return between;
  }

  finsim::FinsServer server_;
  finsim::ServeSettings settings_;
  platform::UdpSocket socket_;
  platform::TcpListener listener_;
  finsim::FinsTcpService tcp_{listener_,
                              [this](std::span<const std::uint8_t> d) { return finsim::serveDatagram(server_, settings_, d); },
                              {}};
  bool bound_ = false;
  std::vector<std::uint64_t> callsAt_ = std::vector<std::uint64_t>(total);
  std::vector<long> allocationsAt_ = std::vector<long>(total);
  int reached_ = 0;
  volatile std::sig_atomic_t stop_ = 0;
  std::thread serving_;
};

// A receive whose wait ran out before the next request came (a client held up
// by a busy machine) adds a call; all but a few requests cost the expected ones.
void expectMostlyCalls(const std::vector<std::uint64_t>& calls, std::uint64_t expected) {
  EXPECT_EQ(*std::min_element(calls.begin(), calls.end()), expected);
  EXPECT_GE(std::count(calls.begin(), calls.end(), expected), SteadyServing::measured * 9 / 10)
      << ::testing::PrintToString(calls);
}

class FinsimSteadyState : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(FinsimSteadyState, ADatagramCostsOneReceiveAndOneSendAndAllocatesNothing) {
  SteadyServing finsim;
  ASSERT_TRUE(finsim.bound());
  platform::UdpSocket client;
  std::string why;
  ASSERT_TRUE(client.bind("127.0.0.1", 0, why)) << why;
  const platform::Ipv4Endpoint to{0x7F000001, finsim.port()};
  std::vector<Bytes> requests;
  for (int n = 0; n < SteadyServing::total; ++n) requests.push_back(request(GetParam().text, n));
  std::vector<long> answers(SteadyServing::total, -1);
  for (std::size_t n = 0; n < requests.size(); ++n) {
    std::uint8_t buffer[4096];
    platform::Ipv4Endpoint from;
    client.sendTo(to, requests[n].data(), requests[n].size());
    answers[n] = client.receiveFrom(buffer, sizeof buffer, 2000, from);
  }
  ASSERT_TRUE(finsim.finish());
  EXPECT_EQ(answers, std::vector<long>(SteadyServing::total, static_cast<long>(GetParam().answerLength)));
  EXPECT_EQ(finsim.allocations(), std::vector<long>(SteadyServing::measured, 0));
  expectMostlyCalls(finsim.calls(), 2);
}

// Over TCP: the wait over the clients' sockets, one read, one send.
TEST(FinsimSteadyStateOverTcp, ARequestCostsAWaitAReadAndASend) {
  SteadyServing finsim;
  ASSERT_TRUE(finsim.bound());
  platform::TcpStream client;
  std::string why;
  ASSERT_TRUE(client.startConnect(platform::Ipv4Endpoint{0x7F000001, finsim.port()}, why)) << why;
  const auto sendAll = [&](const Bytes& frame) {
    for (std::size_t sent = 0; sent < frame.size();) {
      const long n = client.sendSome(frame.data() + sent, frame.size() - sent);
      if (n < 0) return false;
      sent += static_cast<std::size_t>(n);
      if (n == 0) {
        platform::PollEntry room{client.handle(), false, true};
        platform::pollSockets(std::span<platform::PollEntry>(&room, 1), 100);
      }
    }
    return true;
  };
  const auto receiveAll = [&](std::size_t length) {
    std::uint8_t buffer[4096];
    std::size_t got = 0;
    while (got < length) {
      const long n = client.receiveWaiting(buffer, std::min(sizeof buffer, length - got), 2000);
      if (n <= 0) return got;
      got += static_cast<std::size_t>(n);
    }
    return got;
  };
  ASSERT_TRUE(sendAll(fins::encodeClientNodeRequest(0)));
  ASSERT_EQ(receiveAll(24), 24u) << "the node address exchange";
  const Bytes read{1, 1, 0x82, 0, 100, 0, 0, 1};
  std::vector<std::size_t> answers;
  for (int n = 0; n < SteadyServing::total; ++n) {
    ASSERT_TRUE(sendAll(fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, request(read, n))));
    answers.push_back(receiveAll(fins::finsTcpHeaderLength + 16));
  }
  ASSERT_TRUE(finsim.finish());
  EXPECT_EQ(answers, std::vector<std::size_t>(SteadyServing::total, fins::finsTcpHeaderLength + 16));
  expectMostlyCalls(finsim.calls(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FinsimSteadyState,
    ::testing::Values(SteadyCase{"ReadOneWord", {1, 1, 0x82, 0, 100, 0, 0, 1}, 16},
                      SteadyCase{"Read128Words", {1, 1, 0x82, 0, 100, 0, 0, 128}, 14 + 256},
                      SteadyCase{"WriteOneWord", {1, 2, 0x82, 0, 100, 0, 0, 1, 0x12, 0x34}, 14}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
