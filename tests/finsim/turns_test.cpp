// The turn rule between finsim's loops, without the network: a loop that asks
// for the turn while the other holds it goes next, however soon the holder asks
// again. With a plain mutex the holder could take it back at once, again and
// again (a FINS/TCP burst starving the datagrams).

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "finsim/turns.h"

namespace {

// Waits until `count` loops wait for the turn: a state both threads reach, not a time.
void waitForWaiters(const finsim::Turns& turns, int count) {
  while (turns.waiting() < count) std::this_thread::yield();
}

TEST(FinsimTurns, ALoopThatAskedWhileTheOtherHeldGoesBeforeItsNextTurn) {
  finsim::Turns turns;
  std::string order;
  std::mutex orderGuard;
  const auto note = [&](char who) {
    const std::lock_guard<std::mutex> lock(orderGuard);
    order += who;
  };

  std::thread datagrams;
  {
    const finsim::Turns::Held burst(turns);
    note('t');
    datagrams = std::thread([&] {
      const finsim::Turns::Held datagram(turns);
      note('u');
    });
    waitForWaiters(turns, 1);
  }
  // The burst comes straight back for more, as a loop with frames waiting does.
  for (int round = 0; round < 3; ++round) {
    const finsim::Turns::Held burst(turns);
    note('t');
  }
  datagrams.join();
  EXPECT_EQ(order, "tuttt");
}

TEST(FinsimTurns, TwoBusyLoopsAlternate) {
  finsim::Turns turns;
  constexpr int rounds = 200;
  std::string order;  // written only while the turn is held
  const auto loop = [&](char who) {
    for (int k = 0; k < rounds; ++k) {
      const finsim::Turns::Held turn(turns);
      order += who;
      // Hand over only once the other loop waits, so that both always have work.
      if (order.size() < 2 * rounds) waitForWaiters(turns, 1);
    }
  };
  std::thread first;
  {
    // Both start asking while neither has served: the first turn is held here.
    const finsim::Turns::Held start(turns);
    first = std::thread(loop, 'a');
    waitForWaiters(turns, 1);
  }
  std::thread second(loop, 'b');
  first.join();
  second.join();
  ASSERT_EQ(order.size(), 2u * rounds);
  for (std::size_t k = 1; k < order.size(); ++k) ASSERT_NE(order[k], order[k - 1]) << "at " << k << ": " << order;
}

TEST(FinsimTurns, NobodyWaitsWhenTheTurnIsFree) {
  finsim::Turns turns;
  EXPECT_EQ(turns.waiting(), 0);
  {
    const finsim::Turns::Held held(turns);
    EXPECT_EQ(turns.waiting(), 0);
  }
  const finsim::Turns::Held again(turns);  // not held by anybody: taken at once
  EXPECT_EQ(turns.waiting(), 0);
}

}  // namespace
