#pragma once
// What the northbound side knows of each tag after a cycle: good with its
// value, or bad with the reason, since when it has been so, and whether that
// changed in the cycle. A bad tag carries no value at all: nothing here can
// hand on the last good value as if it were current.

#include <cstdint>
#include <string>
#include <vector>

#include "host/poller.h"
#include "north/sparkplug_payload.h"
#include "tags/items_file.h"

namespace north {

struct TagState {
  std::string name;
  std::uint8_t unitId = 0;
  std::string address;            // as typed in the items file and shown by the table: "D1004", "dm 100"
  std::string format;             // "u16", "f32", "text8", "bit 3"
  std::string engUnit;            // from the items file; none: empty
  std::string description;        // ... the same
  sparkplug::DataType type = sparkplug::DataType::unknown;
  double deadband = 0.0;          // from the items file: how far a value moves before it is published
  bool good = false;
  sparkplug::Value value;         // when good; monostate otherwise
  std::string shown;              // the value as the table shows it, when good
  std::string json;               // the value as a JSON number or string, when good
  bool nonFatalCpuError = false;  // good, from a reply that flagged the controller's non-fatal CPU unit error
  host::Failure failure;          // when bad: why
  std::int64_t readMs = 0;        // when the cycle that gave this state began
  std::int64_t changedMs = 0;     // when the value or the state last changed
  bool changed = false;           // ... in the latest cycle
  bool seen = false;              // a cycle has told its state
};

// The Sparkplug B type of a tag's format.
sparkplug::DataType dataTypeOf(const tags::TagFormat& format);
// The same of a tag: a scaled tag's values are no longer integers, so Double.
sparkplug::DataType dataTypeOf(const tags::Tag& tag);
// The value of that type of a good decoded value, from its typed value; monostate when it has none of that kind.
sparkplug::Value typedValue(sparkplug::DataType type, const tags::DecodedValue& value);

class TagStates {
 public:
  explicit TagStates(const std::vector<tags::Tag>& tags);
  // Takes a cycle's results: every tag's state, and which changed.
  void update(const host::CycleReport& report);
  const std::vector<TagState>& tags() const noexcept { return states_; }

 private:
  std::vector<TagState> states_;
};

}  // namespace north
