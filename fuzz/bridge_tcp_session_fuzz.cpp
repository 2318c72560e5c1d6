// Fuzz target of the bridge's FINS/TCP session, used as a host uses it:
// ClkOpen, ClkSendMessage, ClkReceiveMessage, ClkClose, against two fake
// FINS/TCP servers on loopback in the same thread, scripted by the input. The
// session runs on a settable clock: a wait with nothing to do gives the
// servers a turn and then jumps to its end, so no input waits on the wall
// clock.
//
// The session: local 0.9, 1.7.0 through server A (the gateway), 1.8.0 through
// server B (a node route). Every request is a read of one word (6 bytes back).
//
// Input: a mode byte, then operations (64 at most). Mode bit 0: whenever the session waits,
// the servers accept and greet (client node 42) new connections and write out
// what is queued; bit 1: they queue an answer to every new request then.
// Each operation is an operation byte and its bytes:
//   0 send:     destination (bit 0: 1.8.0, else 1.7.0)
//   1 receive:  timeout in ms
//   2 accept:   server (bit 0: B)
//   3 greet:    connection, client node (0 and 255: out of range), error code
//               (bit 7 set: that byte as the FINS/TCP error code, else 0)
//   4 answer:   connection, request of that connection, mutation bits (bit 0:
//               SID + 1; bit 1: source node + 1; bit 2: sent on the next
//               connection instead)
//   5 forge:    connection, SID, source node (bit 0: 8, else 7)
//   6 write:    connection, byte count (0: all that is queued): the bytes
//               queued for that connection go out, so frames arrive in pieces
//   7 close:    connection
//   8 bad:      connection, kind (bad magic, bad length, error code)
//   9 time:     the clock moves on by the byte times 10 ms
// Frames queued for a connection go out only with a write (or, in mode bit 0,
// when the session waits). Every FINS response the servers make carries a
// marker of its own in its data word.
//
// Properties (abort on a violation):
// - A receive hands over 6 bytes or fails; what it hands over is a response
//   a server wrote out whole, handed over at most once, over a connection on
//   which that server had received, before the response's last byte went
//   out, a request with the response's SID and with its source as
//   destination; the header names that destination.
// - An answer a server wrote for one request over another connection (bit 2
//   of answer: a gateway routes it onto the next connection) is never handed
//   over within a quarantine of the session's start, unless that request was
//   answered already (a SID answered over FINS/TCP is free at once): over the
//   next connection its SID is still retired, and no request there has it.
// - No more answers are handed over than requests were sent.
// - Every call returns (libFuzzer's timeout catches a hang).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "clk/api/clk_api.h"
#include "clk/api/clk_diagnostics.h"
#include "clk/request_book.h"
#include "clk/time_source.h"
#include "fins/fins_header.h"
#include "fins/fins_tcp.h"
#include "fuzz/property.h"
#include "platform/tcp_socket.h"
#include "wire/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int maxOperations = 64;

using fuzzing::Cursor;
using fuzzing::require;

// A request a server received, and over which of its connections.
struct Seen {
  std::size_t connection;
  fins::FinsHeader header;
};

// A response a server queued, and how many requests had come over its
// connection when its last byte went out (none while it has not).
struct Written {
  std::size_t server;
  std::size_t connection;
  std::uint8_t sid;
  std::uint8_t sourceNode;
  std::size_t endsAt;  // where it ends in what the connection writes
  std::optional<std::size_t> requestsBefore;
  std::optional<std::size_t> answers;  // the request (in seen_ of its server) it was written for, when unchanged
};

// One fake FINS/TCP server: what it accepted, received and queued.
class Server {
 public:
  explicit Server(platform::TcpListener& listener) : listener_(listener) {}

  struct Connection {
    platform::TcpStream stream;
    Bytes in, out;
    std::size_t queued = 0, written = 0;  // bytes, since the connection was accepted
    std::size_t requests = 0;
    std::size_t answered = 0;  // requests answered in the automatic mode
  };

  bool accept() {
    platform::Ipv4Endpoint from;
    platform::TcpStream stream = listener_.accept(from);
    if (!stream.isOpen()) return false;
    connections_.push_back(Connection{std::move(stream), {}, {}, 0, 0, 0, 0});
    return true;
  }
  // Reads what every connection has and takes its frames; true when anything came.
  bool read(std::vector<Seen>& seen) {
    bool moved = false;
    for (std::size_t k = 0; k < connections_.size(); ++k) moved = readOne(k, seen) || moved;
    return moved;
  }
  // Queues bytes on connection k; where they end in what it writes.
  std::size_t queue(std::size_t k, const Bytes& bytes) {
    if (k >= connections_.size()) return 0;
    Connection& c = connections_[k];
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    return c.queued += bytes.size();
  }
  // Writes up to count queued bytes (0: all); true when any went out.
  bool write(std::size_t k, std::size_t count) {
    if (k >= connections_.size() || connections_[k].out.empty()) return false;
    Connection& c = connections_[k];
    const std::size_t n = count == 0 ? c.out.size() : std::min(count, c.out.size());
    const long sent = c.stream.sendSome(c.out.data(), n);
    if (sent <= 0) {
      c.out.clear();  // the session is gone from it
      return false;
    }
    c.out.erase(c.out.begin(), c.out.begin() + sent);
    c.written += static_cast<std::size_t>(sent);
    return true;
  }
  void close(std::size_t k) {
    if (k < connections_.size()) connections_[k].stream.close();
  }
  void closeAll() {
    while (accept()) {
    }
    for (Connection& c : connections_) c.stream.close();
    connections_.clear();
  }
  std::vector<Connection>& connections() { return connections_; }

 private:
  bool readOne(std::size_t k, std::vector<Seen>& seen) {
    Connection& c = connections_[k];
    if (!c.stream.isOpen()) return false;
    std::uint8_t chunk[4096];
    bool moved = false;
    for (long n; (n = c.stream.receiveSome(chunk, sizeof chunk)) > 0;) {
      c.in.insert(c.in.end(), chunk, chunk + n);
      moved = true;
    }
    for (;;) {
      const fins::FrameDecode d = fins::decodeFinsTcpFrame(c.in);
      if (d.status != fins::FrameStatus::complete) return moved;
      std::span<const std::uint8_t> text;
      const auto header = d.frame.command == fins::tcpcommand::finsFrame ? fins::decodeFinsFrame(d.frame.data, text)
                                                                          : std::nullopt;
      if (header) {
        seen.push_back(Seen{k, *header});
        ++c.requests;
      }
      c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    }
  }

  platform::TcpListener& listener_;
  std::vector<Connection> connections_;
};

struct Setup {
  platform::TcpListener a, b;
  clk::SettableClock clock;
};

Setup& setup() {
  static Setup* s = [] {
    auto* made = new Setup;
    std::string why;
    made->a.listen("127.0.0.1", 0, why);
    made->b.listen("127.0.0.1", 0, why);
    const auto dir = std::filesystem::temp_directory_path() / ("fuzz_bridge_tcp_session." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "clk_lib.conf";
    std::ofstream(file) << "backend bridge\nlocal 0.9\ngateway tcp 127.0.0.1:" << made->a.localPort()
                        << "\nnode 1.8 tcp 127.0.0.1:" << made->b.localPort() << "\n";
    ::setenv("CLK_LIB_CONF", file.c_str(), 1);
    clk::useTimeSourceForNewSessions(&made->clock);
    return made;
  }();
  return *s;
}

class Session {
 public:
  explicit Session(std::uint8_t mode)
      : mode_(mode), servers_{Server(setup().a), Server(setup().b)}, start_(setup().clock.now()) {
    std::int32_t error = 0;
    handle_ = ClkOpen(0, &error);
    require(handle_ != CLK_ERROR, "the session opens");
    setup().clock.onIdle = [this] { return serversMove(); };
  }
  ~Session() {
    setup().clock.onIdle = nullptr;
    for (Server& s : servers_) s.closeAll();
    ClkClose(handle_);
    for (Server& s : servers_) s.closeAll();
  }

  void send(Cursor& in) {
    const std::uint8_t node = (in.byte() & 1) ? 8 : 7;
    const ClkMessageHeader to{clkSendFlags, 1, node, 0, clkKindFins};
    const std::uint8_t read[] = {1, 1, 0x82, 0, 5, 0, 0, 1};
    if (ClkSendMessage(handle_, &to, read, sizeof read) == 0) ++sent_;
  }

  void receive(Cursor& in) {
    ClkMessageHeader from{};
    std::uint8_t reply[16] = {};
    const std::int32_t got = ClkReceiveMessage(handle_, &from, reply, 6, in.byte());
    readServers();
    require(got == 6 || got == -1, "a receive hands over a 6-byte answer or fails");
    if (got != 6) return;
    require(++answered_ <= sent_, "no more answers are handed over than requests were sent");
    const std::uint16_t marker = wire::loadBE16(reply + 4);
    require(reply[0] == 1 && reply[1] == 1 && reply[2] == 0 && reply[3] == 0 && marker < written_.size(),
            "what is handed over is a response a server wrote");
    require(handed_.insert(marker).second, "a response is handed over once");
    const Written& w = written_[marker];
    require(w.requestsBefore.has_value(), "what is handed over was written out whole");
    require(from.network == 1 && from.node == w.sourceNode && from.unit == 0,
            "the header names the destination the response came from");
    const auto& seen = seen_[w.server];
    std::size_t before = *w.requestsBefore;
    bool answers = false;
    for (const Seen& s : seen) {
      if (s.connection != w.connection || before == 0) continue;
      --before;
      answers = answers || (s.header.sid == w.sid && s.header.da1 == w.sourceNode);
    }
    require(answers, "a response is handed over only for a request sent over its connection before it was written");
    if (w.answers) checkRouted(w, marker);
  }

  void accept(Cursor& in) { servers_[in.byte() & 1].accept(); }

  void greet(Cursor& in) {
    const std::uint8_t pick = in.byte(), node = in.byte(), error = in.byte();
    const auto [server, k] = connectionOf(pick);
    server->queue(k, fins::encodeServerNodeResponse(node, 1, (error & 0x80) ? error : 0u));
  }

  void answer(Cursor& in) {
    const std::uint8_t pick = in.byte(), which = in.byte(), mutation = in.byte();
    const auto [server, k] = connectionOf(pick);
    std::vector<const Seen*> own;
    for (const Seen& s : seen_[indexOf(*server)]) {
      if (s.connection == k) own.push_back(&s);
    }
    if (own.empty()) return;
    const Seen* picked = own[which % own.size()];
    const fins::FinsHeader& request = picked->header;
    const std::uint8_t sid = static_cast<std::uint8_t>(request.sid + (mutation & 1));
    const std::uint8_t node = static_cast<std::uint8_t>(request.da1 + ((mutation >> 1) & 1));
    const auto index = static_cast<std::size_t>(picked - seen_[indexOf(*server)].data());
    respond(*server, k + ((mutation >> 2) & 1), sid, node,
            (mutation & 3) == 0 ? std::optional<std::size_t>(index) : std::nullopt);
  }

  void forge(Cursor& in) {
    const std::uint8_t pick = in.byte(), sid = in.byte(), node = (in.byte() & 1) ? 8 : 7;
    const auto [server, k] = connectionOf(pick);
    respond(*server, k, sid, node);
  }

  void write(Cursor& in) {
    const std::uint8_t pick = in.byte(), count = in.byte();
    const auto [server, k] = connectionOf(pick);
    flush(*server, k, count);
  }

  void close(Cursor& in) {
    const auto [server, k] = connectionOf(in.byte());
    readServers();
    server->close(k);
  }

  void bad(Cursor& in) {
    const std::uint8_t pick = in.byte(), kind = in.byte() % 3;
    const auto [server, k] = connectionOf(pick);
    const Bytes badMagic{'F', 'I', 'N', 'X', 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0};
    const Bytes badLength{'F', 'I', 'N', 'S', 0, 0, 0, 4, 0, 0, 0, 2};
    const Bytes errorCode = fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0x20, {});
    server->queue(k, kind == 0 ? badMagic : kind == 1 ? badLength : errorCode);
  }

  void time(Cursor& in) { setup().clock.advance(std::chrono::milliseconds(10) * in.byte()); }

 private:
  std::size_t indexOf(const Server& server) const { return &server == &servers_[1] ? 1 : 0; }

  // The answer w was written for a request of another connection: taken
  // within a quarantine only when that request was answered before.
  void checkRouted(const Written& w, std::uint16_t marker) const {
    const Seen& own = seen_[w.server][*w.answers];
    if (own.connection == w.connection || setup().clock.now() - start_ >= clk::RequestBook::quarantine) return;
    const bool answeredBefore = std::any_of(handed_.begin(), handed_.end(), [&](std::uint16_t m) {
      const Written& h = written_[m];
      return m != marker && h.server == w.server && h.connection == own.connection && h.sid == own.header.sid &&
             h.sourceNode == own.header.da1;
    });
    require(answeredBefore, "an answer routed onto another connection is never taken for a request of that one");
  }

  // Connection `pick` counts through server A's connections, then B's.
  std::pair<Server*, std::size_t> connectionOf(std::uint8_t pick) {
    const std::size_t inA = servers_[0].connections().size(), all = inA + servers_[1].connections().size();
    const std::size_t k = all == 0 ? 0 : pick % all;
    return k < inA ? std::pair{&servers_[0], k} : std::pair{&servers_[1], k - inA};
  }

  // Queues a response from 1.<node>.0 with that SID and a marker of its own on
  // connection k; answers: the request it was written for, unchanged.
  void respond(Server& server, std::size_t k, std::uint8_t sid, std::uint8_t node,
               std::optional<std::size_t> answers = std::nullopt) {
    if (k >= server.connections().size() || written_.size() >= 0xFFFF) return;
    const auto marker = static_cast<std::uint16_t>(written_.size());
    const fins::FinsHeader header{0xC0, 0, 2, 0, 9, 0, 1, node, 0, sid};
    const Bytes text{1, 1, 0, 0, static_cast<std::uint8_t>(marker >> 8), static_cast<std::uint8_t>(marker)};
    const std::size_t endsAt =
        server.queue(k, fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, fins::encodeFinsFrame(header, text)));
    written_.push_back(Written{indexOf(server), k, sid, node, endsAt, std::nullopt, answers});
  }

  // Writes up to count queued bytes of connection k (0: all), after taking in
  // what came, and notes the responses whose last byte went out.
  bool flush(Server& server, std::size_t k, std::size_t count) {
    readServers();
    if (!server.write(k, count)) return false;
    const Server::Connection& c = server.connections()[k];
    for (Written& w : written_) {
      if (w.server == indexOf(server) && w.connection == k && !w.requestsBefore && w.endsAt <= c.written) {
        w.requestsBefore = c.requests;
      }
    }
    return true;
  }

  void readServers() {
    for (std::size_t s = 0; s < 2; ++s) servers_[s].read(seen_[s]);
  }

  // The servers' turn while the session waits, in the automatic modes; true
  // when anything moved.
  bool serversMove() {
    if ((mode_ & 3) == 0) return false;
    bool moved = false;
    for (std::size_t s = 0; s < 2; ++s) {
      Server& server = servers_[s];
      while ((mode_ & 1) && server.accept()) {
        server.queue(server.connections().size() - 1, fins::encodeServerNodeResponse(42, 1, 0u));
        moved = true;
      }
      moved = server.read(seen_[s]) || moved;
      for (std::size_t k = 0; k < server.connections().size(); ++k) {
        if (mode_ & 2) answerNew(s, k);
        if ((mode_ & 1) && flush(server, k, 0)) moved = true;
      }
    }
    return moved;
  }

  void answerNew(std::size_t s, std::size_t k) {
    auto& c = servers_[s].connections()[k];
    std::size_t index = 0;
    for (const Seen& seen : seen_[s]) {
      if (seen.connection != k) continue;
      if (index++ < c.answered) continue;
      respond(servers_[s], k, seen.header.sid, seen.header.da1, static_cast<std::size_t>(&seen - seen_[s].data()));
      ++c.answered;
    }
  }

  std::uint8_t mode_;
  Server servers_[2];
  std::int32_t handle_ = CLK_ERROR;
  std::vector<Seen> seen_[2];
  std::vector<Written> written_;
  std::set<std::uint16_t> handed_;
  std::uint32_t sent_ = 0, answered_ = 0;
  clk::Clock::time_point start_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Cursor in{std::span<const std::uint8_t>(data, size)};
  Session session(in.byte());
  // A bounded script, so that an input costs at most a few milliseconds.
  for (int op = 0; in.more() && op < maxOperations; ++op) {
    switch (in.byte() % 10) {
      case 0: session.send(in); break;
      case 1: session.receive(in); break;
      case 2: session.accept(in); break;
      case 3: session.greet(in); break;
      case 4: session.answer(in); break;
      case 5: session.forge(in); break;
      case 6: session.write(in); break;
      case 7: session.close(in); break;
      case 8: session.bad(in); break;
      default: session.time(in); break;
    }
  }
  return 0;
}
