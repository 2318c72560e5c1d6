#include "tests/north/plant_cycle.h"

#include <stdexcept>

namespace northtest {
namespace {

std::vector<tags::Tag> parsed(const std::string& items) {
  tags::ItemsFile file = tags::parseItemsFile(items);
  if (file.errorCount != 0) throw std::runtime_error("bad items: " + file.errors[0].message);
  return file.tags;
}

host::TagResult good(const tags::Tag& tag, const std::vector<std::uint16_t>& words) {
  host::TagResult r;
  r.value = tags::decodeValue(tag.format, words);
  tags::scaleValue(tag, r.value);
  r.ok = r.value.valid;
  return r;
}

}  // namespace

PlantCycles::PlantCycles(const std::string& items) : tags_(parsed(items)), states_(tags_) {
  for (const tags::Tag& t : tags_) results_.push_back(good(t, std::vector<std::uint16_t>(t.format.words(), 0)));
}

std::size_t PlantCycles::indexOf(const std::string& tag) const {
  for (std::size_t k = 0; k < tags_.size(); ++k) {
    if (tags_[k].name == tag) return k;
  }
  throw std::runtime_error("no tag " + tag);
}

void PlantCycles::setWords(const std::string& tag, std::vector<std::uint16_t> words) {
  const std::size_t k = indexOf(tag);
  results_[k] = good(tags_[k], words);
}

void PlantCycles::setFailure(const std::string& tag, host::FailureKind kind, const std::string& text) {
  host::TagResult r;
  r.failure = host::makeFailure(kind, text);
  results_[indexOf(tag)] = r;
}

void PlantCycles::setDead(std::uint8_t unit, bool dead) { dead_[unit] = dead; }

std::shared_ptr<const north::Snapshot> PlantCycles::cycle(std::int64_t startedMs) {
  host::CycleReport report;
  report.number = ++cycles_;
  report.startedMs = startedMs;
  report.results = results_;
  stats_.beginCycle();
  for (std::size_t k = 0; k < tags_.size(); ++k) {
    const std::uint8_t unit = tags_[k].unitId;
    stats_.destination(unit).address = "1." + std::to_string(unit) + ".0";
    if (dead_[unit]) {
      report.results[k] = host::TagResult{};
      report.results[k].failure = host::makeFailure(host::FailureKind::timeout, "timeout: no reply");
      stats_.record(unit, report.results[k].failure, std::nullopt);
    } else {
      stats_.record(unit, report.results[k].failure, 100);
    }
  }
  states_.update(report);
  last_ = report;
  auto s = std::make_shared<north::Snapshot>();
  s->cycle = report.number;
  s->cycleStartedMs = startedMs;
  s->backend = "embedded simulator";
  s->version = "1.0.0";
  s->tags = states_.tags();
  s->statistics = stats_;
  return s;
}

}  // namespace northtest
