#include "clk/sim_backend.h"

#include <algorithm>
#include <map>
#include <optional>
#include <thread>

#include "clk/api/clk_errors.h"
#include "fins/fins_commands.h"
#include "sim/controller.h"
#include "wire/bytes.h"

namespace clk {
namespace {

constexpr std::int32_t strayKind = 2;
constexpr const char* simulatorVia = clkSimulatorText;
// Reply buffers kept for reuse: more than a host has on their way at once.
constexpr std::size_t keptRooms = 8;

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
    reply.resize(fins::responseHeadLength);
    wire::storeBE16(&reply[fins::endCodeOffset], *faults.endCode);
  }
  if (faults.cutTo && static_cast<std::size_t>(*faults.cutTo) < reply.size()) {
    reply.resize(static_cast<std::size_t>(*faults.cutTo));
  }
}

}  // namespace

SimBackend::SimBackend(ClkConfig config, std::shared_ptr<Counters> counters, TimeSource& time)
    : config_(std::move(config)), counters_(std::move(counters)), time_(time), book_(time, *counters_) {
  counters_->endpoints.push_back(EndpointHealth{simulatorVia, false, {}});  // endpoint 0, as the keys say
}

// Every destination is served, and none is demoted: a dropping controller
// costs its timeout on every request, as on the board.
std::int32_t SimBackend::send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error,
                              std::string& via) {
  via = simulatorVia;
  const auto found = config_.faults.find(to);
  const Faults faults = found == config_.faults.end() ? Faults{} : found->second;
  if (faults.sendResult) return *faults.sendResult;
  if (faults.sendFailCode) {
    error = *faults.sendFailCode;
    return -1;
  }
  std::vector<std::uint8_t> reply = takeRoom();
  controllerFor(to, config_).handle(body, reply);
  const RequestKey key = keyFor(to);
  const std::uint64_t serial = book_.await(key, Answers::once);
  counters_->add(&Tally::sent, key.endpoint, &to);
  if (faults.drop) {
    keepRoom(std::move(reply));
    return 0;
  }
  shapeReply(faults, reply);
  const ClkMessageHeader from{0, to.network, to.node, to.unit, clkKindFins};
  const auto now = time_.now();
  seen_ = now;
  if (faults.stray) {
    ClkMessageHeader other = from;
    other.kind = strayKind;
    std::vector<std::uint8_t> copy = takeRoom();
    copy.assign(reply.begin(), reply.end());
    deliverLater(Message{other, std::move(copy), now, key, serial});
  }
  deliverLater(Message{from, std::move(reply), now + std::chrono::milliseconds(faults.delayMs), key, serial});
  return 0;
}

// Every destination shares one round of SIDs; a new round when all of it is retired.
RequestKey SimBackend::keyFor(const Destination& to) {
  auto sid = book_.freeSid(0, carrier_);
  if (!sid) sid = book_.freeSid(0, ++carrier_);
  return RequestKey{sid.value_or(0), to, 0, carrier_};
}

std::int32_t SimBackend::receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                                 std::int32_t& error) {
  book_.beginReceive();
  // What was ready at the latest time read is ready now, the clock never goes
  // back: an answer ready at its send is handed over without reading it again
  // (and misses_, which demotes nothing, shows the same at any time).
  if (auto message = nextReady(seen_)) return handOver(*message, seen_, header, buffer, error);
  for (;;) {
    const auto now = time_.now();
    seen_ = now;
    if (auto message = nextReady(now)) return handOver(*message, now, header, buffer, error);
    if (now >= deadline) {
      for (const AwaitedRequest& r : book_.awaited()) misses_.missed(r.key.to, now);
      book_.giveUpAll();
      showDemotions(misses_, now, *counters_);
      error = error::timeout;
      return -1;
    }
    auto wakeAt = deadline;
    if (!inbox_.empty()) wakeAt = std::min(wakeAt, inbox_.front().readyAt);
    std::this_thread::sleep_for(std::chrono::milliseconds(time_.blockingMs(wakeAt)));
    time_.idledUntil(wakeAt);
  }
}

std::int32_t SimBackend::handOver(Message& message, Clock::time_point now, ClkMessageHeader& header,
                                  std::span<std::uint8_t> buffer, std::int32_t& error) {
  header = message.header;
  showDemotions(misses_, now, *counters_);
  const std::int32_t length = clk::handOver(message.bytes, buffer, error);
  keepRoom(std::move(message.bytes));
  return length;
}

void SimBackend::deliverLater(Message message) {
  const auto after = std::upper_bound(inbox_.begin(), inbox_.end(), message.readyAt,
                                      [](Clock::time_point t, const Message& m) { return t < m.readyAt; });
  inbox_.insert(after, std::move(message));
}

// A message of another kind comes before the answer and is handed over while
// its request is awaited, without ending the wait; the answer ends it.
std::optional<SimBackend::Message> SimBackend::nextReady(Clock::time_point now) {
  while (!inbox_.empty() && inbox_.front().readyAt <= now) {
    Message m = std::move(inbox_.front());
    inbox_.erase(inbox_.begin());
    if (m.header.kind != clkKindFins && book_.awaits(m.serial)) return m;
    const Reply reply{0, m.request.carrier, m.request.sid, m.request.to, m.serial, commandAndEndCode(m.bytes), {}};
    if (book_.judge(reply).verdict == Verdict::answer) {
      misses_.answered(m.request.to);
      return m;
    }
    keepRoom(std::move(m.bytes));
  }
  return std::nullopt;
}

std::vector<std::uint8_t> SimBackend::takeRoom() {
  if (room_.empty()) return {};
  std::vector<std::uint8_t> bytes = std::move(room_.back());
  room_.pop_back();
  return bytes;
}

void SimBackend::keepRoom(std::vector<std::uint8_t> bytes) {
  if (room_.size() < keptRooms) room_.push_back(std::move(bytes));
}

}  // namespace clk
