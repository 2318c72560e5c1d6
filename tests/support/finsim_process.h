#pragma once
// finsim running beside a test on a free loopback port (--port 0), stopped by
// its own pid when the test ends.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/background_program.h"

namespace testsupport {

// The finsim this build made.
std::string builtFinsim();

// The port of finsim's first line, "finsim listening on ADDRESS:PORT"; 0 for any other line.
std::uint16_t listeningPort(const std::string& firstLine);

class FinsimProcess {
 public:
  // Starts the finsim at program (the build's, or a stage copy's) with
  // --port 0 and the further arguments, and waits for its first line.
  explicit FinsimProcess(const std::string& program, const std::vector<std::string>& arguments = {});

  // 0 when finsim did not start listening.
  std::uint16_t port() const noexcept { return port_; }
  // "127.0.0.1:PORT", as clk_lib.conf names the endpoint.
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  BackgroundProgram& program() noexcept { return program_; }

 private:
  BackgroundProgram program_;
  std::uint16_t port_ = 0;
};

}  // namespace testsupport
