#include "platform/platform.h"

namespace platform {

std::string directoryPart(const std::string& path) {
  const auto cut = path.find_last_of(directorySeparator);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace platform
