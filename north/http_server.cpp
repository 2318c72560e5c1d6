#include "north/http_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "north/live_page.h"
#include "north/prometheus_text.h"
#include "north/values_json.h"

namespace north {
namespace {

// A few requests at a time are plenty for a scrape and a page or two.
constexpr std::size_t serverThreads = 2;
// How long a stop waits, in milliseconds, for the listening thread to begin.
constexpr int startWaitSteps = 5000;

}  // namespace

struct HttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  std::uint16_t port = 0;
  std::mutex mutex;
  std::shared_ptr<const Snapshot> snapshot = std::make_shared<Snapshot>();

  std::shared_ptr<const Snapshot> latest() {
    const std::lock_guard<std::mutex> lock(mutex);
    return snapshot;
  }

  void routes() {
    server.new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(renderPrometheus(*latest()), prometheusContentType);
    });
    server.Get("/values", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_content(renderValuesJson(*latest()), "application/json");
    });
    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy", pageSecurityPolicy);
      res.set_content(renderPage(*latest()), "text/html; charset=utf-8");
    });
    server.Get("/page.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(pageScript(), "text/javascript; charset=utf-8");
    });
    server.Get("/page.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(pageStyle(), "text/css; charset=utf-8");
    });
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::start(const std::string& address, std::uint16_t port, std::string& why) {
  impl_->routes();
  if (port == 0) {
    const int bound = impl_->server.bind_to_any_port(address);
    if (bound <= 0) return why = "cannot listen on " + address + " (no free port)", false;
    impl_->port = static_cast<std::uint16_t>(bound);
  } else {
    if (!impl_->server.bind_to_port(address, port)) {
      return why = "cannot listen on " + address + ":" + std::to_string(port) + " (in use, or not an address of this machine)", false;
    }
    impl_->port = port;
  }
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return true;
}

std::uint16_t HttpServer::port() const noexcept { return impl_->port; }

void HttpServer::cycleDone(std::shared_ptr<const Snapshot> snapshot) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->snapshot = std::move(snapshot);
}

void HttpServer::stop() {
  if (!impl_->thread.joinable()) return;
  // A stop before the thread began listening would be lost: wait for it to begin.
  for (int k = 0; k < startWaitSteps && !impl_->server.is_running(); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->server.stop();
  impl_->thread.join();
}

std::unique_ptr<HttpSide> startHttp(const Settings& o, std::string& why) {
  auto server = std::make_unique<HttpServer>();
  if (!server->start(o.httpAddress, o.httpPort, why)) return why = "--http: " + why, nullptr;
  const bool v6 = o.httpAddress.find(':') != std::string::npos;
  const std::string where = (v6 ? "[" + o.httpAddress + "]" : o.httpAddress) + ":" + std::to_string(server->port());
  std::fprintf(stderr, "clkhost: http: serving http://%s/ (/metrics, /values)\n", where.c_str());
  return server;
}

}  // namespace north
