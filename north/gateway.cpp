#include "north/gateway.h"

#include "north/http_side.h"
#include "north/mqtt_side.h"
#include "north/tag_state.h"

namespace north {

bool Gateway::wanted(const host::Options& o) { return !o.mqttHost.empty() || o.http; }

Gateway::Gateway(const std::vector<host::Tag>& tags) : states_(std::make_unique<TagStates>(tags)) {}

Gateway::~Gateway() { stop(); }

std::unique_ptr<Gateway> Gateway::start(const host::Options& o, const std::vector<host::Tag>& tags, std::string& why) {
  std::unique_ptr<Gateway> g(new Gateway(tags));
  if (o.http && !(g->http_ = startHttp(o, why))) return nullptr;
  if (!o.mqttHost.empty() && !(g->mqtt_ = startMqtt(o, tags, why))) return nullptr;
  return g;
}

void Gateway::cycleDone(const CycleInput& in) {
  states_->update(in.report);
  auto s = std::make_shared<Snapshot>();
  s->cycle = in.report.number;
  s->cycleStartedMs = in.report.startedMs;
  s->cycleDurationUs = in.report.durationUs;
  s->backend = in.backend;
  s->version = CLKHOST_VERSION;
  s->tags = states_->tags();
  s->statistics = in.statistics;
  if (in.channel != nullptr) s->channel = *in.channel;
  const std::shared_ptr<const Snapshot> latest = std::move(s);
  if (http_) http_->cycleDone(latest);
  if (mqtt_) mqtt_->cycleDone(latest);
}

std::vector<WriteCommand> Gateway::takeWrites() { return mqtt_ ? mqtt_->takeWrites() : std::vector<WriteCommand>{}; }

void Gateway::stop() {
  if (mqtt_) mqtt_->stop();
  if (http_) http_->stop();
}

}  // namespace north
