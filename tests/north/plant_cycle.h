#pragma once
// Cycles made by hand for the northbound tests: tags from an items file's
// text, each cycle's values as the poller would report them, and which
// controllers answered, turned into the snapshot the northbound side sees.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/poller.h"
#include "north/snapshot.h"
#include "north/tag_state.h"
#include "tags/items_file.h"

namespace northtest {

class PlantCycles {
 public:
  // items: an items file's text; every tag good with value 0 until set otherwise.
  explicit PlantCycles(const std::string& items);

  // The tag's words in the coming cycles (a good read of them).
  void setWords(const std::string& tag, std::vector<std::uint16_t> words);
  // The tag fails in the coming cycles, for this reason.
  void setFailure(const std::string& tag, host::FailureKind kind, const std::string& text);
  // The controller does not answer in the coming cycles: every tag of it
  // fails (a timeout, the rest offline) and its state is offline.
  void setDead(std::uint8_t unit, bool dead);

  // Runs a cycle at startedMs and gives its snapshot.
  std::shared_ptr<const north::Snapshot> cycle(std::int64_t startedMs);
  host::CycleReport lastReport() const { return last_; }
  const std::vector<tags::Tag>& tags() const noexcept { return tags_; }

 private:
  std::size_t indexOf(const std::string& tag) const;

  std::vector<tags::Tag> tags_;
  std::vector<host::TagResult> results_;
  std::map<std::uint8_t, bool> dead_;
  north::TagStates states_;
  host::RunStatistics stats_;
  host::CycleReport last_;
  std::uint64_t cycles_ = 0;
};

}  // namespace northtest
