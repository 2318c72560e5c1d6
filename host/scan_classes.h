#pragma once
// Scan classes: the tags of one rate, read together in a cycle of their own.
// A tag without a rate of its own is read every --interval.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tags/items_file.h"

namespace host {

struct ScanClass {
  std::int64_t rateMs = 0;
  std::vector<std::size_t> tags;  // indexes into the tags, in their order
};

// The tags by rate, fastest first; none when no tag has a rate of its own,
// so that such a run polls every tag in one cycle as it always has.
std::vector<ScanClass> scanClasses(const std::vector<tags::Tag>& tags, std::int64_t intervalMs);

}  // namespace host
