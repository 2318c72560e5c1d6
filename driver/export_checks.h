#pragma once
// Checks every driver export makes of the host's arguments before using them;
// each writes its error line when the check fails.

#include <cstdint>

#include "driver/area_table.h"
#include "log/log_stream.h"
#include "log/logger.h"

namespace tarvik {

// False, with an error line, when any of the host's pointers is null.
template <class... Pointers>
bool argumentsPresent(diag::Logger& log, const Pointers*... pointers) {
  if (((pointers != nullptr) && ...)) return true;
  log.level(diag::error) << "null argument" << diag::lineEnd;
  return false;
}

// The area table row of an item's area index; nullptr, with an error line, for
// an index the table does not hold.
inline const AreaRow* areaOrError(diag::Logger& log, std::uint8_t areaIndex) {
  const AreaRow* row = findArea(areaIndex);
  if (row == nullptr) {
    log.level(diag::error) << "area index " << std::int32_t{areaIndex} << " is outside the area table" << diag::lineEnd;
  }
  return row;
}

// False, with an error line, when the count words of an item run past the
// highest word address (the address would wrap round to word 0).
inline bool wordsFitOrError(diag::Logger& log, const AreaRow& row, std::uint16_t offset, std::uint32_t count) {
  if (wordsFit(row, offset, count)) return true;
  const std::uint32_t first = fullWordAddress(row, offset);
  log.level(diag::error);
  if (first > lastWordAddress) {
    log << "word address " << first << " (area base " << std::uint32_t{row.base} << " + offset "
        << std::uint32_t{offset} << ") is beyond " << lastWordAddress << diag::lineEnd;
  } else {
    log << count << " values from word address " << first << " run past " << lastWordAddress << diag::lineEnd;
  }
  return false;
}

}  // namespace tarvik
