// finsim's FINS/TCP service driven round by round, with loopback clients: one
// client's burst cannot hold up the others, a client that does not read its
// answers costs a bounded amount of memory, and nothing it sent is lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fins/fins_tcp.h"
#include "finsim/fins_server.h"
#include "finsim/fins_tcp_service.h"
#include "platform/tcp_socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t greetingLength = 24;         // the server's node address response
constexpr std::size_t oneWordAnswerLength = 32;    // FINS/TCP header, FINS header, command, end code, a word
constexpr std::size_t fullReadAnswerLength = 2028;  // the same with 999 words

// A FINS/TCP frame with a memory area read of count words from D100 of controller 1.7.
Bytes readFrame(std::uint8_t sid, std::uint16_t count = 1) {
  const Bytes request{0x80, 0, 2, 1, 7, 0, 0, 254, 0, sid, 1, 1, 0x82, 0, 100, 0,
                      static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
  return fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, request);
}

// The same for a write of value to D100.
Bytes writeFrame(std::uint16_t value) {
  const Bytes request{0x80, 0, 2, 1, 7, 0, 0, 254, 0, 1, 1, 2, 0x82, 0, 100, 0, 0, 1,
                      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, request);
}

// The service on a loopback port with finsim's request handling, one round of
// the wait at a time, as finsim's loop runs it.
class ServiceRounds {
 public:
  explicit ServiceRounds(finsim::TcpServiceSettings settings = {}) : settings_(settings) {
    std::string why;
    listening_ = listener_.listen("127.0.0.1", 0, why);
    service_ = std::make_unique<finsim::FinsTcpService>(
        listener_, [this](std::span<const std::uint8_t> d) { return server_.handleDatagram(d); }, settings);
  }

  bool listening() const { return listening_; }
  std::uint16_t port() const { return listener_.localPort(); }
  const finsim::TcpServiceSettings& settings() const { return settings_; }
  finsim::FinsTcpService& service() { return *service_; }
  finsim::FinsServer& server() { return server_; }

  // One round: the wait (none while frames are waiting), then the service's
  // turn. The requests served in it.
  std::uint64_t round(int waitMs = 1000) {
    std::vector<platform::PollEntry> entries;
    service_->addPollEntries(entries);
    platform::pollSockets(entries, service_->hasFramesWaiting() ? 0 : waitMs);
    return service_->advance(entries);
  }

 private:
  finsim::TcpServiceSettings settings_;
  platform::TcpListener listener_;
  bool listening_ = false;
  finsim::FinsServer server_;
  std::unique_ptr<finsim::FinsTcpService> service_;
};

// A client that never waits: the test runs the service's rounds in between.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    std::string why;
    stream_.startConnect(platform::Ipv4Endpoint{0x7F000001, port}, why);
    platform::PollEntry e{stream_.handle(), false, true};
    platform::pollSockets(std::span<platform::PollEntry>(&e, 1), 2000);
  }

  // Sends what the socket takes now; the bytes sent.
  std::size_t sendSome(std::span<const std::uint8_t> bytes) {
    const long sent = stream_.sendSome(bytes.data(), bytes.size());
    return sent > 0 ? static_cast<std::size_t>(sent) : 0;
  }
  // Everything that has arrived, added to received().
  std::size_t receiveNow() {
    std::uint8_t chunk[65536];
    std::size_t total = 0;
    for (long got; (got = stream_.receiveSome(chunk, sizeof chunk)) > 0; total += static_cast<std::size_t>(got)) {
      received_.insert(received_.end(), chunk, chunk + got);
    }
    return total;
  }
  const Bytes& received() const { return received_; }
  void close() { stream_.close(); }

 private:
  platform::TcpStream stream_;
  Bytes received_;
};

// The node address exchange, rounds run until the answer is there.
bool greet(ServiceRounds& rounds, Client& client) {
  client.sendSome(fins::encodeClientNodeRequest(0));
  for (int k = 0; k < 10 && client.received().size() < greetingLength; ++k) {
    rounds.round(200);
    client.receiveNow();
  }
  return client.received().size() == greetingLength;
}

// The SIDs of the one-word read answers in bytes (after the greeting), in order.
std::vector<std::uint8_t> answerSids(const Bytes& bytes, std::size_t answerLength) {
  std::vector<std::uint8_t> sids;
  for (std::size_t at = greetingLength; at + answerLength <= bytes.size(); at += answerLength) {
    sids.push_back(bytes[at + fins::finsTcpHeaderLength + 9]);
  }
  return sids;
}

std::vector<std::uint8_t> sidsUpTo(std::size_t count) {
  std::vector<std::uint8_t> sids(count);
  for (std::size_t k = 0; k < count; ++k) sids[k] = static_cast<std::uint8_t>(k);
  return sids;
}

Bytes burstOfReads(std::size_t count, std::uint16_t words = 1) {
  Bytes burst;
  for (std::size_t k = 0; k < count; ++k) {
    const Bytes frame = readFrame(static_cast<std::uint8_t>(k), words);
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  return burst;
}

// The node-in-use fault: the exchange is refused with error 21, for the node
// named or for every client, as when another client holds the node.
TEST(FinsTcpServiceFaults, TheNodeAddressExchangeIsRefusedAsInUse) {
  for (const std::uint32_t inUse : {0u, 5u}) {
    finsim::TcpServiceSettings settings;
    settings.nodeInUse = inUse;
    ServiceRounds rounds(settings);
    ASSERT_TRUE(rounds.listening());
    Client asking5(rounds.port()), asking6(rounds.port());
    asking5.sendSome(fins::encodeClientNodeRequest(5));
    asking6.sendSome(fins::encodeClientNodeRequest(6));
    for (int k = 0; k < 10 && (asking5.received().empty() || asking6.received().empty()); ++k) {
      rounds.round(200);
      asking5.receiveNow();
      asking6.receiveNow();
    }
    const Bytes refused = fins::encodeFinsTcpFrame(fins::tcpcommand::serverNodeAddress, fins::tcperror::nodeAlreadyConnected, {});
    EXPECT_EQ(asking5.received(), refused) << "in use: " << inUse;
    if (inUse == 0) {
      EXPECT_EQ(asking6.received(), refused);
    } else {
      EXPECT_EQ(asking6.received(), fins::encodeServerNodeResponse(6, 1, fins::tcperror::normal));
    }
  }
}

TEST(FinsTcpServiceTurns, ABurstIsServedAFewFramesARoundSoAnotherClientIsAnsweredMeanwhile) {
  ServiceRounds rounds;
  ASSERT_TRUE(rounds.listening());
  Client busy(rounds.port()), other(rounds.port());
  ASSERT_TRUE(greet(rounds, busy));
  ASSERT_TRUE(greet(rounds, other));

  constexpr std::size_t burstLength = 1000;
  const Bytes burst = burstOfReads(burstLength);
  ASSERT_EQ(busy.sendSome(burst), burst.size()) << "the burst fits the loopback buffers";
  ASSERT_EQ(other.sendSome(readFrame(77)), readFrame(77).size());

  // The first round serves the burst's first frames and the other client's one request.
  const std::uint64_t first = rounds.round();
  EXPECT_EQ(first, rounds.settings().framesPerTurn + 1);
  other.receiveNow();
  EXPECT_EQ(other.received().size(), greetingLength + oneWordAnswerLength) << "answered in the first round";
  EXPECT_TRUE(rounds.service().hasFramesWaiting()) << "the rest of the burst is served without waiting";

  // The rest follows round by round, every answer in order.
  std::uint64_t served = first - 1, roundsTaken = 1;
  for (std::uint64_t now = 1; served < burstLength && now > 0; ++roundsTaken) {
    now = rounds.round();
    EXPECT_LE(now, rounds.settings().framesPerTurn);
    served += now;
  }
  busy.receiveNow();
  EXPECT_EQ(served, burstLength);
  EXPECT_EQ(roundsTaken, (burstLength + rounds.settings().framesPerTurn - 1) / rounds.settings().framesPerTurn);
  EXPECT_EQ(answerSids(busy.received(), oneWordAnswerLength), sidsUpTo(burstLength));
  EXPECT_FALSE(rounds.service().hasFramesWaiting());
}

TEST(FinsTcpServiceBackPressure, AClientThatDoesNotReadHasAtMostTheBoundQueuedAndOthersAreStillServed) {
  ServiceRounds rounds;
  ASSERT_TRUE(rounds.listening());
  Client silent(rounds.port());
  ASSERT_TRUE(greet(rounds, silent));

  // Reads of 999 words: 34 bytes asked, 2028 answered. Far more answers than
  // the loopback buffers hold.
  constexpr std::size_t requests = 10000;
  const Bytes burst = burstOfReads(requests, 999);
  std::size_t sent = 0, mostQueued = 0;
  std::uint64_t served = 0;
  // Quiet: nothing sent, nothing answered and no frame the service could take
  // without waiting. The kernel may still take queued answers for a while after
  // the burst, which frees room for a few more, so quiet is waited for, not assumed.
  int roundsRun = 0;
  for (int quietRounds = 0; quietRounds < 3 && roundsRun < 20000; ++roundsRun) {
    const std::size_t now = silent.sendSome(std::span<const std::uint8_t>(burst).subspan(sent));
    const std::uint64_t answered = rounds.round(50);
    sent += now;
    served += answered;
    mostQueued = std::max(mostQueued, rounds.service().queuedBytes());
    const bool quiet = now == 0 && answered == 0 && !rounds.service().hasFramesWaiting();
    quietRounds = quiet ? quietRounds + 1 : 0;
  }
  const finsim::TcpServiceSettings& bounds = rounds.settings();
  EXPECT_LT(roundsRun, 20000) << "the service settles while its client does not read: no round runs without waiting";
  EXPECT_LT(served, requests) << "its requests wait while it does not read";
  EXPECT_LE(mostQueued, bounds.maxQueuedInput + bounds.maxQueuedOutput + fullReadAnswerLength);

  Client other(rounds.port());
  ASSERT_TRUE(greet(rounds, other)) << "others are served meanwhile";
  other.sendSome(readFrame(5));
  for (int k = 0; k < 10 && other.received().size() < greetingLength + oneWordAnswerLength; ++k) {
    rounds.round(200);
    other.receiveNow();
  }
  EXPECT_EQ(other.received().size(), greetingLength + oneWordAnswerLength);

  // Once it reads, it gets every answer, in order (the idle rounds allowed are
  // generous: a loaded machine under the sanitizers moves slowly).
  for (int idle = 0; silent.received().size() < greetingLength + requests * fullReadAnswerLength && idle < 200;) {
    sent += silent.sendSome(std::span<const std::uint8_t>(burst).subspan(sent));
    rounds.round(50);
    idle = silent.receiveNow() > 0 ? 0 : idle + 1;
  }
  EXPECT_EQ(silent.received().size(), greetingLength + requests * fullReadAnswerLength);
  EXPECT_EQ(answerSids(silent.received(), fullReadAnswerLength), sidsUpTo(requests));
}

TEST(FinsTcpServiceTurns, EveryRequestOfAClientThatClosesIsStillCarriedOut) {
  ServiceRounds rounds;
  ASSERT_TRUE(rounds.listening());
  Client client(rounds.port());
  ASSERT_TRUE(greet(rounds, client));
  constexpr std::uint16_t writes = 1000;  // many turns' worth
  Bytes burst;
  for (std::uint16_t k = 1; k <= writes; ++k) {
    const Bytes frame = writeFrame(k);
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  ASSERT_EQ(client.sendSome(burst), burst.size());
  client.close();
  for (int k = 0; k < 100 && rounds.service().clientCount() > 0; ++k) rounds.round(200);
  EXPECT_EQ(rounds.service().clientCount(), 0u);
  std::uint16_t value = 0;
  ASSERT_TRUE(rounds.server().findController({1, 7}) != nullptr);
  EXPECT_TRUE(rounds.server().findController({1, 7})->peek(0x82, 100, value));
  EXPECT_EQ(value, writes) << "the last write was carried out";
}

}  // namespace
