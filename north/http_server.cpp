#include "north/http_server.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "north/http_answer.h"
#include "north/http_connection.h"
#include "platform/platform.h"
#include "platform/tcp_socket.h"

namespace north {
namespace {

// What one receive takes from a connection.
constexpr std::size_t receiveChunk = 4096;

std::int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Client {
  platform::TcpStream stream;
  HttpConnection state;
};

}  // namespace

struct HttpServer::Impl {
  platform::TcpListener listener;
  std::uint16_t port = 0;
  std::thread thread;
  // While the server thread runs, the stop signals go to it, not to the thread
  // that will join it: a signal taken by the joining thread breaks the join
  // under qemu-i386 (the 32-bit test runs). The stop is seen by polling alike.
  std::optional<platform::StopSignalsHeld> stopSignalsHeld;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::shared_ptr<const Snapshot> snapshot = std::make_shared<Snapshot>();
  std::vector<Client> clients;

  std::shared_ptr<const Snapshot> latest() {
    const std::lock_guard<std::mutex> lock(mutex);
    return snapshot;
  }

  void run() {
    std::vector<platform::PollEntry> entries;
    while (!stopping.load()) {
      entries.assign(1, platform::PollEntry{listener.handle(), true, false});
      for (const Client& c : clients) {
        const bool sending = c.state.phase() == HttpConnection::Phase::sending;
        entries.push_back(platform::PollEntry{c.stream.handle(), !sending, sending});
      }
      platform::pollSockets(entries, httpTickMs);
      const std::int64_t now = steadyMs();
      for (std::size_t k = 0; k < clients.size(); ++k) serve(clients[k], entries[k + 1], now);
      std::erase_if(clients, [](const Client& c) { return !c.stream.isOpen(); });
      if (entries[0].readable) acceptWaiting(now);
    }
    clients.clear();
    listener.close();
  }

  // Reads, answers, sends and closes as the connection is ready and its deadlines say.
  void serve(Client& c, const platform::PollEntry& ready, std::int64_t now) {
    if (ready.readable) receive(c, now);
    if (c.stream.isOpen() && c.state.phase() == HttpConnection::Phase::sending) send(c, now);
    if (c.state.overdue(now)) c.stream.close();
  }

  void receive(Client& c, std::int64_t now) {
    char bytes[receiveChunk];
    const long got = c.stream.receiveSome(reinterpret_cast<std::uint8_t*>(bytes), sizeof bytes);
    if (got == 0 || got == -2) return c.stream.close();  // closed by the client, or broken
    if (got < 0 || !c.state.read(std::string_view(bytes, static_cast<std::size_t>(got)))) return;
    // Bytes that come while closing are dropped: only the client's close is awaited.
    const RequestReader& r = c.state.reader();
    if (r.state() == RequestReader::State::refused) {
      c.state.answer(answerBytes(plainAnswer(r.refusalStatus(), r.refusalReason()), false), now);
    } else {
      c.state.answer(answerBytes(answerFor(r.request(), *latest()), r.request().method == "HEAD"), now);
    }
  }

  void send(Client& c, std::int64_t now) {
    const std::string_view out = c.state.unsent();
    const long sent = c.stream.sendSome(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
    if (sent < 0) return c.stream.close();
    c.state.sent(static_cast<std::size_t>(sent), now);
    if (c.state.phase() == HttpConnection::Phase::closing) c.stream.shutdownSend();
  }

  void acceptWaiting(std::int64_t now) {
    platform::Ipv4Endpoint from;
    for (platform::TcpStream s = listener.accept(from); s.isOpen(); s = listener.accept(from)) {
      if (clients.size() >= maxHttpConnections && !makeRoom()) continue;  // every place answering: s is closed
      clients.push_back(Client{std::move(s), HttpConnection(now)});
    }
  }

  // Closes the oldest connection that is not sending an answer; false when each is.
  bool makeRoom() {
    auto oldest = clients.end();
    for (auto c = clients.begin(); c != clients.end(); ++c) {
      if (c->state.displaceable() && (oldest == clients.end() || c->state.startMs() < oldest->state.startMs())) oldest = c;
    }
    if (oldest == clients.end()) return false;
    clients.erase(oldest);
    return true;
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::start(const std::string& address, std::uint16_t port, std::string& why) {
  std::string error;
  if (!impl_->listener.listen(address, port, error)) {
    why = "cannot listen on " + address + ":" + std::to_string(port) + " (" + error + ")";
    return false;
  }
  impl_->port = impl_->listener.localPort();
  impl_->thread = std::thread([this] { impl_->run(); });
  impl_->stopSignalsHeld.emplace();
  return true;
}

std::uint16_t HttpServer::port() const noexcept { return impl_->port; }

void HttpServer::cycleDone(std::shared_ptr<const Snapshot> snapshot) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->snapshot = std::move(snapshot);
}

void HttpServer::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->stopping = true;
  impl_->thread.join();
  impl_->stopSignalsHeld.reset();
}

std::unique_ptr<HttpSide> startHttp(const Settings& o, std::string& why) {
  auto server = std::make_unique<HttpServer>();
  if (!server->start(o.httpAddress, o.httpPort, why)) return why = "--http: " + why, nullptr;
  const bool v6 = o.httpAddress.find(':') != std::string::npos;
  const std::string where = (v6 ? "[" + o.httpAddress + "]" : o.httpAddress) + ":" + std::to_string(server->port());
  std::fprintf(stderr, "clkhost: http: serving http://%s/ (/metrics, /values)\n", where.c_str());
  return server;
}

}  // namespace north
