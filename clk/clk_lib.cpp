// Our stand-in for the link library: its exports and the sessions they open.
// Each session delegates to a back end, the embedded simulator or the bridge.
// Like the libraries that call it, it expects calls that do not overlap in time.

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "clk/api/clk_api.h"
#include "clk/api/clk_errors.h"
#include "clk/backend.h"
#include "clk/bridge_backend.h"
#include "clk/clk_config.h"
#include "clk/diagnostics.h"
#include "clk/sim_backend.h"
#include "clk/time_source.h"

namespace clk {
namespace {

struct Session {
  std::int32_t lastError = error::none;
  TimeSource* time = nullptr;
  std::unique_ptr<Backend> backend;
};

struct Sessions {
  std::map<std::int32_t, Session> open;
  std::int32_t nextHandle = 1;
  std::set<std::string> reported;  // sentences already on standard error
  std::string via;                 // the latest send's, its room kept from send to send
};

Sessions& sessions() {
  static Sessions instance;
  return instance;
}

Session* findSession(std::int32_t handle) {
  auto& open = sessions().open;
  const auto it = open.find(handle);
  return it == open.end() ? nullptr : &it->second;
}

// One sentence for a person on standard error, once per process: a host that
// retries its start must not flood the console.
void tellOnce(const std::string& sentence) {
  if (sessions().reported.insert(sentence).second) std::fprintf(stderr, "clk_lib: %s\n", sentence.c_str());
}

// The back end the configuration asks for; nullptr with *error set when it cannot start.
std::unique_ptr<Backend> startBackend(ClkConfig config, std::shared_ptr<Counters> counters, TimeSource& time,
                                      std::int32_t& error) {
  if (config.backend == BackendKind::sim) {
    return std::make_unique<SimBackend>(std::move(config), std::move(counters), time);
  }
  auto bridge = std::make_unique<BridgeBackend>(std::move(config), std::move(counters), time);
  std::string why;
  if (!bridge->open(why)) {
    tellOnce("the bridge cannot open its socket: " + why + ".");
    error = error::boardMissing;
    return nullptr;
  }
  return bridge;
}

std::int32_t openSession(std::int32_t& error) {
  ConfigResult loaded = loadClkConfig();
  if (!loaded.warning.empty()) tellOnce("warning: " + loaded.warning + ".");
  if (!loaded.ok) {
    tellOnce(loaded.error + "; the link library does not open (bad_configuration).");
    error = error::badConfiguration;
    return CLK_ERROR;
  }
  auto counters = std::make_shared<Counters>();
  recordOpen(describeBackend(loaded), counters);
  if (loaded.config.openFailCode) {
    error = *loaded.config.openFailCode;
    return CLK_ERROR;
  }
  Session session;
  session.time = &timeSourceForNewSessions();
  session.backend = startBackend(std::move(loaded.config), std::move(counters), *session.time, error);
  if (!session.backend) return CLK_ERROR;
  const std::int32_t handle = sessions().nextHandle++;
  sessions().open[handle] = std::move(session);
  return handle;
}

std::int32_t sendMessage(Session& session, const ClkMessageHeader* header, const void* data, std::int32_t length,
                         std::string& via) {
  if (header == nullptr || length < 0 || (length > 0 && data == nullptr)) {
    session.lastError = error::sendFailed;
    return -1;
  }
  const Destination to{header->network, header->node, header->unit};
  const std::span<const std::uint8_t> body(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length));
  return session.backend->send(to, body, session.lastError, via);
}

// start: when the call came; the timeout runs from there.
// dropped: what the back end dropped while it waited (nothing when it did not wait).
std::int32_t receiveMessage(Session& session, ClkMessageHeader* header, void* buffer, std::int32_t length,
                            std::int32_t timeout, Clock::time_point start, Drops& dropped) {
  if (header == nullptr || buffer == nullptr || length < 0) {
    session.lastError = error::bufferTooSmall;
    return -1;
  }
  const auto deadline = start + std::chrono::milliseconds(std::max<std::int32_t>(timeout, 0));
  const std::span<std::uint8_t> into(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(length));
  const std::int32_t result = session.backend->receive(*header, into, deadline, session.lastError);
  dropped = session.backend->drops();
  return result;
}

}  // namespace
}  // namespace clk

using namespace clk;

std::int32_t CLK_CALL ClkOpen(std::uint8_t, std::int32_t* errorCode) {
  std::int32_t error = error::none;
  std::int32_t handle = CLK_ERROR;
  try {
    handle = openSession(error);
  } catch (...) {
    error = error::boardMissing;
    handle = CLK_ERROR;
  }
  if (handle == CLK_ERROR && errorCode != nullptr) *errorCode = error;
  return handle;
}

std::int32_t CLK_CALL ClkClose(std::int32_t handle) {
  return sessions().open.erase(handle) == 1 ? 0 : -1;
}

std::int32_t CLK_CALL ClkSendMessage(std::int32_t handle, const ClkMessageHeader* header, const void* data,
                                     std::int32_t length) {
  std::int32_t result = -1;
  std::string& via = sessions().via;
  via.clear();
  Session* session = findSession(handle);
  if (session != nullptr) {
    try {
      result = sendMessage(*session, header, data, length, via);
    } catch (...) {
      session->lastError = error::sendFailed;
      result = -1;
    }
  }
  const Destination to = header != nullptr ? Destination{header->network, header->node, header->unit} : Destination{};
  recordSend(result, result == 0 ? error::none : ClkLastError(handle), to, via);
  return result;
}

std::int32_t CLK_CALL ClkReceiveMessage(std::int32_t handle, ClkMessageHeader* header, void* buffer,
                                        std::int32_t length, std::int32_t timeout) {
  std::int32_t result = -1;
  Drops dropped;
  Session* session = findSession(handle);
  TimeSource& time = session != nullptr ? *session->time : wallClock();
  const auto start = time.now();
  if (session != nullptr) {
    try {
      result = receiveMessage(*session, header, buffer, length, timeout, start, dropped);
    } catch (...) {
      session->lastError = error::timeout;
      result = -1;
    }
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(time.now() - start).count();
  const std::size_t stored = result > 0 && buffer != nullptr ? static_cast<std::size_t>(std::min(result, length)) : 0;
  recordReceive(result, result == -1 || result > length ? ClkLastError(handle) : error::none,
                static_cast<std::int32_t>(waited), std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(buffer), stored),
                dropped);
  return result;
}

std::int32_t CLK_CALL ClkLastError(std::int32_t handle) {
  const Session* session = findSession(handle);
  return session == nullptr ? error::badHandle : session->lastError;
}
