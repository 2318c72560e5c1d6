// finsim's datagram loop in steady state, with its TCP service beside it as
// finsim runs them: a datagram costs one receive (which does the waiting) and
// one send, and allocates nothing. The system calls are counted by the
// platform's sockets for the serving thread, the allocations by the global
// allocation functions this program replaces, both as each request reaches
// the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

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
  Bytes d{0x80, 0, 2, 1, 7, 0, 0, 9, 0, static_cast<std::uint8_t>(number)};
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

class FinsimSteadyState : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(FinsimSteadyState, ADatagramCostsOneReceiveAndOneSendAndAllocatesNothing) {
  finsim::FinsServer server;
  platform::UdpSocket socket;
  platform::TcpListener listener;
  std::string why;
  ASSERT_TRUE(finsim::bindUdpAndTcp("127.0.0.1", 0, socket, listener, why)) << why;
  finsim::FinsTcpService tcp(
      listener, [&](std::span<const std::uint8_t> d) { return server.handleDatagram(d); }, {});

  constexpr int warmUp = 10;  // the controller made, its pages, the buffers grown
  constexpr int measured = 100;
  constexpr int total = warmUp + measured + 1;
  std::vector<std::uint64_t> callsAt(total);  // as request n reached the server
  std::vector<long> allocationsAt(total);
  int reached = 0;
  finsim::ServeSettings settings;
  settings.maxRequests = total;
  settings.beforeRequest = [&] {
    if (reached < total) {
      callsAt[static_cast<std::size_t>(reached)] = platform::socketCallsOfThisThread();
      allocationsAt[static_cast<std::size_t>(reached)] = drivertest::allocationCount();
    }
    ++reached;
  };
  volatile std::sig_atomic_t stop = 0;
  std::thread serving([&] { finsim::serveFins(socket, server, settings, stop, &tcp); });

  platform::UdpSocket client;
  ASSERT_TRUE(client.bind("127.0.0.1", 0, why)) << why;
  const platform::Ipv4Endpoint to{0x7F000001, socket.localPort()};
  std::vector<Bytes> requests;
  for (int n = 0; n < total; ++n) requests.push_back(request(GetParam().text, n));
  std::vector<long> answers(total, -1);
  for (int n = 0; n < total; ++n) {
    std::uint8_t buffer[4096];
    platform::Ipv4Endpoint from;
    client.sendTo(to, requests[static_cast<std::size_t>(n)].data(), requests[static_cast<std::size_t>(n)].size());
    answers[static_cast<std::size_t>(n)] = client.receiveFrom(buffer, sizeof buffer, 2000, from);
  }
  serving.join();

  ASSERT_EQ(reached, total);
  EXPECT_EQ(answers, std::vector<long>(total, static_cast<long>(GetParam().answerLength)));
  std::vector<std::uint64_t> calls;
  std::vector<long> allocations;
  for (int n = warmUp; n + 1 < total; ++n) {
    const auto k = static_cast<std::size_t>(n);
    calls.push_back(callsAt[k + 1] - callsAt[k]);
    allocations.push_back(allocationsAt[k + 1] - allocationsAt[k]);
  }
  EXPECT_EQ(allocations, std::vector<long>(measured, 0));
  // A receive whose wait ran out before the next request came (a client held
  // up by a busy machine) adds one call; all but a few datagrams cost the two.
  EXPECT_EQ(*std::min_element(calls.begin(), calls.end()), 2u);
  EXPECT_GE(std::count(calls.begin(), calls.end(), 2u), measured * 9 / 10) << ::testing::PrintToString(calls);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FinsimSteadyState,
    ::testing::Values(SteadyCase{"ReadOneWord", {1, 1, 0x82, 0, 100, 0, 0, 1}, 16},
                      SteadyCase{"Read128Words", {1, 1, 0x82, 0, 100, 0, 0, 128}, 14 + 256},
                      SteadyCase{"WriteOneWord", {1, 2, 0x82, 0, 100, 0, 0, 1, 0x12, 0x34}, 14}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
