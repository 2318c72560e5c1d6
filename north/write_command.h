#pragma once
// A write the network asked for and the gate let through: the host writes it
// at its next cycle boundary, through its own write path.

#include <cstddef>

#include "tags/items_file.h"

namespace north {

struct WriteCommand {
  std::size_t tagIndex = 0;  // into the host's tags
  tags::Tag tag;             // that tag, holding the value to write
};

}  // namespace north
