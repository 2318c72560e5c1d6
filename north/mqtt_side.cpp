// The MQTT side: clkhost as a Sparkplug B edge node over libmosquitto.
#include "north/mqtt_side.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include "north/broker_link.h"
#include "north/edge_node.h"
#include "north/mqtt_session.h"
#include "north/write_commands.h"
#include "text/text.h"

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

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void say(const std::string& line) { std::fprintf(stderr, "clkhost: mqtt: %s\n", line.c_str()); }

class SparkplugSide : public MqttSide {
 public:
  SparkplugSide(sparkplug::NodeIdentity id, const std::vector<tags::Tag>& tags, std::set<std::string> writable,
                const MqttSettings& settings)
      : node_(std::move(id)), gate_(tags, std::move(writable)),
        link_(settings.host + ":" + std::to_string(settings.port), settings.clientId),
        maxQueuedBytes_(settings.maxQueuedBytes) {}
  ~SparkplugSide() override { session_.stop(0); }

  bool start(const MqttSettings& settings, std::string& why);
  void cycleDone(std::shared_ptr<const Snapshot> latest) override;
  std::vector<WriteCommand> takeWrites() override;
  MqttStatus status() override;
  void stop() override;

 private:
  void publishAll(const std::vector<sparkplug::Message>& messages);
  void resumeAfterDrops();
  void onConnected();
  void onLost(const std::string& why);
  void onMessage(const std::string& topic, std::span<const std::uint8_t> payload);
  void onCommand(const sparkplug::TopicParts& parts, const sparkplug::Payload& payload);

  std::mutex mutex_;  // the node, the latest snapshot and the writes: the host's thread and the network's
  sparkplug::EdgeNode node_;
  WriteGate gate_;
  std::shared_ptr<const Snapshot> latest_ = std::make_shared<Snapshot>();
  std::vector<WriteCommand> writes_;
  BrokerLink link_;
  std::size_t maxQueuedBytes_;
  bool dropping_ = false;     // the queue for the broker is full: messages are dropped
  std::uint64_t dropped_ = 0;
  MqttSession session_;
  bool stopped_ = false;
};

bool SparkplugSide::start(const MqttSettings& settings, std::string& why) {
  MqttHandlers handlers;
  handlers.connected = [this] { onConnected(); };
  handlers.lost = [this](const std::string& reason) { onLost(reason); };
  handlers.message = [this](const std::string& topic, std::span<const std::uint8_t> payload) { onMessage(topic, payload); };
  sparkplug::Message will;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    will = node_.nextWill();
  }
  if (!session_.start(settings, will, std::move(handlers), why)) return false;
  bool refused = false;
  std::string state;
  if (session_.waitForFirstAnswer(firstAnswerWaitMs, refused, state)) return true;
  if (refused) return why = state, false;
  say("no connection to " + settings.host + ":" + std::to_string(settings.port) + " yet (" + state +
      "); polling goes on, and the values are published once it connects");
  return true;
}

// With the mutex held. A broker that takes nothing (hung, or too slow for
// the values) gets no more than maxQueuedBytes; the rest is dropped and counted.
void SparkplugSide::publishAll(const std::vector<sparkplug::Message>& messages) {
  for (const sparkplug::Message& m : messages) {
    if (session_.publish(m) != PublishOutcome::queueFull) continue;
    ++dropped_;
    if (!dropping_) {
      say("the broker takes no messages: " + std::to_string(maxQueuedBytes_ / 1024) +
          " KiB wait for it; messages are dropped (counted in clkhost_mqtt_messages_dropped_total) until it takes them");
    }
    dropping_ = true;
  }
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
  publishAll(node_.cycle(*latest_, nowMs()));
}

MqttStatus SparkplugSide::status() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return {session_.connected(), dropped_};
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
  if (death && session_.connected() && !session_.publishAndWait(*death, deathWaitMs)) {
    say("the broker did not take NDEATH in time; its will says the same once it sees the connection closed");
  }
  session_.stop(disconnectWaitMs);
}

void SparkplugSide::onConnected() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return;
  say(link_.connected(steadyMs()));
  dropping_ = false;  // the births say what is current
  const sparkplug::NodeIdentity& id = node_.identity();
  session_.subscribe(sparkplug::nodeTopic(id, "NCMD"), 1);
  session_.subscribe(sparkplug::deviceTopic(id, "DCMD", "+"), 1);
  publishAll(node_.connected(*latest_, nowMs()));
}

void SparkplugSide::onLost(const std::string& why) {
  const std::lock_guard<std::mutex> lock(mutex_);
  say(link_.lost(steadyMs(), why));
  node_.disconnected();
  // The next connection is a new session: a new bdSeq in its will and its NBIRTH.
  session_.setWill(node_.nextWill());
}

void SparkplugSide::onMessage(const std::string& topic, std::span<const std::uint8_t> bytes) {
  const auto parts = sparkplug::parseTopic(node_.identity(), topic);
  if (!parts || (parts->type != "NCMD" && parts->type != "DCMD")) return;
  std::string why;
  const auto payload = sparkplug::decode(bytes, why);
  if (!payload) return say("refused a " + parts->type + " on " + text::visible(topic) + ": " + why);
  onCommand(*parts, *payload);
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
  settings.host = o.mqttHost;
  const bool tls = !o.mqttCaFile.empty() || !o.mqttCaPath.empty();
  settings.port = o.mqttPort != 0 ? o.mqttPort : tls ? tlsPort : plainPort;
  settings.clientId = o.mqttClientId.empty() ? "clkhost-" + o.mqttGroup + "-" + o.mqttNode : o.mqttClientId;
  settings.user = o.mqttUser;
  if (!readPassword(o, settings.password, why)) return nullptr;
  settings.caFile = o.mqttCaFile, settings.caPath = o.mqttCaPath;
  settings.certFile = o.mqttCertFile, settings.keyFile = o.mqttKeyFile;
  auto side = std::make_unique<SparkplugSide>(sparkplug::NodeIdentity{o.mqttGroup, o.mqttNode}, tags, writable, settings);
  if (!side->start(settings, why)) return why = "--mqtt: " + why, nullptr;
  return side;
}

}  // namespace north
