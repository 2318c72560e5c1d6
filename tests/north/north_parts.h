#pragma once
// The real parts the northbound end-to-end tests start: Debian's mosquitto
// broker on a free loopback port and its mosquitto_sub client, each stopped
// by its own pid when the test ends; and raw HTTP clients.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/background_program.h"
#include "tests/support/test_support.h"

namespace northtest {

inline constexpr const char* mosquittoProgram = "/usr/sbin/mosquitto";
inline constexpr const char* subscribeProgram = "/usr/bin/mosquitto_sub";
inline constexpr const char* publishProgram = "/usr/bin/mosquitto_pub";
inline constexpr const char* passwordProgram = "/usr/bin/mosquitto_passwd";

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t freeLoopbackPort();
// True once something accepts connections on 127.0.0.1:port, waiting at most timeoutMs.
bool acceptsConnections(std::uint16_t port, int timeoutMs);

// A raw TCP connection to 127.0.0.1, for HTTP clients that misbehave on purpose.
class LoopbackConnection {
 public:
  explicit LoopbackConnection(std::uint16_t port);
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  bool connected() const noexcept { return connected_; }
  // Sends all of the bytes; false once the peer closed or reset the connection.
  bool send(const std::string& bytes);
  // What comes until the peer ends the connection (ended() then true) or timeoutMs pass.
  std::string receiveAll(int timeoutMs);
  bool ended() const noexcept { return ended_; }

 private:
  int socket_ = -1;
  bool connected_ = false;
  bool ended_ = false;
};

// The whole answer to GET path on 127.0.0.1:port; what came by timeoutMs.
std::string httpGet(std::uint16_t port, const std::string& path, int timeoutMs);

class Broker {
 public:
  // Starts mosquitto on a free loopback port; passwordFile: users allowed
  // (mosquitto_passwd's file), else anyone may connect.
  explicit Broker(const std::filesystem::path& folder, const std::string& passwordFile = "");
  // Starts mosquitto on this port, anyone may connect.
  Broker(const std::filesystem::path& folder, std::uint16_t port);
  std::uint16_t port() const noexcept { return port_; }
  bool ready() const noexcept { return ready_; }
  // SIGSTOP: a broker that hangs with its connections open; SIGCONT: back.
  void signal(int signal) const { program_->signal(signal); }

 private:
  void start(const std::filesystem::path& folder, const std::string& passwordFile);

  std::uint16_t port_ = 0;
  std::unique_ptr<testsupport::BackgroundProgram> program_;
  bool ready_ = false;
};

struct Received {
  std::string topic;
  std::vector<std::uint8_t> payload;
  std::string hex;  // the payload as mosquitto_sub printed it
};

// mosquitto_sub on spBv1.0/#, ready once the broker confirmed the subscription.
class Subscriber {
 public:
  explicit Subscriber(std::uint16_t port);
  bool ready() const noexcept { return ready_; }
  // The next message whose topic ends with suffix (earlier ones kept in all()); none after timeoutMs.
  std::optional<Received> waitFor(const std::string& suffix, int timeoutMs = 10000);
  const std::vector<Received>& all() const noexcept { return all_; }

 private:
  testsupport::BackgroundProgram program_;
  std::vector<Received> all_;
  bool ready_ = false;
};

}  // namespace northtest
