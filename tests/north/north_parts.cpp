#include "tests/north/north_parts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace northtest {
namespace {

// What the subscriber publishes to see that its subscription holds; never a Sparkplug topic of a node.
constexpr const char* probeTopic = "spBv1.0/probe";

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
  return out;
}

}  // namespace

std::uint16_t freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  socklen_t length = sizeof a;
  std::uint16_t port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(s);
  return port;
}

bool acceptsConnections(std::uint16_t port, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

LoopbackConnection::LoopbackConnection(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  // A send to a server that neither reads nor closes fails instead of hanging the test.
  const timeval sendWait{10, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
  const sockaddr_in a = loopback(port);
  connected_ = socket_ >= 0 && ::connect(socket_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

LoopbackConnection::~LoopbackConnection() {
  if (socket_ >= 0) ::close(socket_);
}

bool LoopbackConnection::send(const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string LoopbackConnection::receiveAll(int timeoutMs) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!ended_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd p{socket_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0) ended_ = true;  // closed, or reset
    else out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string httpGet(std::uint16_t port, const std::string& path, int timeoutMs) {
  LoopbackConnection c(port);
  if (!c.connected() || !c.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return "";
  return c.receiveAll(timeoutMs);
}

Broker::Broker(const std::filesystem::path& folder, const std::string& passwordFile) : port_(freeLoopbackPort()) {
  start(folder, passwordFile);
}

Broker::Broker(const std::filesystem::path& folder, std::uint16_t port) : port_(port) { start(folder, ""); }

void Broker::start(const std::filesystem::path& folder, const std::string& passwordFile) {
  const std::string conf = (folder / "mosquitto.conf").string();
  std::string text = "listener " + std::to_string(port_) + " 127.0.0.1\npersistence false\nlog_dest stdout\n";
  text += passwordFile.empty() ? "allow_anonymous true\n" : "allow_anonymous false\npassword_file " + passwordFile + "\n";
  testsupport::writeFile(conf, text);
  program_ = std::make_unique<testsupport::BackgroundProgram>(mosquittoProgram, std::vector<std::string>{"-c", conf});
  ready_ = program_->running() && acceptsConnections(port_, 5000);
}

Subscriber::Subscriber(std::uint16_t port)
    // Line-buffered through stdbuf: into a pipe mosquitto_sub would hold its lines back.
    : program_("/usr/bin/stdbuf",
               {"-oL", subscribeProgram, "-h", "127.0.0.1", "-p", std::to_string(port), "-t", "spBv1.0/#", "-F", "%t %x"}) {
  // Subscribed once a probe of our own comes back through the broker.
  for (int k = 0; k < 50 && !ready_; ++k) {
    testsupport::runProgram(publishProgram, {"-h", "127.0.0.1", "-p", std::to_string(port), "-t", probeTopic, "-m", "probe"},
                            std::filesystem::temp_directory_path(), 10);
    ready_ = program_.firstLine(200).rfind(probeTopic, 0) == 0;
  }
}

std::optional<Received> Subscriber::waitFor(const std::string& suffix, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const std::string line = program_.firstLine(static_cast<int>(left.count()) + 1);
    if (line.rfind("spBv1.0/", 0) != 0 || line.rfind(probeTopic, 0) == 0) continue;  // nothing in time, or a probe
    const auto space = line.find(' ');
    Received r{line.substr(0, space), {}, space == std::string::npos ? "" : line.substr(space + 1)};
    r.payload = fromHex(r.hex);
    all_.push_back(r);
    if (r.topic.size() >= suffix.size() && r.topic.compare(r.topic.size() - suffix.size(), suffix.size(), suffix) == 0) return r;
  }
  return std::nullopt;
}

}  // namespace northtest
