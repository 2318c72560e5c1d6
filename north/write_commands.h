#pragma once
// Writes asked for over the network (DCMD). FINS has no security of its own,
// so none is taken unless --mqtt-writes names the tag; a command for any
// other tag is refused, with a sentence for the log. An accepted one becomes
// a copy of its tag holding the value to write, which the host writes at its
// next cycle boundary through its own write path.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "north/sparkplug_payload.h"
#include "north/write_command.h"
#include "tags/items_file.h"

namespace north {

struct CommandOutcome {
  std::vector<WriteCommand> accepted;
  std::vector<std::string> refused;  // one sentence each
};

class WriteGate {
 public:
  // tags: the host's tags, which outlive the gate and do not change.
  WriteGate(const std::vector<tags::Tag>& tags, std::set<std::string> writable);

  // A tag name of the allow-list that is no tag of the items file; empty when every one is.
  std::string unknownName() const;
  // The metrics of a DCMD to the controller unitId.
  CommandOutcome take(std::uint8_t unitId, const std::string& device, const sparkplug::Payload& command) const;

 private:
  const std::vector<tags::Tag>& tags_;
  std::set<std::string> writable_;
};

// The text the tag takes for the metric's value (a scaled tag: any number, in
// its engineering unit); false with the reason.
bool valueText(const tags::Tag& tag, const sparkplug::Metric& metric, std::string& text, std::string& why);

}  // namespace north
