#include "north/mqtt_session.h"

#include <mosquitto.h>

#include <chrono>

namespace north {
namespace {

// Reconnects after 1 s, doubling up to 30 s while the broker stays away.
constexpr unsigned reconnectDelaySeconds = 1;
constexpr unsigned reconnectDelayMaxSeconds = 30;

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
  stop();
  if (client_ != nullptr) mosquitto_destroy(client_);
}

bool MqttSession::start(const MqttSettings& s, const sparkplug::Message& will, MqttHandlers handlers, std::string& why) {
  handlers_ = std::move(handlers);
  // A clean session: a Sparkplug node starts afresh with each connection, births and all.
  client_ = mosquitto_new(s.clientId.c_str(), true, this);
  if (client_ == nullptr) return why = "cannot make an MQTT client (out of memory?)", false;
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(client_, &MqttSession::onConnect);
  mosquitto_disconnect_callback_set(client_, &MqttSession::onDisconnect);
  mosquitto_message_callback_set(client_, &MqttSession::onMessage);
  mosquitto_publish_callback_set(client_, &MqttSession::onPublish);
  mosquitto_reconnect_delay_set(client_, reconnectDelaySeconds, reconnectDelayMaxSeconds, true);
  if (!s.user.empty()) {
    const int rc = mosquitto_username_pw_set(client_, s.user.c_str(), s.password ? s.password->c_str() : nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return why = problem("the user name cannot be used", rc), false;
  }
  if (!configureTls(client_, s, why)) return false;
  setWill(will);
  // The network thread first: a first connection that fails is then tried
  // again by it, as a lost one is.
  const int started = mosquitto_loop_start(client_);
  if (started != MOSQ_ERR_SUCCESS) return why = problem("cannot start the MQTT network thread", started), false;
  loopStarted_ = true;
  const int rc = mosquitto_connect_async(client_, s.host.c_str(), s.port, s.keepAliveSeconds);
  // A broker not there yet is tried again; a name that does not resolve or an address of no use is not.
  if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_EAI) return why = problem("cannot connect", rc), false;
  if (rc != MOSQ_ERR_SUCCESS) {
    const std::lock_guard<std::mutex> lock(mutex_);
    firstAnswerNote_ = problem("not connected yet", rc);
  }
  return true;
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

void MqttSession::publish(const sparkplug::Message& m) {
  // Not connected: dropped; the births of the next connection say what is current.
  mosquitto_publish(client_, nullptr, m.topic.c_str(), payloadLength(m), m.payload.data(), m.qos, m.retain);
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

void MqttSession::stop() {
  if (client_ == nullptr || !loopStarted_) return;
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  loopStarted_ = false;
}

void MqttSession::onConnect(mosquitto*, void* self, int rc) {
  auto* s = static_cast<MqttSession*>(self);
  {
    const std::lock_guard<std::mutex> lock(s->mutex_);
    if (!s->firstAnswer_) s->firstAnswer_ = rc;
  }
  s->changed_.notify_all();
  if (rc == 0 && s->handlers_.connected) s->handlers_.connected();
}

void MqttSession::onDisconnect(mosquitto*, void* self, int rc) {
  auto* s = static_cast<MqttSession*>(self);
  // rc 0: our own disconnect; nothing to try again.
  if (rc != 0 && s->handlers_.lost) s->handlers_.lost();
}

void MqttSession::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
  auto* s = static_cast<MqttSession*>(self);
  if (!s->handlers_.message || m->topic == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(m->payload);
  s->handlers_.message(m->topic, std::span<const std::uint8_t>(bytes, bytes == nullptr ? 0 : static_cast<std::size_t>(m->payloadlen)));
}

void MqttSession::onPublish(mosquitto*, void* self, int mid) {
  auto* s = static_cast<MqttSession*>(self);
  {
    const std::lock_guard<std::mutex> lock(s->mutex_);
    if (mid == s->awaitedMid_) s->awaitedAcked_ = true;
  }
  s->changed_.notify_all();
}

}  // namespace north
