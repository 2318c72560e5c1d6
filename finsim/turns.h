#pragma once
// The server's turns between finsim's loops, given in the order they were
// asked for. A plain mutex promises no order: a loop that always has work
// (a FINS/TCP client pipelining a burst) could take it again and again while
// the other loop waits with a datagram in hand. Here a loop that asks while
// the other holds the turn goes next, so two busy loops alternate.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace finsim {

class Turns {
 public:
  // The turn, held until it goes out of scope.
  class Held {
   public:
    explicit Held(Turns& turns) : turns_(turns) { turns_.take(); }
    ~Held() { turns_.give(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Turns& turns_;
  };

  // How many loops are waiting for their turn (not the one holding it).
  int waiting() const;

 private:
  void take();
  void give();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t nextTicket_ = 0;  // the ticket the next loop to ask is given
  std::uint64_t serving_ = 0;     // the ticket whose turn it is
};

}  // namespace finsim
