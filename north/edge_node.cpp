#include "north/edge_node.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "host/failure.h"

namespace north::sparkplug {
namespace {

constexpr std::uint64_t seqModulus = 256;
constexpr std::uint64_t bdSeqModulus = 256;

Property property(const char* key, DataType type, Value value) { return Property{key, type, std::move(value)}; }

Metric scalar(std::string name, DataType type, Value value, std::int64_t timestampMs) {
  Metric m;
  m.name = std::move(name);
  m.datatype = type;
  m.value = std::move(value);
  m.timestamp = static_cast<std::uint64_t>(timestampMs);
  return m;
}

// The node's own metrics beside bdSeq and the rebirth control: what serves
// the values, and the run's requests by outcome.
std::vector<Metric> nodeMetrics(const Snapshot& s) {
  const host::RunStatistics& st = s.statistics;
  const std::int64_t at = s.cycleStartedMs;
  std::vector<Metric> m;
  m.push_back(scalar("Node Info/Version", DataType::string, s.version, at));
  m.push_back(scalar("Node Info/Backend", DataType::string, s.backend, at));
  m.push_back(scalar("Statistics/Cycles", DataType::uint64, st.cycles, at));
  m.push_back(scalar("Statistics/Requests", DataType::uint64, st.requests, at));
  m.push_back(scalar("Statistics/Good", DataType::uint64, st.good, at));
  m.push_back(scalar("Statistics/Erroneous", DataType::uint64, st.erroneous, at));
  m.push_back(scalar("Statistics/Timed Out", DataType::uint64, st.timedOut, at));
  m.push_back(scalar("Statistics/Not Sent", DataType::uint64, st.notSent, at));
  return m;
}

std::set<std::uint8_t> unitsOf(const Snapshot& s) {
  std::set<std::uint8_t> units;
  for (const TagState& t : s.tags) units.insert(t.unitId);
  return units;
}

std::string addressOf(const Snapshot& s, std::uint8_t unit) {
  const auto d = s.statistics.destinations.find(unit);
  return d == s.statistics.destinations.end() ? std::string() : d->second.address;
}

// How far apart two integers of one kind are, exactly; two doubles, as doubles.
std::optional<double> distance(const Value& a, const Value& b) {
  if (const auto* x = std::get_if<std::uint64_t>(&a)) {
    if (const auto* y = std::get_if<std::uint64_t>(&b)) return static_cast<double>(*x > *y ? *x - *y : *y - *x);
  }
  if (const auto* x = std::get_if<std::int64_t>(&a)) {
    if (const auto* y = std::get_if<std::int64_t>(&b)) {
      const auto ux = static_cast<std::uint64_t>(*x), uy = static_cast<std::uint64_t>(*y);
      return static_cast<double>(*x > *y ? ux - uy : uy - ux);
    }
  }
  const auto* x = std::get_if<double>(&a);
  const auto* y = std::get_if<double>(&b);
  if (x != nullptr && y != nullptr) return std::fabs(*x - *y);
  return std::nullopt;
}

// Whether a good value moved far enough from the one last published to be
// published: any change, or with a deadband more than it. A value that stays
// NaN has not moved; one that becomes NaN or infinite has.
bool moved(const Value& last, const Value& now, double deadband) {
  if (last == now) return false;
  const auto* x = std::get_if<double>(&last);
  const auto* y = std::get_if<double>(&now);
  if (x != nullptr && y != nullptr && std::isnan(*x) && std::isnan(*y)) return false;
  if (deadband <= 0.0) return true;
  const std::optional<double> d = distance(last, now);
  return !d || !(*d <= deadband);
}

Payload payloadAt(std::int64_t nowMs) {
  Payload p;
  p.timestamp = static_cast<std::uint64_t>(nowMs);
  return p;
}

}  // namespace

bool answers(const Snapshot& latest, std::uint8_t unit) {
  const auto d = latest.statistics.destinations.find(unit);
  // A controller no request has gone to yet has given no sign of being dead.
  return d == latest.statistics.destinations.end() || d->second.state == host::DestinationState::online;
}

Metric tagMetric(const TagState& tag) {
  Metric m;
  m.name = tag.name;
  m.datatype = tag.type;
  m.timestamp = static_cast<std::uint64_t>(tag.readMs);
  if (tag.good) {
    m.value = tag.value;
    m.properties.push_back(property(names::quality, DataType::int32, qualityGood));
    if (tag.nonFatalCpuError) m.properties.push_back(property(names::nonFatalCpuError, DataType::boolean, true));
    return m;
  }
  // Never the last good value: no value at all, a bad quality and why.
  m.isNull = true;
  m.properties.push_back(property(names::quality, DataType::int32, qualityBad));
  m.properties.push_back(property(names::reason, DataType::string, tag.failure.text));
  m.properties.push_back(property(names::reasonCode, DataType::string, std::string(host::reasonKey(tag.failure.kind))));
  return m;
}

std::uint64_t EdgeNode::nextSeq() noexcept {
  const std::uint64_t seq = seq_;
  seq_ = (seq_ + 1) % seqModulus;
  return seq;
}

Message EdgeNode::nextWill() {
  if (willMade_) bdSeq_ = (bdSeq_ + 1) % bdSeqModulus;
  willMade_ = true;
  Payload p;
  p.metrics.push_back(scalar(names::bdSeq, DataType::int64, static_cast<std::int64_t>(bdSeq_), 0));
  p.metrics.back().timestamp.reset();
  return {nodeTopic(id_, "NDEATH"), encode(p), 1, false, 0, {}};
}

std::vector<Message> EdgeNode::connected(const Snapshot& latest, std::int64_t nowMs) {
  online_ = true;
  born_ = false;
  return births(latest, nowMs);
}

std::vector<Message> EdgeNode::rebirth(const Snapshot& latest, std::int64_t nowMs) {
  if (!online_) return {};
  born_ = false;
  return births(latest, nowMs);
}

std::vector<Message> EdgeNode::births(const Snapshot& latest, std::int64_t nowMs) {
  std::vector<Message> out;
  // The first cycle brings them; with scan classes the first cycle of every
  // class, so that no tag is born without a value read for it.
  const auto unread = [](const TagState& t) { return !t.seen; };
  if (latest.cycle == 0 || std::any_of(latest.tags.begin(), latest.tags.end(), unread)) return out;
  out.push_back(nodeBirth(latest, nowMs));
  devices_.clear();
  for (const std::uint8_t unit : unitsOf(latest)) deviceBirth(latest, unit, nowMs, out);
  born_ = true;
  return out;
}

Message EdgeNode::nodeBirth(const Snapshot& latest, std::int64_t nowMs) {
  seq_ = 0;
  Payload p = payloadAt(nowMs);
  p.seq = nextSeq();
  p.metrics.push_back(scalar(names::bdSeq, DataType::int64, static_cast<std::int64_t>(bdSeq_), nowMs));
  p.metrics.push_back(scalar(names::rebirth, DataType::boolean, false, nowMs));
  nodeMetrics_.clear();
  for (Metric& m : nodeMetrics(latest)) {
    nodeMetrics_[m.name] = Published{true, m.value, ""};
    p.metrics.push_back(std::move(m));
  }
  return {nodeTopic(id_, "NBIRTH"), encode(p), 0, false, 0, {}};
}

void EdgeNode::deviceBirth(const Snapshot& latest, std::uint8_t unit, std::int64_t nowMs, std::vector<Message>& out) {
  Device& device = devices_[unit];
  device = Device{};
  Payload p = payloadAt(nowMs);
  p.seq = nextSeq();
  p.metrics.push_back(scalar(names::unitId, DataType::uint8, std::uint64_t{unit}, latest.cycleStartedMs));
  const std::string address = addressOf(latest, unit);
  if (!address.empty()) p.metrics.push_back(scalar(names::address, DataType::string, address, latest.cycleStartedMs));
  for (const TagState& t : latest.tags) {
    if (t.unitId != unit) continue;
    p.metrics.push_back(tagMetric(t));
    // What a tag is stays for the life of the birth: told in it, not in each change.
    Metric& m = p.metrics.back();
    if (!t.engUnit.empty()) m.properties.push_back(property(names::engUnit, DataType::string, t.engUnit));
    if (!t.description.empty()) m.properties.push_back(property(names::description, DataType::string, t.description));
    device.metrics[t.name] = Published{t.good, t.value, t.failure.text};
  }
  out.push_back({deviceTopic(id_, "DBIRTH", deviceId(unit)), encode(p), 0, false, 0, {}});
  device.alive = true;
  // A controller that does not answer is born, so that consumers know its
  // tags (every one of them bad, with why), and declared dead at once.
  if (!answers(latest, unit)) out.push_back(deviceDeath(unit, nowMs));
}

Message EdgeNode::deviceDeath(std::uint8_t unit, std::int64_t nowMs) {
  devices_[unit].alive = false;
  Payload p = payloadAt(nowMs);
  p.seq = nextSeq();
  return {deviceTopic(id_, "DDEATH", deviceId(unit)), encode(p), 0, false, 0, {}};
}

std::optional<Message> EdgeNode::nodeData(const Snapshot& latest, std::int64_t nowMs) {
  Payload p = payloadAt(nowMs);
  for (Metric& m : nodeMetrics(latest)) {
    Published& last = nodeMetrics_[m.name];
    if (last.good && last.value == m.value) continue;
    last = Published{true, m.value, ""};
    p.metrics.push_back(std::move(m));
  }
  if (p.metrics.empty()) return std::nullopt;
  p.seq = nextSeq();
  return Message{nodeTopic(id_, "NDATA"), encode(p), 0, false, 0, {}};
}

std::optional<Message> EdgeNode::deviceData(const Snapshot& latest, std::uint8_t unit, std::int64_t nowMs) {
  Device& device = devices_[unit];
  Payload p = payloadAt(nowMs);
  for (const TagState& t : latest.tags) {
    if (t.unitId != unit) continue;
    const Published now{t.good, t.value, t.failure.text};
    Published& last = device.metrics[t.name];
    if (!worthTelling(last, now, t.deadband)) continue;
    last = now;
    p.metrics.push_back(tagMetric(t));
  }
  if (p.metrics.empty()) return std::nullopt;
  p.seq = nextSeq();
  return Message{deviceTopic(id_, "DDATA", deviceId(unit)), encode(p), 0, false, unit, std::move(p.metrics)};
}

bool EdgeNode::worthTelling(const Published& last, const Published& now, double deadband) {
  if (last.good != now.good) return true;
  if (!now.good) return last.reason != now.reason;
  return moved(last.value, now.value, deadband);
}

std::vector<HeldValue> EdgeNode::changesWhileAway(const Snapshot& latest) {
  std::vector<HeldValue> out;
  for (const TagState& t : latest.tags) {
    if (!t.seen) continue;
    const Published now{t.good, t.value, t.failure.text};
    Published& last = devices_[t.unitId].metrics[t.name];
    if (!worthTelling(last, now, t.deadband)) continue;
    last = now;
    out.push_back({t.unitId, tagMetric(t)});
  }
  return out;
}

Message EdgeNode::historical(std::uint8_t unit, std::vector<Metric> values, std::int64_t nowMs) {
  Payload p = payloadAt(nowMs);
  p.metrics = std::move(values);
  for (Metric& m : p.metrics) m.isHistorical = true;
  p.seq = nextSeq();
  return Message{deviceTopic(id_, "DDATA", deviceId(unit)), encode(p), 0, false, unit, std::move(p.metrics)};
}

std::vector<Message> EdgeNode::cycle(const Snapshot& latest, std::int64_t nowMs) {
  if (!online_) return {};
  if (!born_) return births(latest, nowMs);
  std::vector<Message> out;
  if (auto m = nodeData(latest, nowMs)) out.push_back(std::move(*m));
  for (const std::uint8_t unit : unitsOf(latest)) {
    const bool alive = devices_[unit].alive;
    const bool answering = answers(latest, unit);
    if (alive && !answering) out.push_back(deviceDeath(unit, nowMs));
    else if (!alive && answering) deviceBirth(latest, unit, nowMs, out);
    else if (alive) {
      if (auto m = deviceData(latest, unit, nowMs)) out.push_back(std::move(*m));
    }
  }
  return out;
}

std::optional<Message> EdgeNode::death() {
  if (!online_) return std::nullopt;
  online_ = false;
  Payload p;
  p.metrics.push_back(scalar(names::bdSeq, DataType::int64, static_cast<std::int64_t>(bdSeq_), 0));
  p.metrics.back().timestamp.reset();
  return Message{nodeTopic(id_, "NDEATH"), encode(p), 1, false, 0, {}};
}

}  // namespace north::sparkplug
