#include "north/gateway.h"

#include "north/http_side.h"
#include "north/mqtt_side.h"
#include "north/tag_state.h"

namespace north {

Gateway::Gateway(const std::vector<tags::Tag>& tags) : states_(std::make_unique<TagStates>(tags)) {}

Gateway::~Gateway() { stop(); }

std::unique_ptr<Gateway> Gateway::start(const Settings& o, const std::vector<tags::Tag>& tags, std::string& why) {
  std::unique_ptr<Gateway> g(new Gateway(tags));
  if (o.http && !(g->http_ = startHttp(o, why))) return nullptr;
  if (o.mqtt() && !(g->mqtt_ = startMqtt(o, tags, why))) return nullptr;
  return g;
}

void Gateway::beforeCycle(host::Poller& poller) {
  if (!mqtt_) return;
  for (WriteCommand& w : mqtt_->takeWrites()) poller.writeOnce(w.tagIndex, std::move(w.tag));
}

bool Gateway::cycleDone(const host::CycleDone& done) {
  states_->update(done.report);
  auto s = std::make_shared<Snapshot>();
  s->cycle = done.report.number;
  s->cycleStartedMs = done.report.startedMs;
  s->cycleDurationUs = done.report.durationUs;
  s->backend = done.session.diagnostics().backend();
  s->version = CLKHOST_VERSION;
  s->tags = states_->tags();
  s->statistics = done.session.statistics();
  if (done.classes != nullptr) s->statistics.classes = *done.classes;
  ClkDiagnostics channel{};
  if (done.session.diagnostics().read(channel)) s->channel = channel;
  if (mqtt_) s->mqtt = mqtt_->status();
  const std::shared_ptr<const Snapshot> latest = std::move(s);
  if (http_) http_->cycleDone(latest);
  if (mqtt_) mqtt_->cycleDone(latest);
  return true;
}

void Gateway::stop() {
  if (mqtt_) mqtt_->stop();
  if (http_) http_->stop();
}

}  // namespace north
