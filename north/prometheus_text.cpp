#include "north/prometheus_text.h"

#include <cstdio>
#include <map>

#include "fins/fins_end_codes.h"
#include "host/failure.h"
#include "text/text.h"

namespace north {
namespace {

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string seconds(std::int64_t us) { return number(static_cast<double>(us) / 1e6); }

// Milliseconds since the epoch as seconds, every digit kept (1797174012.345):
// a double's nine digits would round a timestamp to ten seconds.
std::string timestamp(std::int64_t ms) {
  const bool negative = ms < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%03u", negative ? "-" : "", static_cast<unsigned long long>(magnitude / 1000),
                static_cast<unsigned>(magnitude % 1000));
  return text;
}

// One family: its HELP and TYPE lines, then its samples.
class Family {
 public:
  Family(std::string& out, const char* name, const char* type, const char* help) : out_(out), name_(name) {
    out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void sample(const std::string& labels, const std::string& value, const char* suffix = "") {
    out_ += name_ + suffix + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
  }

 private:
  std::string& out_;
  std::string name_;
};

std::string label(const char* name, const std::string& value) { return std::string(name) + "=\"" + labelValue(value) + "\""; }

std::string unitLabels(std::uint8_t unit, const host::DestinationStatistics& d) {
  return label("unit", std::to_string(unit)) + "," + label("address", d.address);
}

std::string join(const std::string& a, const std::string& b) { return a.empty() ? b : b.empty() ? a : a + "," + b; }

void roundTrips(Family& f, const std::string& labels, const host::RoundTripHistogram& h) {
  for (const double q : {0.5, 0.9, 0.99}) f.sample(join(labels, label("quantile", number(q))), seconds(h.quantile(q)));
  f.sample(labels, number(h.mean() * static_cast<double>(h.count()) / 1e6), "_sum");
  f.sample(labels, std::to_string(h.count()), "_count");
}

void runFamilies(std::string& out, const Snapshot& s) {
  const host::RunStatistics& st = s.statistics;
  Family info(out, "clkhost_info", "gauge", "clkhost's version and the back end that serves the values.");
  info.sample(join(label("version", s.version), label("backend", s.backend)), "1");
  Family cycles(out, "clkhost_cycles_total", "counter", "Polling cycles run.");
  cycles.sample("", std::to_string(st.cycles));
  Family last(out, "clkhost_last_cycle_timestamp_seconds", "gauge", "When the latest cycle began.");
  last.sample("", timestamp(s.cycleStartedMs));
  Family duration(out, "clkhost_last_cycle_duration_seconds", "gauge", "How long the latest cycle took.");
  duration.sample("", seconds(s.cycleDurationUs));
  Family requests(out, "clkhost_requests_total", "counter", "Requests by outcome.");
  requests.sample(label("outcome", "good"), std::to_string(st.good));
  requests.sample(label("outcome", "erroneous"), std::to_string(st.erroneous));
  requests.sample(label("outcome", "timed_out"), std::to_string(st.timedOut));
  requests.sample(label("outcome", "not_sent"), std::to_string(st.notSent));
  Family nonFatal(out, "clkhost_requests_good_non_fatal_cpu_error_total", "counter",
                  "Good requests whose reply flagged a non-fatal CPU unit error (end code 00 40).");
  nonFatal.sample("", std::to_string(st.goodNonFatalCpuError));
  Family rt(out, "clkhost_round_trip_seconds", "summary", "Round trips of the requests that got a reply.");
  roundTrips(rt, "", st.roundTrips);
}

// Each scan class by its rate; nothing when every tag is read every --interval.
void classFamilies(std::string& out, const std::vector<host::ClassStatistics>& classes) {
  if (classes.empty()) return;
  const auto rate = [](const host::ClassStatistics& c) { return label("rate_ms", std::to_string(c.rateMs)); };
  Family cycles(out, "clkhost_class_cycles_total", "counter", "Cycles a scan class ran.");
  for (const host::ClassStatistics& c : classes) cycles.sample(rate(c), std::to_string(c.cycles));
  Family overruns(out, "clkhost_class_overruns_total", "counter",
                  "Cycles of a scan class not done by the time its next cycle was due.");
  for (const host::ClassStatistics& c : classes) overruns.sample(rate(c), std::to_string(c.overruns));
  Family period(out, "clkhost_class_period_seconds", "summary", "From the start of a scan class's cycle to the next's.");
  for (const host::ClassStatistics& c : classes) roundTrips(period, rate(c), c.periodsUs);
}

void backendFamilies(std::string& out, const ClkDiagnostics& d) {
  Family f(out, "clkhost_backend_messages_total", "counter", "The link library's counters since it opened.");
  const std::pair<const char*, std::uint64_t> rows[] = {
      {"sent", d.sent}, {"answered", d.answered}, {"timed_out", d.timedOut}, {"retransmitted", d.retransmitted},
      {"strays_dropped", d.straysDropped}, {"late_dropped", d.lateDropped}, {"reconnects", d.reconnects},
      {"connects_failed", d.connectsFailed}};
  for (const auto& [name, value] : rows) f.sample(label("event", name), std::to_string(value));
}

void destinationFamilies(std::string& out, const Snapshot& s) {
  const auto& all = s.statistics.destinations;
  Family up(out, "clkhost_destination_up", "gauge", "1 when the controller answered in the latest cycle that asked it.");
  for (const auto& [unit, d] : all) {
    up.sample(join(unitLabels(unit, d), label("state", std::string(host::stateName(d.state)))),
              d.state == host::DestinationState::online ? "1" : "0");
  }
  Family requests(out, "clkhost_destination_requests_total", "counter", "Requests to a controller by outcome.");
  for (const auto& [unit, d] : all) {
    const std::string l = unitLabels(unit, d);
    requests.sample(join(l, label("outcome", "good")), std::to_string(d.good));
    requests.sample(join(l, label("outcome", "erroneous")), std::to_string(d.erroneous));
    requests.sample(join(l, label("outcome", "timed_out")), std::to_string(d.timedOut));
    requests.sample(join(l, label("outcome", "not_sent")), std::to_string(d.notSent));
  }
  Family skipped(out, "clkhost_destination_skipped_offline_total", "counter",
                 "Requests not sent because the controller had not answered earlier in the cycle.");
  for (const auto& [unit, d] : all) skipped.sample(unitLabels(unit, d), std::to_string(d.skippedOffline));
  Family demoted(out, "clkhost_destination_demotions_total", "counter", "Sends the link library refused as demoted.");
  for (const auto& [unit, d] : all) demoted.sample(unitLabels(unit, d), std::to_string(d.refusedSends));
  Family codes(out, "clkhost_destination_end_codes_total", "counter", "Error end codes a controller answered with.");
  for (const auto& [unit, d] : all) {
    for (const auto& [code, count] : d.endCodes) {
      // Named as every other output names it, its flags with it.
      codes.sample(join(unitLabels(unit, d), join(label("code", fins::codeDigits(code)), label("name", fins::flaggedEndCodeName(code)))),
                   std::to_string(count));
    }
  }
  Family rt(out, "clkhost_destination_round_trip_seconds", "summary", "Round trips of a controller's requests that got a reply.");
  for (const auto& [unit, d] : all) roundTrips(rt, unitLabels(unit, d), d.roundTrips);
}

void tagFamilies(std::string& out, const Snapshot& s) {
  Family good(out, "clkhost_tag_good", "gauge", "1 when the tag's value in the latest cycle is good; reason says why not.");
  for (const TagState& t : s.tags) {
    const std::string l = join(label("tag", t.name), label("unit", std::to_string(t.unitId)));
    good.sample(join(l, label("reason", t.good ? "" : std::string(host::reasonKey(t.failure.kind)))), t.good ? "1" : "0");
  }
  // Only good numbers: a bad tag has no sample, never its last good value.
  Family value(out, "clkhost_tag_value", "gauge", "The tag's value, while it is good and a number.");
  for (const TagState& t : s.tags) {
    if (!t.good) continue;
    const std::string l = join(label("tag", t.name), label("unit", std::to_string(t.unitId)));
    if (const auto* i = std::get_if<std::int64_t>(&t.value)) value.sample(l, std::to_string(*i));
    else if (const auto* u = std::get_if<std::uint64_t>(&t.value)) value.sample(l, std::to_string(*u));
    else if (const auto* d = std::get_if<double>(&t.value)) value.sample(l, number(*d));
    else if (const auto* b = std::get_if<bool>(&t.value)) value.sample(l, *b ? "1" : "0");
  }
  Family changed(out, "clkhost_tag_last_change_timestamp_seconds", "gauge", "When the tag's value or status last changed.");
  for (const TagState& t : s.tags) {
    changed.sample(join(label("tag", t.name), label("unit", std::to_string(t.unitId))),
                   timestamp(t.changedMs));
  }
}

void mqttFamilies(std::string& out, const MqttStatus& m) {
  Family up(out, "clkhost_mqtt_connected", "gauge", "1 while the MQTT broker has accepted the connection.");
  up.sample("", m.connected ? "1" : "0");
  Family dropped(out, "clkhost_mqtt_messages_dropped_total", "counter",
                 "Messages dropped because the broker took none while its queue was full.");
  dropped.sample("", std::to_string(m.dropped));
  if (!m.store) return;
  const StoreStatus& st = *m.store;
  Family values(out, "clkhost_store_values", "gauge", "Values in the store, waiting to go out to the broker.");
  values.sample("", std::to_string(st.values));
  Family bytes(out, "clkhost_store_bytes", "gauge", "Bytes the store takes on disk, its journal included.");
  bytes.sample("", std::to_string(st.bytes));
  Family lost(out, "clkhost_store_dropped_values_total", "counter",
              "Values the store dropped: the oldest at its bound, or all that came while the disk was full.");
  lost.sample("", std::to_string(st.dropped));
  Family forwarded(out, "clkhost_store_forwarded_values_total", "counter",
                   "Values that went out from the store to the broker, flagged historical.");
  forwarded.sample("", std::to_string(st.forwarded));
}

}  // namespace

std::string labelValue(const std::string& value) {
  std::string out;
  for (std::size_t k = 0; k < value.size(); ++k) {
    const char c = value[k];
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (b < 0x80) {
      out += c;
    } else if (const std::size_t length = text::utf8SequenceLength(value, k); length > 0) {
      out.append(value, k, length);
      k += length - 1;
    } else {
      // Its Latin-1 character, as /values shows it: one byte that is no UTF-8
      // would make Prometheus refuse the whole page.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string renderPrometheus(const Snapshot& s) {
  std::string out;
  runFamilies(out, s);
  classFamilies(out, s.statistics.classes);
  if (s.channel) backendFamilies(out, *s.channel);
  destinationFamilies(out, s);
  tagFamilies(out, s);
  if (s.mqtt) mqttFamilies(out, *s.mqtt);
  return out;
}

}  // namespace north
