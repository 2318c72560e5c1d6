#pragma once
// A program running beside a test (a server such as finsim, or a host the
// test stops with a signal), stopped by its own pid when the test ends.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class BackgroundProgram {
 public:
  // Where a program's output goes when it is written to files rather than read
  // by the test, and the folder it runs in.
  struct OutputFiles {
    std::filesystem::path workingDirectory;
    std::string stdoutPath;
    std::string stderrPath;
  };

  // Standard output through a pipe the test reads (firstLine, waitForExit).
  BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments);
  // Standard output and error into files.
  BackgroundProgram(const std::string& program, const std::vector<std::string>& arguments, const OutputFiles& files);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // The first line the program printed, waiting at most timeoutMs for it.
  std::string firstLine(int timeoutMs = 5000);
  // What the program prints from here until it ends by itself, waiting at
  // most timeoutMs; its exit status, or -1 when it had to be stopped.
  int waitForExit(std::string& output, int timeoutMs = 10000);
  // Sends the program a signal (to its pid alone, never to a group).
  void signal(int signal) const;
  // Waits at most timeoutMs for the program to end, leaving it running when it
  // does not: its exit status, 1000 plus the signal that ended it, or -1.
  int waitForEnd(int timeoutMs);
  bool running() const noexcept { return pid_ > 0; }
  int pid() const noexcept { return pid_; }

 private:
  int pid_ = -1;
  int out_ = -1;
};

}  // namespace testsupport
