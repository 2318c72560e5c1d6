#pragma once
// clkhost running in the background from a copy of the stage folder, its
// output in files, stopped by the test with a signal of its choosing.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

// Copies the staged programs, libraries and sample files (no logs) into folder.
void copyStageFolder(const std::filesystem::path& folder);

// Output with each run of blanks made one and a table row's change mark (or
// its blank column) taken off, so that a row reads "r 1 D5 u16 77" however wide its columns.
std::string squeezed(const std::string& text);

class RunningHost {
 public:
  // Standard output goes to stdoutPath (run.out in dir when empty), standard
  // error to run.err in dir; dir is the working directory.
  RunningHost(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& dir,
              const std::string& stdoutPath = "");
  ~RunningHost();
  RunningHost(const RunningHost&) = delete;
  RunningHost& operator=(const RunningHost&) = delete;

  // True once the file (relative to dir) holds the text, waiting at most timeoutMs.
  bool waitForFile(const std::string& name, const std::string& text, int timeoutMs) const;
  bool waitForOutput(const std::string& text, int timeoutMs) const { return waitForFile("run.out", text, timeoutMs); }
  void signal(int signal) const;
  // The exit code; 1000 plus the signal when one ended it; -1 when it did not end in time.
  int waitForExit(int timeoutMs);
  // Sends the signal and waits for the exit code as above.
  int stop(int signal, int timeoutMs);

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

}  // namespace hosttest
