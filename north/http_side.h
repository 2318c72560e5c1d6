#pragma once
// The HTTP side of the gateway, as the gateway sees it. Built on the
// platform's sockets, POSIX or Winsock; a build without it has a startHttp
// that says so.

#include <memory>
#include <string>

#include "north/settings.h"
#include "north/snapshot.h"

namespace north {

class HttpSide {
 public:
  virtual ~HttpSide() = default;
  // After each cycle, on the host's thread: the snapshot the next requests see.
  virtual void cycleDone(std::shared_ptr<const Snapshot> latest) = 0;
  virtual void stop() = 0;
};

// Listens as --http asks and says where on standard error; null with the reason.
std::unique_ptr<HttpSide> startHttp(const Settings& options, std::string& why);

}  // namespace north
