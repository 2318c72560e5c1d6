/*
 * Starts the built finsim binary on a system-chosen port, reads the first line it prints, and
 * takes its listening port from that line. port() is 0 when the line does not have the expected
 * form.
 */
#include "tests/support/finsim_process.h"

#include <charconv>
#include <string_view>

#include "tests/support/test_support.h"

namespace testsupport {
namespace {

std::vector<std::string> onAFreePort(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"--port", "0"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

}  // namespace

std::string builtFinsim() { return binaryPath("finsim/finsim"); }

std::uint16_t listeningPort(const std::string& firstLine) {
  constexpr std::string_view prefix = "finsim listening on ";
  const auto colon = firstLine.rfind(':');
  if (firstLine.rfind(prefix, 0) != 0 || colon == std::string::npos) return 0;
  std::uint16_t port = 0;
  const char* end = firstLine.data() + firstLine.size();
  const auto [stop, ec] = std::from_chars(firstLine.data() + colon + 1, end, port);
  return ec == std::errc() && stop == end ? port : 0;
}

// port_ reads program_'s first line in the initializer list; that works only because program_ is
// declared before port_, so it is initialized first.
FinsimProcess::FinsimProcess(const std::string& program, const std::vector<std::string>& arguments)
    : program_(program, onAFreePort(arguments)), port_(listeningPort(program_.firstLine())) {}

}  // namespace testsupport
