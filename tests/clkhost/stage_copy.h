#pragma once
// clkhost as a user runs it: from a copy of the stage folder (programs,
// libraries and sample files), to the end, or in the background until the
// test stops it with a signal of its choosing.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/background_program.h"
#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"

namespace hosttest {

// Copies the staged programs, libraries and sample files (no logs) into folder.
void copyStageFolder(const std::filesystem::path& folder);

// Output with each run of blanks made one and a table row's change mark (or
// its blank column) taken off, so that a row reads "r 1 D5 u16 77" however wide its columns.
std::string squeezed(const std::string& text);

// A fresh copy of the stage folder for each test, clkhost run from it, and the
// copy's finsim beside it when a test asks for one.
class StageCopy : public ::testing::Test {
 protected:
  void SetUp() override;

  // clkhost to the end, in the copy or in another working directory.
  testsupport::RunResult run(const std::vector<std::string>& args, int timeoutSeconds = 60,
                             const std::vector<std::string>& environment = {}) const;
  testsupport::RunResult run(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory) const;

  // The copy's finsim on a free loopback port.
  void startFinsim(const std::vector<std::string>& args = {});
  // The same, with the stand-in's bridge pointed at it over FINS/UDP.
  void useFinsim(const std::vector<std::string>& args = {});

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::FinsimProcess> finsim_;
};

// clkhost in the background: standard output to stdoutPath (run.out in dir
// when empty), standard error to run.err in dir; dir is the working directory.
class RunningHost {
 public:
  RunningHost(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& dir,
              const std::string& stdoutPath = "");

  // True once the file (relative to dir) holds the text, waiting at most timeoutMs.
  bool waitForFile(const std::string& name, const std::string& text, int timeoutMs) const;
  bool waitForOutput(const std::string& text, int timeoutMs) const { return waitForFile("run.out", text, timeoutMs); }
  void signal(int signal) const { program_.signal(signal); }
  // The exit code; 1000 plus the signal when one ended it; -1 when it did not end in time.
  int waitForExit(int timeoutMs) { return program_.waitForEnd(timeoutMs); }
  // Sends the signal and waits for the exit code as above.
  int stop(int signal, int timeoutMs);

 private:
  std::filesystem::path dir_;
  testsupport::BackgroundProgram program_;
};

// What clkhost --json shows for a tag whose value is good: {"name":"r","value":7,"status":"ok"
std::string jsonValue(const std::string& name, long value);

// A write and a read-back tag at offset 50 of every row of the driver's area
// table (offset 2 of the register rows, which reach IR0-IR2 and DR0-DR15),
// named w<row> and r<row>, each write of a value the row can hold.
std::string everyRowItems();
// The JSON clkhost shows for the read-back tag of a row when it reads the value written.
std::string everyRowReadBack(int row);

}  // namespace hosttest
