#pragma once
// A FINS/UDP controller on a loopback port, in a thread of the test, whose
// answers tell which datagram they answer: every word it reads back holds
// valueBase + the number of the datagram (1, 2, 3... in the order they came).
// Chosen datagrams are answered late, twice, or not at all; a late answer can
// be held back until its SID comes round again, to arrive just before the
// answer to that later request.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/udp_socket.h"

namespace testsupport {

class FinsResponder {
 public:
  struct Options {
    int answerAfterMs = 0;            // how long every answer takes
    std::map<int, int> delayMs = {};  // datagram number -> how late its answer is instead
    std::set<int> drop = {};          // datagram numbers never answered
    std::set<int> twice = {};         // datagram numbers answered twice
    // Datagram numbers whose late answer, once due, waits for a later request
    // from the same address to the same destination with the same SID, and
    // goes out just before that one is answered; or holdAtMostMs after it was due.
    std::set<int> heldForSid = {};
    int holdAtMostMs = 1000;
    std::uint16_t valueBase = 1000;
  };

  // What came in: the FINS header's destination, source and SID, and the command's first word address.
  struct Request {
    std::uint8_t dna, da1, da2, sna, sa1, sid;
    std::uint16_t command;  // 0x0101 read, 0x0102 write
    std::uint8_t area;
    std::uint16_t address;
  };

  explicit FinsResponder(Options options);
  ~FinsResponder();
  FinsResponder(const FinsResponder&) = delete;
  FinsResponder& operator=(const FinsResponder&) = delete;

  std::uint16_t port() const { return port_; }
  std::uint16_t valueOf(int datagram) const { return static_cast<std::uint16_t>(options_.valueBase + datagram); }
  // The datagrams received so far, in order (datagram n is requests()[n - 1]).
  std::vector<Request> requests() const;

 private:
  struct Due {
    std::vector<std::uint8_t> datagram;
    platform::Ipv4Endpoint to;
    std::chrono::steady_clock::time_point at;
    bool held = false;  // then sent at `at` only with a request of its SID, else at `latest`
    std::chrono::steady_clock::time_point latest = {};
  };
  void serve();
  void answer(const std::uint8_t* datagram, std::size_t size, const platform::Ipv4Endpoint& from);
  // Sends the held answers due that the request from `from` with this header springs.
  void springHeld(const std::uint8_t* header, const platform::Ipv4Endpoint& from);

  Options options_;
  platform::UdpSocket socket_;
  std::uint16_t port_ = 0;
  std::vector<Due> due_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
