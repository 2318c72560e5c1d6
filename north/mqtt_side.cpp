// The MQTT side: clkhost as a Sparkplug B edge node over libmosquitto.
#include "north/mqtt_side.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "north/broker_link.h"
#include "north/edge_node.h"
#include "north/host_state.h"
#include "north/mqtt_session.h"
#include "north/value_store.h"
#include "north/write_commands.h"
#include "text/text.h"
#include "text/time_text.h"

namespace north {
namespace {

constexpr std::uint16_t plainPort = 1883;
constexpr std::uint16_t tlsPort = 8883;
// How long the start waits for the broker's first answer; a stop for the
// broker to take NDEATH, then to see the disconnect: a broker that hangs
// holds the stop up for their sum at most.
constexpr int firstAnswerWaitMs = 5000;
constexpr int deathWaitMs = 700;
constexpr int disconnectWaitMs = 300;
constexpr const char* passwordVariable = "CLKHOST_MQTT_PASSWORD";
// The encoded metrics of one DDATA of stored values: bounded, so that a live
// message waits behind one such at most.
constexpr std::size_t forwardMessageBytes = 16 * 1024;
// Payload published and not yet confirmed by a sign of life, kept in memory;
// beyond it the oldest go to the store. Small enough that a stop stores the
// rest within a tenth of a second or so.
constexpr std::size_t unconfirmedMaxBytes = 1024 * 1024;
// A sign of life is asked at most this often: what was published waits about
// that long to be confirmed, and a broker that takes everything costs a probe
// every few cycles, not one a cycle.
constexpr std::int64_t signOfLifeSpacingMs = 1000;

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void say(const std::string& line) { std::fprintf(stderr, "clkhost: mqtt: %s\n", line.c_str()); }

std::size_t metricsBytes(const sparkplug::Message& m) { return m.payload.size(); }

std::string endpointText(const BrokerAddress& b) {
  // An IPv6 address in brackets, as --mqtt takes it.
  const bool v6 = b.host.find(':') != std::string::npos;
  return (v6 ? "[" + b.host + "]" : b.host) + ":" + std::to_string(b.port);
}

// A DDATA on its way, kept until the broker shows a sign of life after it:
// live values go to the store if it never does, stored ones leave the store when it does.
struct Unconfirmed {
  std::uint64_t order = 0;  // its place among the messages published on this connection
  std::uint8_t unit = 0;
  std::vector<sparkplug::Metric> live;
  std::vector<StorePosition> stored;
  std::size_t bytes = 0;
};

class SparkplugSide : public MqttSide {
 public:
  SparkplugSide(sparkplug::NodeIdentity id, const std::vector<tags::Tag>& tags, std::set<std::string> writable,
                const MqttSettings& settings, std::unique_ptr<ValueStore> store, std::string primaryHostId)
      : node_(std::move(id)), gate_(tags, std::move(writable)),
        link_(endpointText(settings.brokers.front()), settings.clientId), severalBrokers_(settings.brokers.size() > 1),
        maxQueuedBytes_(settings.maxQueuedBytes), store_(std::move(store)),
        probeFilter_(sparkplug::nodeTopic(node_.identity(), "NCMD") + "/probe"),
        primaryHostId_(std::move(primaryHostId)), stateTopic_(primaryHostId_.empty() ? "" : hostStateTopic(primaryHostId_)) {}
  ~SparkplugSide() override { session_.stop(0); }

  bool start(const MqttSettings& settings, std::string& why);
  void cycleDone(std::shared_ptr<const Snapshot> latest) override;
  std::vector<WriteCommand> takeWrites() override;
  MqttStatus status() override;
  void stop() override;

 private:
  void publishAll(std::vector<sparkplug::Message> messages);
  void keepUnsent(sparkplug::Message& m);
  void keepUnconfirmed(sparkplug::Message& m, std::vector<StorePosition> stored);
  void spillUnconfirmed(std::size_t keepBytes);
  void askForSignOfLife();
  void onSignOfLife(int mid);
  void confirm(std::uint64_t upTo);
  void forward();
  void sayStoreNotes();
  void resumeAfterDrops();
  void onConnected();
  void onLost(const std::string& why);
  void onMessage(const std::string& topic, std::span<const std::uint8_t> payload);
  void onHostState(std::span<const std::uint8_t> payload);
  void hostWentOffline();
  void onCommand(const sparkplug::TopicParts& parts, const sparkplug::Payload& payload);

  std::mutex mutex_;  // the node, the latest snapshot and the writes: the host's thread and the network's
  sparkplug::EdgeNode node_;
  WriteGate gate_;
  std::shared_ptr<const Snapshot> latest_ = std::make_shared<Snapshot>();
  std::vector<WriteCommand> writes_;
  BrokerLink link_;
  bool severalBrokers_;
  std::size_t maxQueuedBytes_;
  bool dropping_ = false;     // the queue for the broker is full: messages are dropped
  std::uint64_t dropped_ = 0;
  std::unique_ptr<ValueStore> store_;  // none: --store=off
  std::string probeFilter_;
  std::deque<Unconfirmed> unconfirmed_;
  std::size_t unconfirmedBytes_ = 0;
  std::uint64_t published_ = 0;       // messages with values published on this connection
  std::optional<int> probeMid_;       // the sign of life asked for ...
  std::optional<std::int64_t> probedAtMs_;  // ... when (the steady clock)
  std::uint64_t probeCovers_ = 0;     // ... and the messages it covers
  StorePosition forwardedUpTo_;       // the stored values already sent on this connection
  // The primary host application whose STATE the births wait for; none: births as soon as connected.
  std::string primaryHostId_;
  std::string stateTopic_;
  PrimaryHost primaryHost_;
  std::optional<std::string> closing_;  // we close the connection ourselves, for this reason
  MqttSession session_;
  bool stopped_ = false;
};

bool SparkplugSide::start(const MqttSettings& settings, std::string& why) {
  MqttHandlers handlers;
  handlers.connected = [this] { onConnected(); };
  handlers.lost = [this](const std::string& reason) { onLost(reason); };
  handlers.message = [this](const std::string& topic, std::span<const std::uint8_t> payload) { onMessage(topic, payload); };
  handlers.movedOn = [this](const BrokerAddress& from, const BrokerAddress& to, bool asked) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string reason = asked ? "the primary host " + primaryHostId_ + " is offline on " + endpointText(from)
                                  : "no connection to " + endpointText(from);
    say(link_.movedTo(endpointText(to), reason));
    primaryHost_.newBroker();
  };
  if (store_) {
    handlers.acknowledged = [this](int mid) { onSignOfLife(mid); };
    handlers.drained = [this] {
      const std::lock_guard<std::mutex> lock(mutex_);
      forward();
    };
  }
  sparkplug::Message will;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    will = node_.nextWill();
  }
  if (!session_.start(settings, will, std::move(handlers), why)) return false;
  bool refused = false;
  std::string state;
  if (session_.waitForFirstAnswer(firstAnswerWaitMs, refused, state)) return true;
  // With several brokers a refusal moves on to the next, as a broker away does.
  if (refused && !severalBrokers_) return why = state, false;
  say("no connection to " + endpointText(settings.brokers.front()) + " yet (" + state +
      "); polling goes on, and the values are published once it connects");
  return true;
}

// With the mutex held. A broker that takes nothing (hung, or too slow for
// the values) gets no more than maxQueuedBytes; the rest is dropped and
// counted, its values kept in the store when there is one.
void SparkplugSide::publishAll(std::vector<sparkplug::Message> messages) {
  for (sparkplug::Message& m : messages) {
    const PublishOutcome outcome = session_.publish(m);
    if (outcome == PublishOutcome::queued) {
      keepUnconfirmed(m, {});
      continue;
    }
    keepUnsent(m);
    if (outcome != PublishOutcome::queueFull) continue;
    ++dropped_;
    if (!dropping_) {
      say("the broker takes no messages: " + std::to_string(maxQueuedBytes_ / 1024) + " KiB wait for it; messages are " +
          "dropped (counted in clkhost_mqtt_messages_dropped_total)" + (store_ ? ", their values kept in the store," : "") +
          " until it takes them");
    }
    dropping_ = true;
  }
  askForSignOfLife();
}

// With the mutex held: the values of a DDATA that did not go out go to the store.
void SparkplugSide::keepUnsent(sparkplug::Message& m) {
  if (!store_ || m.values.empty() || m.values.front().isHistorical) return;
  std::vector<HeldValue> held;
  held.reserve(m.values.size());
  for (sparkplug::Metric& v : m.values) held.push_back({m.unit, std::move(v)});
  store_->add(held, nowMs());
  sayStoreNotes();
}

// With the mutex held: a DDATA handed to the library waits for the broker's next sign of life.
void SparkplugSide::keepUnconfirmed(sparkplug::Message& m, std::vector<StorePosition> stored) {
  if (!store_ || m.values.empty()) return;
  Unconfirmed u{++published_, m.unit, {}, std::move(stored), metricsBytes(m)};
  if (u.stored.empty()) u.live = std::move(m.values);
  unconfirmedBytes_ += u.bytes;
  unconfirmed_.push_back(std::move(u));
  // A broker silent for long: the oldest go to the store (sent again later; a duplicate, never a loss).
  if (unconfirmedBytes_ > unconfirmedMaxBytes) spillUnconfirmed(unconfirmedMaxBytes / 2);
}

// With the mutex held: unconfirmed values beyond keepBytes (all: 0), oldest
// first, into the store; stored ones stay there, to be sent again.
void SparkplugSide::spillUnconfirmed(std::size_t keepBytes) {
  std::vector<HeldValue> held;
  while (!unconfirmed_.empty() && unconfirmedBytes_ > keepBytes) {
    Unconfirmed& u = unconfirmed_.front();
    for (sparkplug::Metric& v : u.live) held.push_back({u.unit, std::move(v)});
    unconfirmedBytes_ -= u.bytes;
    unconfirmed_.pop_front();
  }
  if (held.empty()) return;
  store_->add(held, nowMs());
  sayStoreNotes();
}

// With the mutex held: one probe at a time, covering every message published before it.
void SparkplugSide::askForSignOfLife() {
  if (!store_ || probeMid_ || unconfirmed_.empty()) return;
  const std::int64_t now = steadyMs();
  if (probedAtMs_ && now - *probedAtMs_ < signOfLifeSpacingMs) return;  // the next cycle asks
  probedAtMs_ = now;
  probeMid_ = session_.probe(probeFilter_);
  probeCovers_ = published_;
}

void SparkplugSide::onSignOfLife(int mid) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!probeMid_ || *probeMid_ != mid) return;
  probeMid_.reset();
  confirm(probeCovers_);
  askForSignOfLife();
  forward();
}

// With the mutex held: the broker has the messages up to that one; stored values among them leave the store.
void SparkplugSide::confirm(std::uint64_t upTo) {
  std::vector<StorePosition> out;
  while (!unconfirmed_.empty() && unconfirmed_.front().order <= upTo) {
    Unconfirmed& u = unconfirmed_.front();
    out.insert(out.end(), u.stored.begin(), u.stored.end());
    unconfirmedBytes_ -= u.bytes;
    unconfirmed_.pop_front();
  }
  store_->forwarded(out);
  sayStoreNotes();
}

// With the mutex held: the next stored values, oldest first, once all else
// handed to the library has gone to the network and the births are out.
void SparkplugSide::forward() {
  if (!store_ || stopped_ || !node_.online() || !node_.born() || !session_.connected() || session_.queuedBytes() > 0) return;
  std::vector<StoredValue> values = store_->next(forwardedUpTo_, forwardMessageBytes);
  sayStoreNotes();
  if (values.empty()) return;
  std::vector<sparkplug::Metric> metrics;
  std::vector<StorePosition> positions;
  for (StoredValue& v : values) {
    metrics.push_back(std::move(v.value.metric));
    positions.push_back(v.at);
  }
  sparkplug::Message m = node_.historical(values.front().value.unit, std::move(metrics), nowMs());
  if (session_.publish(m) != PublishOutcome::queued) return;  // tried again when the queue drains or the next cycle
  forwardedUpTo_ = positions.back();
  keepUnconfirmed(m, std::move(positions));
  askForSignOfLife();
}

void SparkplugSide::sayStoreNotes() {
  for (const std::string& line : store_->takeNotes()) std::fprintf(stderr, "clkhost: store: %s\n", line.c_str());
}

// With the mutex held. Once half the queue has gone out, a rebirth says what
// is current, since the messages dropped left a gap in seq.
void SparkplugSide::resumeAfterDrops() {
  if (!dropping_ || session_.queuedBytes() > maxQueuedBytes_ / 2) return;
  dropping_ = false;
  say("the broker takes messages again; " + std::to_string(dropped_) + " dropped so far; a rebirth says what is current");
  publishAll(node_.rebirth(*latest_, nowMs()));
}

void SparkplugSide::cycleDone(std::shared_ptr<const Snapshot> latest) {
  const std::lock_guard<std::mutex> lock(mutex_);
  latest_ = std::move(latest);
  resumeAfterDrops();
  if (node_.online()) {
    publishAll(node_.cycle(*latest_, nowMs()));
    // Births wait for every scan class's first read; what the faster ones read meanwhile waits in the store.
    if (!node_.born() && store_) store_->add(node_.changesWhileAway(*latest_), nowMs());
    forward();
  } else if (store_) {
    // No connection: every value that changed waits in the store.
    store_->add(node_.changesWhileAway(*latest_), nowMs());
    sayStoreNotes();
  }
  if (store_) store_->syncIfDue(nowMs());
}

MqttStatus SparkplugSide::status() {
  const std::lock_guard<std::mutex> lock(mutex_);
  MqttStatus s{session_.connected(), dropped_, std::nullopt};
  if (store_) s.store = store_->status();
  return s;
}

std::vector<WriteCommand> SparkplugSide::takeWrites() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(writes_, {});
}

void SparkplugSide::stop() {
  std::optional<sparkplug::Message> death;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    death = node_.death();
  }
  // Without a connection there is no session for NDEATH to end.
  const bool deathTaken = death && session_.connected() && session_.publishAndWait(*death, deathWaitMs);
  if (death && session_.connected() && !deathTaken) {
    say("the broker did not take NDEATH in time; its will says the same once it sees the connection closed");
  }
  session_.stop(disconnectWaitMs);
  if (!store_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // The broker acknowledged NDEATH, so it has every message before it; else what it may not have is kept.
  if (deathTaken) confirm(published_);
  spillUnconfirmed(0);
  store_->syncIfDue(std::numeric_limits<std::int64_t>::max());
  const StoreStatus st = store_->status();
  if (st.values > 0) {
    std::fprintf(stderr, "clkhost: store: %llu value(s) wait in %s, the oldest read at %s; the next clkhost on it sends them\n",
                 static_cast<unsigned long long>(st.values), store_->file().c_str(), text::utcTimeText(*st.oldestMs).c_str());
  }
}

void SparkplugSide::onConnected() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return;
  say(link_.connected(steadyMs()));
  dropping_ = false;  // the births say what is current
  const sparkplug::NodeIdentity& id = node_.identity();
  session_.subscribe(sparkplug::nodeTopic(id, "NCMD"), 1);
  session_.subscribe(sparkplug::deviceTopic(id, "DCMD", "+"), 1);
  if (!primaryHostId_.empty()) {
    // Its retained STATE comes once the broker has the subscription; until it says online, values wait.
    primaryHost_.newConnection();
    session_.subscribe(stateTopic_, 1);
    say("waiting for the primary host " + primaryHostId_ + " to be online (" + stateTopic_ + ") before the births");
    return;
  }
  publishAll(node_.connected(*latest_, nowMs()));
  forward();
}

void SparkplugSide::onLost(const std::string& why) {
  const std::lock_guard<std::mutex> lock(mutex_);
  say(closing_ ? link_.closed(*closing_) : link_.lost(steadyMs(), why));
  closing_.reset();
  node_.disconnected();
  if (store_) {
    // What the broker may not have had goes to the store; stored values sent on it are sent again.
    spillUnconfirmed(0);
    probeMid_.reset();
    published_ = 0;
    forwardedUpTo_ = StorePosition{};
  }
  // The next connection is a new session: a new bdSeq in its will and its NBIRTH.
  session_.setWill(node_.nextWill());
}

void SparkplugSide::onMessage(const std::string& topic, std::span<const std::uint8_t> bytes) {
  if (!stateTopic_.empty() && topic == stateTopic_) return onHostState(bytes);
  const auto parts = sparkplug::parseTopic(node_.identity(), topic);
  if (!parts || (parts->type != "NCMD" && parts->type != "DCMD")) return;
  std::string why;
  const auto payload = sparkplug::decode(bytes, why);
  if (!payload) return say("refused a " + parts->type + " on " + text::visible(topic) + ": " + why);
  onCommand(*parts, *payload);
}

// A STATE of the primary host: births when it comes online, NDEATH and a new
// connection when it goes offline; anything else changes nothing.
void SparkplugSide::onHostState(std::span<const std::uint8_t> bytes) {
  std::string why;
  const auto state = parseHostState(bytes, why);
  if (!state) return say("refused a STATE on " + stateTopic_ + ": " + why + "; the primary host stays as it was");
  const std::lock_guard<std::mutex> lock(mutex_);
  // A STATE still arriving on a connection we are closing is for the next one to read again.
  if (stopped_ || closing_ || !session_.connected()) return;
  switch (primaryHost_.take(*state)) {
    case PrimaryHost::Change::none:
      // Offline here from the start: another broker may have it online.
      if (severalBrokers_ && !state->online) {
        closing_ = "the primary host " + primaryHostId_ + " is offline";
        session_.closeAndReconnect(std::nullopt, true);
      }
      return;
    case PrimaryHost::Change::stale:
      return say("ignored a STATE of the primary host " + primaryHostId_ + " older than the last one taken (timestamp " +
                 std::to_string(state->timestampMs) + ")");
    case PrimaryHost::Change::cameOnline:
      say("the primary host " + primaryHostId_ + " is online: the births go out");
      publishAll(node_.connected(*latest_, nowMs()));
      return forward();
    case PrimaryHost::Change::wentOffline:
      return hostWentOffline();
  }
}

// With the mutex held: NDEATH, then the connection closed and made again (a
// new bdSeq; to the next broker when there are several), on which the births
// wait for the host; values wait in the store.
void SparkplugSide::hostWentOffline() {
  say("the primary host " + primaryHostId_ + " is offline: NDEATH, and values wait" + (store_ ? " in the store" : "") +
      " until it is online again");
  closing_ = "the primary host " + primaryHostId_ + " is offline";
  session_.closeAndReconnect(node_.death(), severalBrokers_);
}

void SparkplugSide::onCommand(const sparkplug::TopicParts& parts, const sparkplug::Payload& payload) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (parts.type == "NCMD") {
    const sparkplug::Metric* rebirth = payload.metric(sparkplug::names::rebirth);
    const auto* yes = rebirth == nullptr ? nullptr : std::get_if<bool>(&rebirth->value);
    if (yes != nullptr && *yes) return publishAll(node_.rebirth(*latest_, nowMs()));
    return say("refused an NCMD: it asks for nothing but " + std::string(sparkplug::names::rebirth));
  }
  const auto unit = sparkplug::unitOfDevice(parts.device);
  if (!unit) return say("refused a DCMD to " + text::visible(parts.device) + ": no such device");
  CommandOutcome outcome = gate_.take(*unit, parts.device, payload);
  for (const std::string& line : outcome.refused) say(line);
  for (WriteCommand& w : outcome.accepted) {
    say("accepted a write of " + text::visible(w.tag.name) + " = " + text::visible(*w.tag.writeText) + " on " +
        parts.device + ", for the next cycle");
    writes_.push_back(std::move(w));
  }
}

// The password: the first line of --mqtt-password-file, else CLKHOST_MQTT_PASSWORD.
bool readPassword(const Settings& o, std::optional<std::string>& password, std::string& why) {
  if (o.mqttUser.empty()) return true;
  if (o.mqttPasswordFile.empty()) {
    if (const char* p = std::getenv(passwordVariable)) password = p;
    return true;
  }
  std::ifstream file(o.mqttPasswordFile, std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) return why = "--mqtt-password-file: cannot read " + o.mqttPasswordFile, false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  password = line;
  return true;
}

bool checkIds(const Settings& o, const std::vector<tags::Tag>& tags, std::string& why) {
  std::string problem;
  if (!sparkplug::validId(o.mqttGroup, problem)) return why = "--mqtt-group cannot be used: " + problem, false;
  if (!sparkplug::validId(o.mqttNode, problem)) return why = "--mqtt-node cannot be used: " + problem, false;
  if (!o.mqttPrimaryHost.empty() && !sparkplug::validId(o.mqttPrimaryHost, problem)) {
    return why = "--mqtt-primary-host cannot be used: " + problem, false;
  }
  for (const tags::Tag& t : tags) {
    if (t.name == sparkplug::names::unitId || t.name == sparkplug::names::address) {
      return why = "--mqtt: the tag name " + t.name + " is the name of a device metric of its own; rename the tag", false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<MqttSide> startMqtt(const Settings& o, const std::vector<tags::Tag>& tags, std::string& why) {
  if (!checkIds(o, tags, why)) return nullptr;
  const std::set<std::string> writable(o.mqttWrites.begin(), o.mqttWrites.end());
  const std::string unknown = WriteGate(tags, writable).unknownName();
  if (!unknown.empty()) return why = "--mqtt-writes names no tag of the items file: " + text::visible(unknown), nullptr;
  MqttSettings settings;
  const bool tls = !o.mqttCaFile.empty() || !o.mqttCaPath.empty();
  for (BrokerAddress b : o.mqttBrokers) {
    if (b.port == 0) b.port = tls ? tlsPort : plainPort;
    settings.brokers.push_back(std::move(b));
  }
  settings.clientId = o.mqttClientId.empty() ? "clkhost-" + o.mqttGroup + "-" + o.mqttNode : o.mqttClientId;
  settings.user = o.mqttUser;
  if (!readPassword(o, settings.password, why)) return nullptr;
  settings.caFile = o.mqttCaFile, settings.caPath = o.mqttCaPath;
  settings.certFile = o.mqttCertFile, settings.keyFile = o.mqttKeyFile;
  const sparkplug::NodeIdentity node{o.mqttGroup, o.mqttNode};
  std::unique_ptr<ValueStore> store;
  if (!o.storeOff) {
    // Refused before the broker is tried and before anything is polled.
    const std::string file = o.storeFile.empty() ? defaultStoreFile(node) : o.storeFile;
    if (!(store = ValueStore::open(file, node, o.storeMaxBytes, why))) return why = "--store: " + why, nullptr;
    const StoreStatus waiting = store->status();
    if (waiting.values > 0) {
      std::fprintf(stderr, "clkhost: store: %llu value(s) wait in %s, the oldest read at %s; they go out after the births\n",
                   static_cast<unsigned long long>(waiting.values), file.c_str(), text::utcTimeText(*waiting.oldestMs).c_str());
    }
  }
  auto side = std::make_unique<SparkplugSide>(node, tags, writable, settings, std::move(store), o.mqttPrimaryHost);
  if (!side->start(settings, why)) return why = "--mqtt: " + why, nullptr;
  return side;
}

}  // namespace north
