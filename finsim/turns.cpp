#include "finsim/turns.h"

namespace finsim {

void Turns::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  changed_.wait(lock, [&] { return serving_ == ticket; });
}

void Turns::give() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++serving_;
  }
  // Every waiter looks: only the one holding the next ticket goes on.
  changed_.notify_all();
}

int Turns::waiting() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t holdingOrWaiting = nextTicket_ - serving_;
  return holdingOrWaiting == 0 ? 0 : static_cast<int>(holdingOrWaiting - 1);
}

}  // namespace finsim
