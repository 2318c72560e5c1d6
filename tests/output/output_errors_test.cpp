// clkhost when its output cannot be written (a full disk, a file-size limit):
// the run stops in order with a sentence naming the output and the reason, and
// exit code 3, instead of going on and losing the values silently.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/clkhost/stage_copy.h"
#include "tests/support/program_launch.h"
#include "tests/support/test_support.h"

namespace {

using hosttest::RunningHost;

constexpr int exitOutputFailed = 3;
// Long enough for a run that stops by itself; a run that goes on past the failure never does.
constexpr int exitWaitMs = 30000;

class OutputFailure : public hosttest::StageCopy {};

struct FullCase {
  const char* name;
  std::vector<std::string> args;
  bool stdoutFull;       // standard output on /dev/full, else the CSV file
  const char* sentence;  // the last line on standard error
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class OutputOnAFullDisk : public OutputFailure, public ::testing::WithParamInterface<FullCase> {};

TEST_P(OutputOnAFullDisk, StopsTheRunInOrderWithASentenceAndExitThree) {
  const FullCase& c = GetParam();
  RunningHost host(dir_.file("clkhost"), c.args, dir_.path(), c.stdoutFull ? "/dev/full" : "");
  EXPECT_EQ(host.waitForExit(exitWaitMs), exitOutputFailed) << dir_.read("run.err");
  const auto err = testsupport::splitLines(dir_.read("run.err"));
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), c.sentence);
  if (c.args.front() == "--help") return;
  // The summary still reaches the person, on standard error when standard output failed.
  EXPECT_NE(dir_.read(c.stdoutFull ? "run.err" : "run.out").find("summary: "), std::string::npos);
  const auto media = testsupport::splitLines(dir_.read("quellon.log"));
  ASSERT_FALSE(media.empty());
  EXPECT_EQ(media.back().rfind("closed: ", 0), 0u);
  EXPECT_EQ(media[media.size() - 2], "info:    CloseMedia: ");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputOnAFullDisk,
    ::testing::Values(
        FullCase{"CsvFile", {"--csv=/dev/full", "--cycles=0", "--interval=0"}, false,
                 "clkhost: cannot write the CSV file /dev/full (No space left on device); the run was stopped."},
        FullCase{"Table", {"--cycles=0", "--interval=0"}, true,
                 "clkhost: cannot write standard output (No space left on device); the run was stopped."},
        FullCase{"Json", {"--json", "--cycles=0", "--interval=0"}, true,
                 "clkhost: cannot write standard output (No space left on device); the run was stopped."},
        FullCase{"CsvOnStandardOutput", {"--csv=-", "--cycles=0", "--interval=0"}, true,
                 "clkhost: cannot write standard output (No space left on device); the run was stopped."},
        FullCase{"Help", {"--help"}, true, "clkhost: cannot write standard output (No space left on device)."}),
    [](const auto& p) { return std::string(p.param.name); });

// Runs clkhost through /bin/sh under a file-size limit of 512 bytes, with
// SIGXFSZ ignored as a service manager may start it: writes past the limit fail.
testsupport::RunResult runUnderFileSizeLimit(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> shell{"-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "sh"};
  for (const std::string& word : testsupport::launchCommand(dir.file("clkhost"), args)) shell.push_back(word);
  return testsupport::runProgram("/bin/sh", shell, dir.path(), 60);
}

TEST_F(OutputFailure, CsvAtAFileSizeLimitEndsWithAWholeRowAndSaysSo) {
  dir_.write("items.txt", "setpoint 0 dm 100 1500\nlevel 0 dm 101\nlabel 0 D10 text4 \"a, b\"\n");
  const auto result = runUnderFileSizeLimit(dir_, {"--csv=out.csv", "--cycles=100", "--interval=0"});
  EXPECT_EQ(result.exitCode, exitOutputFailed) << result.err;
  EXPECT_NE(result.err.find("clkhost: cannot write the CSV file out.csv (File too large); it ends with the last line "
                            "written whole; the run was stopped.\n"),
            std::string::npos) << result.err;
  const std::string csv = dir_.read("out.csv");
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.back(), '\n') << "the last row is cut";
  const auto rows = testsupport::splitLines(csv);
  EXPECT_GT(rows.size(), 1u);
  EXPECT_LT(rows.size(), 101u);
  EXPECT_EQ(rows[0], "cycle,time_ms,time,setpoint,level,label,non_fatal_cpu_error");
  for (std::size_t k = 1; k < rows.size(); ++k) {
    // The last cell (UnitIDs that flagged a non-fatal CPU unit error) is empty here.
    EXPECT_EQ(rows[k].rfind(",1500,0,\"a, b\","), rows[k].size() - 15) << "row " << k << ": " << rows[k];
  }
}

}  // namespace
