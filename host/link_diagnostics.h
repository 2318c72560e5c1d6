#pragma once
// The diagnostic channel of our link library stand-in, looked up in the very
// instance the media library loaded. The vendor's library has none; then the
// host says only what the media library's results tell.

#include <string>
#include <vector>

#include "clk/api/clk_diagnostics.h"
#include "platform/platform.h"

namespace host {

class LinkDiagnostics {
 public:
  // Looks the channel up in the link library beside the media library, loaded
  // by the same path so that the loader hands back the instance in use.
  void attach(const std::string& folder);
  void detach();

  // True once a session is open and the channel speaks for it.
  bool present() const noexcept { return present_; }
  // After StartMedia: checks that the channel serves the open session.
  void confirm();
  // The latest record; false without a channel.
  bool read(ClkDiagnostics& out) const;
  // The health list as the latest call into the library left it: each
  // endpoint's row, followed by the rows of the destinations it serves. None
  // without a channel, or when the library has no such list.
  std::vector<ClkEndpointDiagnostics> healthRows() const;

  // Which back end serves the values, for the line above the table.
  const std::string& backend() const noexcept { return backend_; }
  // Where the channel was looked for and what was found, for --verbose.
  const std::string& origin() const noexcept { return origin_; }

 private:
  platform::SharedLibrary library_;
  ClkReadDiagnosticsFn read_ = nullptr;
  ClkReadEndpointDiagnosticsFn readHealth_ = nullptr;
  bool present_ = false;
  std::string backend_;
  std::string origin_;
};

// What the line above the table says when the link library has no channel.
inline constexpr const char* noChannelBackend =
    "unknown: the link library has no diagnostic channel (the vendor's CLK_LIB?)";

}  // namespace host
