#pragma once
// clkhost's names for the rows of the driver's area table: the address
// spelling it shares with finsim (tags/areas.h), under the names clkhost uses.

#include "tags/areas.h"

#include "driver/area_table.h"

namespace host {

using tags::Address;
using tags::AreaInfo;
using tags::areaIndexOf;
using tags::areaInfos;
using tags::areaName;
using tags::holdsCompletionFlags;
using tags::looksLikeAddress;
using tags::parseAddress;
using tags::reachIntoAnotherRow;
using tags::rowWordCount;
using tags::wordName;

}  // namespace host
