#pragma once
// The HTTP side: /metrics (Prometheus), /values (JSON) and / (the live page),
// served by one thread of its own that waits on every connection at once
// (poll), so that no client, however slow, holds up another or the stop. It
// never calls the libraries: it serves the latest snapshot, which the host
// swaps in under a mutex after each cycle.

#include <cstdint>
#include <memory>
#include <string>

#include "north/http_side.h"
#include "north/snapshot.h"

namespace north {

// Connections served at once; at the cap a new one takes the place of the
// oldest that is not sending an answer.
inline constexpr std::size_t maxHttpConnections = 32;
// The longest the server thread waits before it looks at the stop and the deadlines again.
inline constexpr int httpTickMs = 100;

class HttpServer : public HttpSide {
 public:
  HttpServer();
  ~HttpServer() override;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds address:port (port 0: any free port) and serves from a thread of
  // its own; false with the reason when it cannot bind.
  bool start(const std::string& address, std::uint16_t port, std::string& why);
  // The port it listens on.
  std::uint16_t port() const noexcept;
  // The snapshot the next requests are served from.
  void cycleDone(std::shared_ptr<const Snapshot> snapshot) override;
  // Closes every connection and the listener; returns within about httpTickMs.
  void stop() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace north
