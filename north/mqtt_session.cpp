#include "north/mqtt_session.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>

namespace north {
namespace {

// Reconnects after 1 s, doubling up to 30 s while the broker stays away.
constexpr int reconnectDelayMs = 1000;
constexpr int reconnectDelayMaxMs = 30000;
// How long the network thread waits for the network at a turn: the most a stop waits for it.
constexpr int loopSliceMs = 100;

// libmosquitto's own initialisation, once for the process.
void initialiseLibrary() {
  static const int done = mosquitto_lib_init();
  (void)done;
}

int payloadLength(const sparkplug::Message& m) { return static_cast<int>(m.payload.size()); }

std::string problem(const char* what, int rc) { return std::string(what) + ": " + mosquitto_strerror(rc); }

bool configureTls(mosquitto* client, const MqttSettings& s, std::string& why) {
  if (s.caFile.empty() && s.caPath.empty()) return true;
  const auto text = [](const std::string& v) { return v.empty() ? nullptr : v.c_str(); };
  const int rc = mosquitto_tls_set(client, text(s.caFile), text(s.caPath), text(s.certFile), text(s.keyFile), nullptr);
  if (rc != MOSQ_ERR_SUCCESS) return why = problem("the TLS settings cannot be used (a file missing or unreadable?)", rc), false;
  return true;
}

}  // namespace

MqttSession::MqttSession() { initialiseLibrary(); }

MqttSession::~MqttSession() {
  stop(0);
  if (client_ != nullptr) mosquitto_destroy(client_);
}

bool MqttSession::start(const MqttSettings& s, const sparkplug::Message& will, MqttHandlers handlers, std::string& why) {
  if (s.brokers.empty()) return why = "no broker to connect to", false;
  handlers_ = std::move(handlers);
  maxQueuedBytes_ = s.maxQueuedBytes;
  brokers_ = s.brokers;
  keepAliveSeconds_ = s.keepAliveSeconds;
  // A clean session: a Sparkplug node starts afresh with each connection, births and all.
  client_ = mosquitto_new(s.clientId.c_str(), true, this);
  if (client_ == nullptr) return why = "cannot make an MQTT client (out of memory?)", false;
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Our own thread runs the loop; the host's thread publishes.
  mosquitto_threaded_set(client_, true);
  mosquitto_connect_callback_set(client_, &MqttSession::onConnect);
  mosquitto_disconnect_callback_set(client_, &MqttSession::onDisconnect);
  mosquitto_message_callback_set(client_, &MqttSession::onMessage);
  mosquitto_publish_callback_set(client_, &MqttSession::onPublish);
  mosquitto_unsubscribe_callback_set(client_, &MqttSession::onUnsubscribe);
  if (!s.user.empty()) {
    const int rc = mosquitto_username_pw_set(client_, s.user.c_str(), s.password ? s.password->c_str() : nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return why = problem("the user name cannot be used", rc), false;
  }
  if (!configureTls(client_, s, why)) return false;
  setWill(will);
  // Non-blocking: an address that drops connection attempts holds up nothing.
  const int rc = mosquitto_connect_async(client_, brokers_[0].host.c_str(), brokers_[0].port, keepAliveSeconds_);
  // A broker not there yet is tried again; a name that does not resolve or an address of no use is not.
  if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_EAI) return why = problem("cannot connect", rc), false;
  if (rc != MOSQ_ERR_SUCCESS) {
    const std::lock_guard<std::mutex> lock(mutex_);
    firstAnswerNote_ = problem("not connected yet", rc);
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

// The network thread: the library's loop a slice at a time, and a new
// connection after a pause whenever there is none. A connection lost gets
// one attempt on its broker; an attempt that fails (no answer, or refused)
// moves on to the next broker, when there are several.
void MqttSession::run() {
  int delayMs = reconnectDelayMs;
  bool wasUp = false;  // the broker accepted this attempt's connection
  while (!stopping_.load()) {
    const int rc = mosquitto_loop(client_, loopSliceMs, 1);
    if (connected_.load()) delayMs = reconnectDelayMs, wasUp = true;
    if (rc == MOSQ_ERR_SUCCESS || disconnecting_.load()) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping_.load(); });
    lock.unlock();
    delayMs = std::min(delayMs * 2, reconnectDelayMaxMs);
    if (stopping_.load() || disconnecting_.load()) continue;
    const bool asked = nextBrokerAsked_.exchange(false);
    if (brokers_.size() > 1 && (asked || !wasUp)) connectToNextBroker(asked);
    else mosquitto_reconnect_async(client_);
    wasUp = false;
  }
}

void MqttSession::connectToNextBroker(bool asked) {
  const BrokerAddress& from = brokers_[broker_];
  broker_ = (broker_ + 1) % brokers_.size();
  const BrokerAddress& to = brokers_[broker_];
  if (handlers_.movedOn) handlers_.movedOn(from, to, asked);
  // Another host for the same client: an error here shows at the next turn of the loop, which moves on again.
  mosquitto_connect_async(client_, to.host.c_str(), to.port, keepAliveSeconds_);
}

bool MqttSession::waitForFirstAnswer(int timeoutMs, bool& refused, std::string& why) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return firstAnswer_.has_value(); });
  refused = firstAnswer_.has_value() && *firstAnswer_ != 0;
  if (!firstAnswer_) {
    why = firstAnswerNote_.empty() ? "no answer from the broker yet" : firstAnswerNote_;
    return false;
  }
  if (refused) why = std::string("the broker refused the connection: ") + mosquitto_connack_string(*firstAnswer_);
  return !refused;
}

void MqttSession::setWill(const sparkplug::Message& will) {
  mosquitto_will_set(client_, will.topic.c_str(), payloadLength(will), will.payload.data(), will.qos, will.retain);
}

void MqttSession::subscribe(const std::string& pattern, int qos) {
  mosquitto_subscribe(client_, nullptr, pattern.c_str(), qos);
}

void MqttSession::closeAndReconnect(const std::optional<sparkplug::Message>& last, bool nextBroker) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_.load()) return;  // gone already: the next connection is on its way
  nextBrokerAsked_ = nextBroker;
  int mid = -1;
  if (last && mosquitto_publish(client_, &mid, last->topic.c_str(), payloadLength(*last), last->payload.data(), 1,
                                last->retain) == MOSQ_ERR_SUCCESS) {
    closeAfterMid_ = mid;
  } else {
    mosquitto_disconnect(client_);
  }
}

PublishOutcome MqttSession::publish(const sparkplug::Message& m) {
  // Held while the library takes it, so that its sent callback finds the
  // message counted, and a connection lost meanwhile clears the count after it.
  const std::lock_guard<std::mutex> lock(mutex_);
  // Not connected: dropped; the births of the next connection say what is current.
  if (!connected_.load()) return PublishOutcome::notConnected;
  if (queuedBytes_ + m.payload.size() > maxQueuedBytes_) return PublishOutcome::queueFull;
  int mid = -1;
  if (mosquitto_publish(client_, &mid, m.topic.c_str(), payloadLength(m), m.payload.data(), m.qos, m.retain) !=
      MOSQ_ERR_SUCCESS) {
    return PublishOutcome::failed;
  }
  queued_[mid] = m.payload.size();
  queuedBytes_ += m.payload.size();
  return PublishOutcome::queued;
}

std::optional<int> MqttSession::probe(const std::string& filter) {
  const std::lock_guard<std::mutex> lock(mutex_);
  int mid = -1;
  if (!connected_.load() || mosquitto_unsubscribe(client_, &mid, filter.c_str()) != MOSQ_ERR_SUCCESS) return std::nullopt;
  return mid;
}

std::size_t MqttSession::queuedBytes() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return queuedBytes_;
}

bool MqttSession::publishAndWait(const sparkplug::Message& m, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaitedAcked_ = false;
  int mid = -1;
  if (mosquitto_publish(client_, &mid, m.topic.c_str(), payloadLength(m), m.payload.data(), 1, m.retain) !=
      MOSQ_ERR_SUCCESS) {
    return false;
  }
  awaitedMid_ = mid;
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return awaitedAcked_; });
}

void MqttSession::stop(int timeoutMs) {
  if (!thread_.joinable()) return;
  if (connected_.load()) {
    disconnecting_ = true;
    mosquitto_disconnect(client_);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !connected_.load(); });
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void MqttSession::onConnect(mosquitto*, void* self, int rc) {
  auto* s = static_cast<MqttSession*>(self);
  {
    const std::lock_guard<std::mutex> lock(s->mutex_);
    if (!s->firstAnswer_) s->firstAnswer_ = rc;
    s->connected_ = rc == 0;
  }
  s->changed_.notify_all();
  if (rc == 0 && s->handlers_.connected) s->handlers_.connected();
}

void MqttSession::onDisconnect(mosquitto*, void* self, int rc) {
  auto* s = static_cast<MqttSession*>(self);
  bool wasConnected = false;
  {
    // What the library had not sent is gone with the connection.
    const std::lock_guard<std::mutex> lock(s->mutex_);
    wasConnected = s->connected_.exchange(false);
    s->closeAfterMid_ = -1;
    s->queued_.clear();
    s->queuedBytes_ = 0;
  }
  s->changed_.notify_all();
  // Our own disconnect, or an attempt that never connected: nothing to say.
  if (wasConnected && !s->disconnecting_.load() && s->handlers_.lost) s->handlers_.lost(mosquitto_strerror(rc));
}

void MqttSession::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
  auto* s = static_cast<MqttSession*>(self);
  if (!s->handlers_.message || m->topic == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(m->payload);
  s->handlers_.message(m->topic, std::span<const std::uint8_t>(bytes, bytes == nullptr ? 0 : static_cast<std::size_t>(m->payloadlen)));
}

void MqttSession::onPublish(mosquitto*, void* self, int mid) {
  auto* s = static_cast<MqttSession*>(self);
  bool drained = false;
  bool close = false;
  {
    const std::lock_guard<std::mutex> lock(s->mutex_);
    if (mid == s->awaitedMid_) s->awaitedAcked_ = true;
    close = mid == s->closeAfterMid_;
    const auto it = s->queued_.find(mid);
    if (it != s->queued_.end()) {
      s->queuedBytes_ -= it->second;
      s->queued_.erase(it);
      drained = s->queued_.empty();
    }
  }
  s->changed_.notify_all();
  if (close) mosquitto_disconnect(s->client_);
  if (drained && s->handlers_.drained) s->handlers_.drained();
}

void MqttSession::onUnsubscribe(mosquitto*, void* self, int mid) {
  auto* s = static_cast<MqttSession*>(self);
  if (s->handlers_.acknowledged) s->handlers_.acknowledged(mid);
}

}  // namespace north
