#pragma once
// The embedded simulator back end: simulated controllers in the host process,
// one per destination, and the faults clk_lib.conf injects.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "clk/backend.h"
#include "clk/clk_config.h"
#include "clk/demotion.h"

namespace clk {

class SimBackend final : public Backend {
 public:
  SimBackend(ClkConfig config, std::shared_ptr<Counters> counters, TimeSource& time);

  std::int32_t send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error,
                    std::string& via) override;
  std::int32_t receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                       std::int32_t& error) override;
  const Drops& drops() const override { return book_.drops(); }

 private:
  // A message on its way back, ready at readyAt, for the request it answers.
  struct Message {
    ClkMessageHeader header;
    std::vector<std::uint8_t> bytes;
    Clock::time_point readyAt;
    RequestKey request;
    std::uint64_t serial;
  };

  RequestKey keyFor(const Destination& to);
  void deliverLater(Message message);
  // Hands the message over as the receive's result.
  std::int32_t handOver(Message& message, Clock::time_point now, ClkMessageHeader& header,
                        std::span<std::uint8_t> buffer, std::int32_t& error);
  // The first ready message that may be handed over, dropping the late ones before it.
  std::optional<Message> nextReady(Clock::time_point now);
  // The room of replies handed over or dropped is kept for the next ones: a
  // host that polls again and again allocates nothing here.
  std::vector<std::uint8_t> takeRoom();
  void keepRoom(std::vector<std::uint8_t> bytes);

  ClkConfig config_;
  std::shared_ptr<Counters> counters_;
  TimeSource& time_;
  RequestBook book_;
  Demotions misses_{Demotions::Settings{}, book_};  // counts misses in a row, demotes nothing
  std::vector<Message> inbox_;  // in the order the messages become ready; a few at most
  std::vector<std::vector<std::uint8_t>> room_;  // of replies gone, for the next ones
  Clock::time_point seen_{};  // the latest time read from time_
  std::uint32_t carrier_ = 1;  // a new round of SIDs when every one of the last is retired
};

}  // namespace clk
