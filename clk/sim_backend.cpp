#include "clk/sim_backend.h"

#include <algorithm>
#include <map>
#include <thread>

#include "common/bytes.h"
#include "interface/clk_errors.h"
#include "sim/controller.h"

namespace clk {
namespace {

constexpr std::int32_t strayKind = 2;

// The controllers keep their memory for the whole process, across sessions,
// as real ones do across a host's restarts.
sim::SimulatedController& controllerFor(const Destination& d, const ClkConfig& config) {
  static std::map<Destination, sim::SimulatedController> controllers;
  auto it = controllers.find(d);
  if (it == controllers.end()) {
    it = controllers.emplace(d, sim::SimulatedController{}).first;
    for (const auto& [code, size] : config.areaSizes) it->second.setAreaSize(code, size);
  }
  return it->second;
}

// The reply as the faults shape it: an end code in place of the data, cut short.
void shapeReply(const Faults& faults, std::vector<std::uint8_t>& reply) {
  if (faults.endCode) {
    reply.resize(4);
    wire::storeBE16(&reply[2], *faults.endCode);
  }
  if (faults.cutTo && static_cast<std::size_t>(*faults.cutTo) < reply.size()) {
    reply.resize(static_cast<std::size_t>(*faults.cutTo));
  }
}

}  // namespace

SimBackend::SimBackend(ClkConfig config, std::shared_ptr<Counters> counters)
    : config_(std::move(config)), counters_(std::move(counters)) {}

std::int32_t SimBackend::send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error) {
  const auto found = config_.faults.find(to);
  const Faults faults = found == config_.faults.end() ? Faults{} : found->second;
  if (faults.sendResult) return *faults.sendResult;
  if (faults.sendFailCode) {
    error = *faults.sendFailCode;
    return -1;
  }
  std::vector<std::uint8_t> reply = controllerFor(to, config_).handle(body);
  const std::uint32_t request = nextRequest_++;
  await(request);
  ++counters_->sent;
  if (faults.drop) return 0;
  shapeReply(faults, reply);
  const ClkMessageHeader from{0, to.network, to.node, to.unit, clkKindFins};
  const auto now = Clock::now();
  if (faults.stray) {
    ClkMessageHeader other = from;
    other.kind = strayKind;
    deliverLater(Message{other, reply, now, request});
  }
  deliverLater(Message{from, std::move(reply), now + std::chrono::milliseconds(faults.delayMs), request});
  return 0;
}

std::int32_t SimBackend::receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                                 std::int32_t& error) {
  for (;;) {
    const auto now = Clock::now();
    if (firstReadyIsAwaited(now)) {
      Message message = std::move(inbox_.front());
      inbox_.pop_front();
      header = message.header;
      // A message of another kind comes before the answer; only the answer ends the wait.
      if (message.header.kind == clkKindFins) {
        awaited_.erase(message.request);
        ++counters_->answered;
      }
      return handOver(message.bytes, buffer, error);
    }
    if (now >= deadline) {
      giveUpAll();
      error = error::timeout;
      return -1;
    }
    auto wakeAt = deadline;
    if (!inbox_.empty()) wakeAt = std::min(wakeAt, inbox_.front().readyAt);
    std::this_thread::sleep_until(wakeAt);
  }
}

void SimBackend::deliverLater(Message message) {
  const auto after = std::upper_bound(inbox_.begin(), inbox_.end(), message.readyAt,
                                      [](Clock::time_point t, const Message& m) { return t < m.readyAt; });
  inbox_.insert(after, std::move(message));
}

void SimBackend::await(std::uint32_t request) {
  if (awaited_.size() >= maxAwaited) {
    awaited_.erase(awaited_.begin());
    ++counters_->timedOut;
  }
  awaited_.insert(request);
}

bool SimBackend::firstReadyIsAwaited(Clock::time_point now) {
  while (!inbox_.empty() && inbox_.front().readyAt <= now) {
    if (awaited_.count(inbox_.front().request) != 0) return true;
    inbox_.pop_front();
    ++counters_->lateDropped;
  }
  return false;
}

void SimBackend::giveUpAll() {
  counters_->timedOut += static_cast<std::uint32_t>(awaited_.size());
  awaited_.clear();
}

}  // namespace clk
