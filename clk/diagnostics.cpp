#include "clk/diagnostics.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "clk/api/clk_diagnostics.h"
#include "platform/platform.h"

namespace clk {
namespace {

struct Channel {
  ClkDiagnostics record{};
  std::shared_ptr<const Counters> counters;
};

Channel& channel() {
  static Channel instance;
  return instance;
}

std::string fileNameOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string transportsOf(const ClkConfig& c) {
  bool udp = false, tcp = false;
  const auto note = [&](const Endpoint& e) { (e.transport == Transport::tcp ? tcp : udp) = true; };
  if (c.gateway) note(*c.gateway);
  for (const auto& [network, e] : c.networks) note(e);
  for (const auto& [node, e] : c.nodes) note(e);
  return udp && tcp ? "FINS/UDP and FINS/TCP" : tcp ? "FINS/TCP" : "FINS/UDP";
}

// The gateway, else the first network or node route, and how many more there are.
std::string routesOf(const ClkConfig& c) {
  const std::size_t count = (c.gateway ? 1 : 0) + c.networks.size() + c.nodes.size();
  const Endpoint& first = c.gateway ? *c.gateway : !c.networks.empty() ? c.networks.begin()->second : c.nodes.begin()->second;
  std::string text = first.host + ":" + std::to_string(first.port);
  if (count > 1) text += " and " + std::to_string(count - 1) + " more route(s)";
  return text;
}

// A NUL-terminated copy of text into out, cut to fit.
template <std::size_t N>
void copyText(const std::string& text, char (&out)[N]) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void fillTally(const Tally& t, ClkEndpointDiagnostics& row) {
#define CLK_COPY_COUNTER(field, words, key) row.field = t.field;
  CLK_COUNTERS(CLK_COPY_COUNTER)
#undef CLK_COPY_COUNTER
}

ClkEndpointDiagnostics endpointRow(const EndpointHealth& e) {
  ClkEndpointDiagnostics row{};
  row.scope = ClkHealthScope::endpoint;
  copyText(e.via, row.via);
  row.state = e.connectionDown ? ClkHealthState::connectionDown : ClkHealthState::ok;
  fillTally(e.tally, row);
  return row;
}

ClkEndpointDiagnostics destinationRow(const EndpointHealth& e, const Destination& to, const DestinationHealth& d) {
  ClkEndpointDiagnostics row{};
  row.scope = ClkHealthScope::destination;
  copyText(e.via, row.via);
  row.network = to.network;
  row.node = to.node;
  row.unit = to.unit;
  row.state = d.state;
  row.missesInARow = d.missesInARow;
  row.demotedMsLeft = d.demotedMsLeft;
  fillTally(d.tally, row);
  return row;
}

// Row `index` of the health list: each endpoint, followed by its destinations.
std::optional<ClkEndpointDiagnostics> healthRow(const Counters& c, std::uint32_t index) {
  std::uint32_t row = 0;
  for (std::uint32_t e = 0; e < c.endpoints.size(); ++e) {
    if (row++ == index) return endpointRow(c.endpoints[e]);
    for (const auto& [to, d] : c.destinations) {
      if (d.endpoint == e && row++ == index) return destinationRow(c.endpoints[e], to, d);
    }
  }
  return std::nullopt;
}

// A counter into the caller's record at its offset, as much of it as lies within filled.
void putWithin(ClkDiagnostics* out, std::size_t filled, std::size_t offset, std::uint32_t value) {
  if (offset < filled) {
    std::memcpy(reinterpret_cast<unsigned char*>(out) + offset, &value, std::min(sizeof value, filled - offset));
  }
}

}  // namespace

std::string describeBackend(const ConfigResult& loaded) {
  const ClkConfig& config = loaded.config;
  if (config.backend == BackendKind::bridge) {
    return transportsOf(config) + " bridge to " + routesOf(config) + " (" + loaded.path + ")";
  }
  if (loaded.path.empty()) {
    return std::string(clkSimulatorText) + ", no clk_lib.conf beside " + fileNameOf(platform::executablePath());
  }
  return std::string(clkSimulatorText) + " (" + loaded.path + ")";
}

void recordOpen(const std::string& backendText, std::shared_ptr<const Counters> counters) {
  copyText(backendText, channel().record.backend);
  channel().counters = std::move(counters);
}

void recordSend(std::int32_t result, std::int32_t error, const Destination& to, const std::string& via) {
  ClkDiagnostics& d = channel().record;
  ++d.sendCalls;
  d.sendResult = result;
  d.sendError = error;
  d.sendNetwork = to.network;
  d.sendNode = to.node;
  d.sendUnit = to.unit;
  copyText(via, d.sendVia);
}

void recordReceive(std::int32_t result, std::int32_t error, std::int32_t waitedMs, std::span<const std::uint8_t> received,
                   const Drops& dropped) {
  ClkDiagnostics& d = channel().record;
  ++d.receiveCalls;
  d.receiveResult = result;
  d.receiveWaitedMs = waitedMs;
  d.receiveError = error;
  d.messageLength = result;
  const std::size_t head = std::min(received.size(), clkMessageHeadSize);
  std::copy_n(received.begin(), head, d.messageHead);
  d.messageHeadLength = static_cast<std::uint32_t>(head);
  d.droppedInReceive = dropped.count;
  d.droppedReason = dropped.reason;
  d.droppedNetwork = dropped.source.network;
  d.droppedNode = dropped.source.node;
  d.droppedUnit = dropped.source.unit;
  d.droppedSid = dropped.sid;
  std::copy_n(dropped.head.begin(), fins::commandCodeLength, d.droppedCommand);
  std::copy_n(dropped.head.begin() + fins::endCodeOffset, fins::endCodeLength, d.droppedEndCode);
}

}  // namespace clk

std::int32_t CLK_CALL ClkReadDiagnostics(ClkDiagnostics* out) {
  if (out == nullptr || out->size < sizeof out->size) return -1;
  // Straight into the caller's record, as far as its room reaches: a host reads it around every request.
  const std::size_t filled = std::min<std::size_t>(out->size, sizeof(ClkDiagnostics));
  std::memcpy(out, &clk::channel().record, filled);
  if (const auto& c = clk::channel().counters) {
#define CLK_PUT_COUNTER(field, words, key) clk::putWithin(out, filled, offsetof(ClkDiagnostics, field), c->field);
    CLK_COUNTERS(CLK_PUT_COUNTER)
#undef CLK_PUT_COUNTER
  }
  out->size = static_cast<std::uint32_t>(filled);
  return 0;
}

std::int32_t CLK_CALL ClkReadEndpointDiagnostics(std::uint32_t index, ClkEndpointDiagnostics* out) {
  if (out == nullptr || out->size < sizeof out->size) return -1;
  const auto& counters = clk::channel().counters;
  const auto row = counters ? clk::healthRow(*counters, index) : std::nullopt;
  if (!row) return -1;
  ClkEndpointDiagnostics copy = *row;
  const std::size_t filled = std::min<std::size_t>(out->size, sizeof copy);
  copy.size = static_cast<std::uint32_t>(filled);
  std::memcpy(out, &copy, filled);
  return 0;
}
