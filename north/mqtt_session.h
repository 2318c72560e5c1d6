#pragma once
// One MQTT 3.1.1 client (libmosquitto) with its network thread: connects,
// keeps reconnecting, publishes, and hands what arrives to the handlers,
// which run on that thread. The will can change between connections.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "north/edge_node.h"

struct mosquitto;
struct mosquitto_message;

namespace north {

struct MqttSettings {
  std::string host;
  std::uint16_t port = 1883;
  std::string clientId;
  std::string user;                     // empty: none
  std::optional<std::string> password;  // only with a user
  std::string caFile, caPath, certFile, keyFile;  // TLS when caFile or caPath is given
  int keepAliveSeconds = 30;
};

struct MqttHandlers {
  std::function<void()> connected;  // after each CONNACK that accepted us
  std::function<void()> lost;       // the connection is gone; a new one is being tried
  std::function<void(const std::string& topic, std::span<const std::uint8_t> payload)> message;
};

class MqttSession {
 public:
  MqttSession();
  ~MqttSession();
  MqttSession(const MqttSession&) = delete;
  MqttSession& operator=(const MqttSession&) = delete;

  // Sets the client up with the will and starts connecting on the network
  // thread; false with the reason when the settings cannot be used.
  bool start(const MqttSettings& settings, const sparkplug::Message& will, MqttHandlers handlers, std::string& why);
  // Waits for the first answer to the connection; true when it was accepted.
  // why: the broker's refusal, or what holds the connection up.
  bool waitForFirstAnswer(int timeoutMs, bool& refused, std::string& why);
  // The will of the next connection; call from the lost handler.
  void setWill(const sparkplug::Message& will);
  void subscribe(const std::string& pattern, int qos);
  void publish(const sparkplug::Message& message);
  // Publishes with QoS 1 and waits until the broker has it, at most timeoutMs; true when it does.
  bool publishAndWait(const sparkplug::Message& message, int timeoutMs);
  // Disconnects (the will is not sent) and stops the network thread.
  void stop();

 private:
  static void onConnect(mosquitto* client, void* self, int rc);
  static void onDisconnect(mosquitto* client, void* self, int rc);
  static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);
  static void onPublish(mosquitto* client, void* self, int mid);

  mosquitto* client_ = nullptr;
  MqttHandlers handlers_;
  bool loopStarted_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<int> firstAnswer_;  // the first CONNACK's code
  std::string firstAnswerNote_;     // why no connection was made at once
  int awaitedMid_ = -1;             // the QoS 1 message publishAndWait waits for
  bool awaitedAcked_ = false;       // ... the broker has it
};

}  // namespace north
