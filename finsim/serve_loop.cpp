#include "finsim/serve_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "finsim/exchange_trace.h"
#include "finsim/turns.h"
#include "platform/platform.h"

namespace finsim {
namespace {

// The longest wait for the sockets: a stop request that comes just before the
// wait begins (rather than interrupting it) is noticed this late at most.
constexpr int waitMs = 100;
// The sockets of the TCP clients' wait the list has room for from the start.
constexpr std::size_t pollRoom = 64;

bool isRequest(DatagramKind kind) { return kind == DatagramKind::request || kind == DatagramKind::silentRequest; }

// What both loops share: the server, served by one at a time, and the limits.
class Serving {
 public:
  Serving(FinsServer& server, const ServeSettings& settings)
      : server_(server), settings_(settings), deadline_(Clock::now() + std::chrono::seconds(settings.durationSeconds)) {}

  // How long the next wait may be; 0 once the time is up.
  int nextWaitMs() const {
    if (settings_.durationSeconds == 0) return waitMs;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, waitMs));
  }
  // Neither loop is over, no limit reached.
  bool goOn() const {
    const std::uint64_t n = served_.load(std::memory_order_relaxed);
    return !over_.load(std::memory_order_relaxed) && (settings_.maxRequests == 0 || n < settings_.maxRequests) &&
           nextWaitMs() > 0;
  }
  void end() { over_.store(true, std::memory_order_relaxed); }
  void count(std::uint64_t requests) { served_.fetch_add(requests, std::memory_order_relaxed); }
  std::uint64_t served() const { return served_.load(std::memory_order_relaxed); }

  FinsServer& server() { return server_; }
  const ServeSettings& settings() const { return settings_; }
  Turns& turns() { return turns_; }

 private:
  using Clock = std::chrono::steady_clock;
  FinsServer& server_;
  const ServeSettings& settings_;
  const Clock::time_point deadline_;
  std::atomic<std::uint64_t> served_{0};
  std::atomic<bool> over_{false};
  Turns turns_;  // the server and the output are used by one loop at a time, in turn
};

// The datagrams: the receive waits by itself, so a datagram costs one receive
// and one send, and its answer is built in a buffer kept from one to the next.
void serveDatagrams(platform::UdpSocket& socket, Serving& serving, const volatile std::sig_atomic_t& stop) {
  std::uint8_t buffer[4096];  // more than a FINS frame: a longer datagram is seen as too long
  std::vector<std::uint8_t> response;
  response.reserve(fins::maxFrameLength);
  while (stop == 0 && serving.goOn()) {
    platform::Ipv4Endpoint from;
    const long got = socket.receiveFrom(buffer, sizeof buffer, serving.nextWaitMs(), from);
    if (got < 0) continue;
    const std::span<const std::uint8_t> datagram(buffer, std::min(static_cast<std::size_t>(got), sizeof buffer));
    bool answered = false;
    std::uint16_t port = from.port;
    {
      const Turns::Held turn(serving.turns());
      if (isRequest(classifyDatagram(datagram))) serving.count(1);
      answered = serveDatagram(serving.server(), serving.settings(), datagram, response);
      if (answered) port = serving.server().answerPort(datagram, from.port);
    }
    if (answered) socket.sendTo(platform::Ipv4Endpoint{from.address, port}, response.data(), response.size());
  }
}

// The TCP clients, in a wait over their sockets of their own, so that they
// neither wait for the datagrams nor make them wait for a wait over all sockets.
// entries: room for the wait's list, made before the thread starts.
void serveConnections(FinsTcpService& tcp, Serving& serving, std::vector<platform::PollEntry> entries) {
  while (serving.goOn()) {
    entries.clear();
    tcp.addPollEntries(entries);
    const bool busy = tcp.hasFramesWaiting();
    if (platform::pollSockets(entries, busy ? 0 : serving.nextWaitMs()) < 0) continue;
    const Turns::Held turn(serving.turns());
    serving.count(tcp.advance(entries));
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> serveDatagram(FinsServer& server, const ServeSettings& settings,
                                                       std::span<const std::uint8_t> datagram) {
  std::vector<std::uint8_t> response;
  if (!serveDatagram(server, settings, datagram, response)) return std::nullopt;
  return response;
}

bool serveDatagram(FinsServer& server, const ServeSettings& settings, std::span<const std::uint8_t> datagram,
                   std::vector<std::uint8_t>& response) {
  if (isRequest(classifyDatagram(datagram)) && settings.beforeRequest) settings.beforeRequest();
  const bool answered = server.handleDatagram(datagram, response);
  if (settings.verbose) {
    const auto told = answered ? std::optional<std::vector<std::uint8_t>>(response) : std::nullopt;
    std::printf("%s\n", describeExchange(server, datagram, told).c_str());
    std::fflush(stdout);
  }
  return answered;
}

// Each loop does a bounded amount of work (one datagram; each TCP client's
// turn) between two looks at the limits, so finsim stops promptly whatever its
// clients send; the datagram loop looks at stop too and ends the other.
std::uint64_t serveFins(platform::UdpSocket& socket, FinsServer& server, const ServeSettings& settings,
                       const volatile std::sig_atomic_t& stop, FinsTcpService* tcp) {
  Serving serving(server, settings);
  std::thread connections;
  if (tcp != nullptr) {
    std::vector<platform::PollEntry> entries;
    entries.reserve(pollRoom);  // grows only with more clients than that
    connections = std::thread([&serving, tcp, list = std::move(entries)]() mutable {
      serveConnections(*tcp, serving, std::move(list));
    });
  }
  // With the TCP clients' thread running, the stop signals go to it, and this
  // loop sees the stop within one wait. A signal taken by the thread that later
  // joins breaks the join under qemu-i386 (the 32-bit test runs).
  std::optional<platform::StopSignalsHeld> held;
  if (connections.joinable()) held.emplace();
  serveDatagrams(socket, serving, stop);
  serving.end();
  if (connections.joinable()) connections.join();
  return serving.served();
}

}  // namespace finsim
