#pragma once
// The embedded simulator back end: simulated controllers in the host process,
// one per destination, and the faults clk_lib.conf injects.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "clk/backend.h"
#include "clk/clk_config.h"

namespace clk {

class SimBackend final : public Backend {
 public:
  SimBackend(ClkConfig config, std::shared_ptr<Counters> counters);

  std::int32_t send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error) override;
  std::int32_t receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                       std::int32_t& error) override;

 private:
  // A message on its way back, ready at readyAt, for the request numbered request.
  struct Message {
    ClkMessageHeader header;
    std::vector<std::uint8_t> bytes;
    Clock::time_point readyAt;
    std::uint32_t request;
  };

  void deliverLater(Message message);
  void await(std::uint32_t request);
  // Drops ready messages whose request is no longer awaited; true when the
  // first message is ready and awaited.
  bool firstReadyIsAwaited(Clock::time_point now);
  void giveUpAll();

  ClkConfig config_;
  std::shared_ptr<Counters> counters_;
  std::deque<Message> inbox_;  // in the order the messages become ready
  std::set<std::uint32_t> awaited_;
  std::uint32_t nextRequest_ = 1;
};

}  // namespace clk
