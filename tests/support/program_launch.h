#pragma once
// Starting a program from a test. A program built by this project for the
// target runs the way the test itself runs: under the emulator the build names
// (qemu-i386 for the 32-bit Linux build), natively otherwise. Other programs
// (tshark, node, scripts) always start directly.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The emulator command this build's programs run under; empty when they run natively.
const std::vector<std::string>& emulatorCommand();
bool underEmulator();

// The command line that starts `program` with `arguments`: the emulator first
// when the program file is an ELF file of this test's own class and machine.
std::vector<std::string> launchCommand(const std::string& program, const std::vector<std::string>& arguments);

// Where the started program's output goes and where it runs; -1 and an empty
// folder keep the test's own.
struct LaunchOptions {
  std::filesystem::path workingDirectory;
  std::vector<std::string> environment;  // "NAME=value", added to or replacing the test's own
  int stdoutFd = -1;
  int stderrFd = -1;
};

// Starts the program; its pid, or -1 when it could not be started. A program
// that cannot be executed exits with 127 (126: no such working directory).
pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const LaunchOptions& options);

}  // namespace testsupport
