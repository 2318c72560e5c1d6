// How tests start programs: a program built for the target runs the way the
// test runs (under the build's emulator when there is one), every other program
// directly; arguments, environment, working directory, exit codes and timeouts
// reach the test unchanged.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/background_program.h"
#include "tests/support/finsim_process.h"
#include "tests/support/program_launch.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string finsim = testsupport::builtFinsim();

std::string linkTarget(const std::string& link) {
  std::error_code ec;
  return fs::read_symlink(link, ec).string();
}

Strings emulated(const std::string& program) {
  Strings command = testsupport::emulatorCommand();
  command.push_back(program);
  command.push_back("--flag");
  return command;
}

// Under the emulator both hang when the loader and the C library come from
// different places (the emulator's command pins the target root's libraries).
TEST(TestProcess, StartsAThreadAndForksWithTheCLibrarysOwnCalls) {
  std::atomic<bool> ran{false};
  std::thread worker([&ran] { ran = true; });
  worker.join();
  EXPECT_TRUE(ran);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(7);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

TEST(LaunchCommand, BuiltProgramsGoThroughTheEmulatorOfTheBuild) {
  EXPECT_EQ(testsupport::launchCommand(finsim, {"--flag"}), emulated(finsim));
  // A copy elsewhere (a test's host folder) is recognised by its content, not its path.
  testsupport::TempDir dir;
  fs::copy_file(finsim, dir.path() / "finsim");
  EXPECT_EQ(testsupport::launchCommand(dir.file("finsim"), {"--flag"}), emulated(dir.file("finsim")));
}

TEST(LaunchCommand, OtherProgramsStartDirectly) {
  testsupport::TempDir dir;
  dir.write("script.sh", "#!/bin/sh\necho hello\n");
  for (const std::string& program : {std::string("/bin/sh"), dir.file("script.sh"), dir.file("missing")}) {
    EXPECT_EQ(testsupport::launchCommand(program, {"--flag"}), (Strings{program, "--flag"})) << program;
  }
}

// Under the emulator the started process is the emulator itself (an absolute,
// executable path), natively it is the program.
TEST(StartedProgram, BuiltProgramRunsAsTheTestDoesAndANativeToolNatively) {
  testsupport::BackgroundProgram server(finsim, {"--port", "0"});
  ASSERT_NE(server.firstLine(), "");
  const std::string expected = testsupport::underEmulator() ? testsupport::emulatorCommand().front()
                                                         : fs::canonical(finsim).string();
  EXPECT_EQ(linkTarget("/proc/" + std::to_string(server.pid()) + "/exe"), expected);

  const auto tool = testsupport::runProgram("/bin/sh", {"-c", "echo native"}, fs::current_path());
  EXPECT_EQ(tool.exitCode, 0) << tool.err;
  EXPECT_EQ(tool.out, "native\n");
}

TEST(RunProgram, ArgumentsWorkingDirectoryAndExitCodeReachTheTest) {
  testsupport::TempDir dir;
  const auto result =
      testsupport::runProgram("/bin/sh", {"-c", "pwd; echo \"$1|$2\"; echo err >&2; exit 3", "sh", "a b", ""},
                              dir.path());
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, dir.path().string() + "\na b|\n");
  EXPECT_EQ(result.err, "err\n");
}

TEST(RunProgram, EnvironmentAssignmentsAddToAndReplaceTheTestsOwn) {
  ::setenv("TARVIK_LAUNCH_KEPT", "kept", 1);
  ::setenv("TARVIK_LAUNCH_REPLACED", "old", 1);
  const auto result = testsupport::runProgram(
      "/bin/sh", {"-c", "echo \"$TARVIK_LAUNCH_KEPT $TARVIK_LAUNCH_REPLACED $TARVIK_LAUNCH_ADDED\""},
      fs::current_path(), 60, {"TARVIK_LAUNCH_REPLACED=new", "TARVIK_LAUNCH_ADDED=added"});
  ::unsetenv("TARVIK_LAUNCH_KEPT");
  ::unsetenv("TARVIK_LAUNCH_REPLACED");
  EXPECT_EQ(result.out, "kept new added\n");
  EXPECT_EQ(std::getenv("TARVIK_LAUNCH_ADDED"), nullptr) << "the test's own environment stays as it was";
}

TEST(RunProgram, ProgramOrFolderThatIsNotThereGivesAnExitCodeNotAHang) {
  testsupport::TempDir dir;
  EXPECT_EQ(testsupport::runProgram(dir.file("missing"), {}, dir.path(), 10).exitCode, 127);
  EXPECT_EQ(testsupport::runProgram("/bin/sh", {"-c", "true"}, dir.path() / "missing", 10).exitCode, 126);
}

TEST(RunProgram, ProgramPastItsTimeoutIsKilled) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = testsupport::runProgram("/bin/sleep", {"30"}, fs::current_path(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_NE(result.err.find("[killed after timeout]"), std::string::npos);
}

TEST(BackgroundProgram, OneThatIgnoresSigtermIsStillStopped) {
  const auto start = std::chrono::steady_clock::now();
  int pid = -1;
  {
    testsupport::BackgroundProgram stubborn("/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 60"});
    ASSERT_EQ(stubborn.firstLine(), "ready");
    pid = stubborn.pid();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "the program was reaped";
}

TEST(BackgroundProgram, WaitForExitGivesTheOutputAndStatusOrStopsItAtTheTimeout) {
  testsupport::BackgroundProgram finishing("/bin/sh", {"-c", "echo ready; echo done; exit 3"});
  ASSERT_EQ(finishing.firstLine(), "ready");
  std::string output;
  EXPECT_EQ(finishing.waitForExit(output), 3);
  EXPECT_EQ(output, "done\n");

  // Closes its output but goes on running: the wait still ends.
  const auto start = std::chrono::steady_clock::now();
  testsupport::BackgroundProgram silent("/bin/sh", {"-c", "echo ready; exec sleep 60 >&-"});
  ASSERT_EQ(silent.firstLine(), "ready");
  EXPECT_EQ(silent.waitForExit(output, 500), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
