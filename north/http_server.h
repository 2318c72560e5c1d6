#pragma once
// The HTTP side: /metrics (Prometheus), /values (JSON) and / (the live page),
// served on a thread of its own. It never calls the libraries: it serves the
// latest snapshot, which the host swaps in under a mutex after each cycle.

#include <cstdint>
#include <memory>
#include <string>

#include "north/http_side.h"
#include "north/snapshot.h"

namespace north {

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
  void stop() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace north
