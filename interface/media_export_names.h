#pragma once
// The exported names of the media library, as a host binds to them on this target:
// the compiler's own names of the declarations in quellon.h, on Windows the names the
// usual Windows C++ compiler gives them. Derived at configure time
// (cmake/MediaExportNames.cmake), never typed.

#include "interface/host_contract.h"
#include "media_export_names_derived.h"

namespace quellon {

struct MediaExportNames {
  const char* openMedia;
  const char* closeMedia;
  const char* startMedia;
  const char* stopMedia;
  const char* readMedia;
  const char* writeMedia;
};

inline constexpr MediaExportNames mediaExportNames{derived::OpenMedia,  derived::CloseMedia, derived::StartMedia,
                                                   derived::StopMedia,  derived::ReadMedia,  derived::WriteMedia};

inline constexpr const char* mediaMarkerName = contract::mediaMarkerName.data();

}  // namespace quellon
