#pragma once
// clkhost as a Sparkplug B edge node, without the MQTT client: which messages
// go out for a connection, a cycle and a stop. NBIRTH with the node's metrics
// and a bdSeq, one device a controller with DBIRTH carrying every tag of it,
// DDATA of what changed, DDEATH for a controller that stopped answering and
// DBIRTH when it is back, NDEATH as the will and at a clean stop. Every
// message but NDEATH carries seq, 0 to 255 and round again, 0 at NBIRTH.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "north/snapshot.h"
#include "north/sparkplug_payload.h"
#include "north/sparkplug_topics.h"

namespace north::sparkplug {

struct Message {
  std::string topic;
  std::vector<std::uint8_t> payload;
  int qos = 0;
  bool retain = false;
  // A DDATA's tag metrics and their device, kept beside the bytes: what must
  // not be lost when the message does not reach the broker.
  std::uint8_t unit = 0;
  std::vector<Metric> values;
};

// A tag's value that has not gone out live: its device and its metric
// (value or none, quality, reason, and the time it was read).
struct HeldValue {
  std::uint8_t unit = 0;
  Metric metric;
};

// The quality a tag's metric carries in its "Quality" property.
inline constexpr std::int64_t qualityGood = 192;
inline constexpr std::int64_t qualityBad = 0;

// Names of the properties and metrics, stated once for the node and its tests.
namespace names {
inline constexpr const char* quality = "Quality";
inline constexpr const char* reason = "Reason";          // the sentence a person reads
inline constexpr const char* reasonCode = "Reason Code"; // the short key, "timeout"
inline constexpr const char* nonFatalCpuError = "Non-fatal CPU Error";
inline constexpr const char* engUnit = "engUnit";          // in a tag's birth, when the items file gives one
inline constexpr const char* description = "description";
inline constexpr const char* bdSeq = "bdSeq";
inline constexpr const char* rebirth = "Node Control/Rebirth";
inline constexpr const char* unitId = "Device Info/UnitID";
inline constexpr const char* address = "Device Info/Address";
}  // namespace names

class EdgeNode {
 public:
  explicit EdgeNode(NodeIdentity id) : id_(std::move(id)) {}

  // The will of the next connection: an NDEATH with a new bdSeq, which that
  // connection's NBIRTH carries too.
  Message nextWill();
  // A connection is up: NBIRTH, then every controller's DBIRTH (and DDEATH
  // for one that does not answer). Nothing before the first cycle: the births
  // then go out with it.
  std::vector<Message> connected(const Snapshot& latest, std::int64_t nowMs);
  // The connection is gone: nothing is published until the next one.
  void disconnected() noexcept { online_ = false; }
  // After a cycle: NDATA of node metrics that changed, DDATA of tags that
  // changed, DDEATH and DBIRTH of controllers that stopped or came back.
  std::vector<Message> cycle(const Snapshot& latest, std::int64_t nowMs);
  // Asked to be born again (Node Control/Rebirth): births as for a new connection.
  std::vector<Message> rebirth(const Snapshot& latest, std::int64_t nowMs);
  // While there is no connection (or no birth yet on it): the tag values
  // that changed since the consumers were last told, which the caller keeps.
  std::vector<HeldValue> changesWhileAway(const Snapshot& latest);
  // A DDATA of values of the past, each flagged historical with its own time.
  Message historical(std::uint8_t unit, std::vector<Metric> values, std::int64_t nowMs);
  // The NDEATH of a clean stop; none when the node is not online.
  std::optional<Message> death();

  bool online() const noexcept { return online_; }
  bool born() const noexcept { return born_; }
  const NodeIdentity& identity() const noexcept { return id_; }

 private:
  struct Published {  // what the consumers were last told of a metric
    bool good = false;
    Value value;
    std::string reason;
  };
  struct Device {
    bool alive = false;  // born, and not declared dead since
    std::map<std::string, Published> metrics;
  };

  // A change of quality or reason always; a good value when it moved (beyond the tag's deadband).
  static bool worthTelling(const Published& last, const Published& now, double deadband);
  std::uint64_t nextSeq() noexcept;
  std::vector<Message> births(const Snapshot& latest, std::int64_t nowMs);
  Message nodeBirth(const Snapshot& latest, std::int64_t nowMs);
  void deviceBirth(const Snapshot& latest, std::uint8_t unit, std::int64_t nowMs, std::vector<Message>& out);
  std::optional<Message> nodeData(const Snapshot& latest, std::int64_t nowMs);
  std::optional<Message> deviceData(const Snapshot& latest, std::uint8_t unit, std::int64_t nowMs);
  Message deviceDeath(std::uint8_t unit, std::int64_t nowMs);

  NodeIdentity id_;
  std::uint64_t bdSeq_ = 0;
  bool willMade_ = false;
  std::uint64_t seq_ = 0;
  bool online_ = false;
  bool born_ = false;  // NBIRTH went out on this connection
  std::map<std::string, Published> nodeMetrics_;
  std::map<std::uint8_t, Device> devices_;
};

// The controllers of a snapshot's tags, and whether each answered in the latest cycle.
bool answers(const Snapshot& latest, std::uint8_t unit);

// A tag's metric as DBIRTH and DDATA carry it.
Metric tagMetric(const TagState& tag);

}  // namespace north::sparkplug
