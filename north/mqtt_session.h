#pragma once
// One MQTT 3.1.1 client (libmosquitto) with a network thread of our own:
// connects to one broker at a time, keeps reconnecting (to the next broker,
// round robin, when one fails and there are several), publishes, and hands what arrives to the
// handlers, which run on that thread. The will can change between
// connections. The thread turns every loopSliceMs, so a stop never waits for
// the broker: a broker that hangs or an address that drops connection
// attempts holds it up no longer than that.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "north/edge_node.h"
#include "north/settings.h"

struct mosquitto;
struct mosquitto_message;

namespace north {

struct MqttSettings {
  std::vector<BrokerAddress> brokers;  // each with its port; tried in this order
  std::string clientId;
  std::string user;                     // empty: none
  std::optional<std::string> password;  // only with a user
  std::string caFile, caPath, certFile, keyFile;  // TLS when caFile or caPath is given
  int keepAliveSeconds = 30;
  // The bytes of payload that may wait for a broker that does not take them; more are dropped.
  std::size_t maxQueuedBytes = 8u << 20;
};

struct MqttHandlers {
  std::function<void()> connected;  // after each CONNACK that accepted us
  // The connection is gone (why: libmosquitto's reason); a new one is being tried.
  std::function<void(const std::string& why)> lost;
  std::function<void(const std::string& topic, std::span<const std::uint8_t> payload)> message;
  // The broker answered the probe of that message id: it has every message published before it.
  std::function<void(int mid)> acknowledged;
  // Every message handed to the library has gone to the network.
  std::function<void()> drained;
  // Connecting to the next broker: the last one failed, or asked: closeAndReconnect asked for it.
  std::function<void(const BrokerAddress& from, const BrokerAddress& to, bool asked)> movedOn;
};

// What publish did with a message.
enum class PublishOutcome { queued, notConnected, queueFull, failed };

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
  // Closes the connection (the broker sends no will) and connects again after
  // the usual pause, to the next broker when nextBroker and there are several;
  // the lost handler runs as for a drop. With a last message, it goes out
  // first with QoS 1 and the connection closes once the broker has it, which
  // keeps the library from sending it again on the next connection.
  void closeAndReconnect(const std::optional<sparkplug::Message>& last, bool nextBroker);
  // Queues the message unless there is no connection or maxQueuedBytes already wait.
  PublishOutcome publish(const sparkplug::Message& message);
  // Publishes with QoS 1 and waits until the broker has it, at most timeoutMs; true when it does.
  bool publishAndWait(const sparkplug::Message& message, int timeoutMs);
  // Asks the broker for a sign of life that comes after every message
  // published so far (an UNSUBSCRIBE of a filter never subscribed, which it
  // answers in order); its message id, none without a connection.
  std::optional<int> probe(const std::string& filter);
  bool connected() const noexcept { return connected_.load(); }
  // The payload bytes handed to the library that it has not yet passed to the network.
  std::size_t queuedBytes();
  // Disconnects (the will is not sent), waiting at most timeoutMs for the
  // broker to see it, and stops the network thread.
  void stop(int timeoutMs);

 private:
  void run();
  void connectToNextBroker(bool asked);
  static void onConnect(mosquitto* client, void* self, int rc);
  static void onDisconnect(mosquitto* client, void* self, int rc);
  static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);
  static void onPublish(mosquitto* client, void* self, int mid);
  static void onUnsubscribe(mosquitto* client, void* self, int mid);

  mosquitto* client_ = nullptr;
  MqttHandlers handlers_;
  std::vector<BrokerAddress> brokers_;
  std::size_t broker_ = 0;                // the one connected or tried now
  int keepAliveSeconds_ = 30;
  std::atomic<bool> nextBrokerAsked_{false};
  std::size_t maxQueuedBytes_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};     // the thread leaves at its next turn
  std::atomic<bool> disconnecting_{false};// our own disconnect: nothing to try again
  std::atomic<bool> connected_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<int> firstAnswer_;  // the first CONNACK's code
  std::string firstAnswerNote_;     // why no connection was made at once
  std::map<int, std::size_t> queued_;  // message id: payload bytes, until the library sent it
  std::size_t queuedBytes_ = 0;
  int awaitedMid_ = -1;             // the QoS 1 message publishAndWait waits for
  bool awaitedAcked_ = false;       // ... the broker has it
  int closeAfterMid_ = -1;          // the message after which publishAndReconnect closes the connection
};

}  // namespace north
