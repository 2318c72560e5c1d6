#pragma once
// /values: the tags of the latest cycle as one JSON document, for the live
// page and for programs. A bad tag's value is null, with why (the same fields
// as clkhost --json), never its last good value.

#include <string>

#include "north/snapshot.h"

namespace north {

std::string renderValuesJson(const Snapshot& snapshot);

}  // namespace north
