#pragma once
// A FINS/TCP server on a loopback port, in a thread of the test, that can
// misbehave on purpose: stay silent in the node address exchange, refuse it
// with an error code, close the connection when a given request comes, answer
// late or in single bytes, hold a late answer back until its SID comes round
// again on that connection. Its answers tell which request they answer: every
// word read back holds valueBase + the number of the request (1, 2, 3... over
// all connections).

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"
#include "tests/support/fins_responder.h"

namespace testsupport {

class FinsTcpResponder {
 public:
  struct Options {
    std::uint32_t assignNode = 42;       // the client's node when it asks for an automatic one
    std::uint32_t serverNode = 7;
    bool silentHandshake = false;        // never answers the node address request
    std::uint32_t handshakeError = 0;    // answers it with this FINS/TCP error code (then closes)
    std::set<int> closeOn = {};          // request numbers at which the connection is closed, unanswered
    std::map<int, int> delayMs = {};     // request number -> how late its answer is
    int answerAfterMs = 0;               // how long every other answer takes
    // Request numbers whose late answer, once due, waits for a later request
    // on the same connection to the same destination with the same SID, and
    // goes out just before that one is answered; or holdAtMostMs after it was due.
    std::set<int> heldForSid = {};
    int holdAtMostMs = 1000;
    bool byteByByte = false;             // answers come one byte per send
    std::uint16_t valueBase = 2000;
  };

  struct Seen {
    std::vector<std::uint32_t> askedNodes;  // from each node address request
    std::vector<std::uint8_t> sourceNodes;  // SA1 of each FINS request
    std::vector<FinsResponder::Request> requests;  // each FINS request, request n at n - 1
    int connections = 0;
  };

  explicit FinsTcpResponder(Options options);
  ~FinsTcpResponder();
  FinsTcpResponder(const FinsTcpResponder&) = delete;
  FinsTcpResponder& operator=(const FinsTcpResponder&) = delete;

  std::uint16_t port() const { return port_; }
  std::uint16_t valueOf(int request) const { return static_cast<std::uint16_t>(options_.valueBase + request); }
  Seen seen() const;

 private:
  struct Client {
    platform::TcpStream stream;
    std::vector<std::uint8_t> in;
    bool greeted = false;
  };
  struct Due {
    std::size_t client;
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point at;
    bool held = false;  // then sent at `at` only with a request of its SID, else at `latest`
    std::chrono::steady_clock::time_point latest = {};
  };
  void serve();
  void sendDue();
  void acceptClients();
  bool readClient(std::size_t k);
  bool onFrame(std::size_t k, std::uint32_t command, const std::vector<std::uint8_t>& data);
  bool onFinsRequest(std::size_t k, const std::vector<std::uint8_t>& frame);
  void sendTo(std::size_t k, const std::vector<std::uint8_t>& bytes);
  void send(const Due& due);
  // Sends the held answers due that this request on client k springs.
  void springHeld(std::size_t k, const std::vector<std::uint8_t>& request);

  Options options_;
  platform::TcpListener listener_;
  std::uint16_t port_ = 0;
  std::vector<Client> clients_;
  std::vector<Due> due_;
  int requests_ = 0;
  mutable std::mutex mutex_;
  Seen seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
