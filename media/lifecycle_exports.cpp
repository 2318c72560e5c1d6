// OpenMedia, CloseMedia, StartMedia, StopMedia and the identifier marker.

#include "clk/api/clk_api.h"
#include "interface/host_contract.h"
#include "interface/quellon.h"
#include "log/log_scope.h"
#include "log/log_stream.h"
#include "media/addr_table_file.h"
#include "media/media_state.h"

using diag::lineEnd;

// OpenMedia only reports the media id; no link session is opened until StartMedia.
int OpenMedia(platform::MediaId& id) {
  return diag::runExport(quellon::mediaLog(), "OpenMedia", -1, [&](diag::Logger& log) -> int {
    id = contract::mediaId;
    log.level(diag::info) << lineEnd;
    return 0;
  });
}

int CloseMedia(platform::MediaId&) {
  return diag::runExport(quellon::mediaLog(), "CloseMedia", -1, [](diag::Logger& log) -> int {
    log.level(diag::info) << lineEnd;
    return 0;
  });
}

int StartMedia(platform::MediaId&) {
  using namespace quellon;
  return diag::runExport(mediaLog(), "StartMedia", -1, [](diag::Logger& log) -> int {
    // The session opens on the unit of UnitID 0's entry. If the file or that entry is missing, the
    // result is -1 and any existing handle is left as it was.
    if (!loadAddrTable(log, addrTable())) return -1;
    const auto first = addrTable().find(0);
    if (!first) {
      log.level(diag::error) << "no entry for UnitID = 0" << lineEnd;
      return -1;
    }
    std::int32_t& handle = clkHandle();
    if (handle != CLK_ERROR) {
      // A second start must not leak the session it replaces.
      if (ClkClose(handle) == -1) {
        log.level(diag::error) << "ClkClose failed with error " << ClkLastError(handle) << lineEnd;
      }
      handle = CLK_ERROR;
    }
    // A new session: no request has been sent in it yet.
    lastDestination().reset();
    std::int32_t error = 0;
    handle = ClkOpen(first->unit, &error);
    // On failure the handle stays CLK_ERROR, so a later StopMedia logs "nothing to close" and
    // returns 0.
    if (handle == CLK_ERROR) {
      log.level(diag::error) << "ClkOpen failed with error " << error << lineEnd;
      return -1;
    }
    return 0;
  });
}

int StopMedia(platform::MediaId&) {
  using namespace quellon;
  return diag::runExport(mediaLog(), "StopMedia", -1, [](diag::Logger& log) -> int {
    std::int32_t& handle = clkHandle();
    if (handle == CLK_ERROR) {
      log.level(diag::error) << "handle is CLK_ERROR, nothing to close" << lineEnd;
      // Stopping with no open session still counts as success; it is only logged as an error.
      return 0;
    }
    if (ClkClose(handle) == -1) {
      log.level(diag::error) << "ClkClose failed with error " << ClkLastError(handle) << lineEnd;
      // The handle is kept after a failed close, so a later StopMedia or StartMedia tries to close
      // it again.
      return -1;
    }
    // A closed handle is never handed to the link library again.
    handle = CLK_ERROR;
    log.level(diag::info) << lineEnd;
    return 0;
  });
}

void media_guid16428EE8_9A10_4363_82D5_153286869221() {}
