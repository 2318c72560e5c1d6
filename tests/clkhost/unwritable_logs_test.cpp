// clkhost run where the libraries cannot write their logs: it says so once,
// naming where it looked, and its sentences no longer send the person to a log
// that does not exist.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/clkhost/stage_copy.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string note(const fs::path& folder, const std::string& logs) {
  return "clkhost: the logs cannot be written in the current folder " + fs::canonical(folder).string() + " (" + logs +
         "); what went wrong is told only by clkhost's own sentences.\n";
}

class HostUnwritableLogs : public hosttest::StageCopy {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StageCopy::SetUp());
    ASSERT_TRUE(dir_.exists("_logger"));
  }
  // A folder where each log file goes: no file can be made under those names, even by root.
  void blockLogNames() const {
    fs::create_directory(dir_.path() / "tarvik_clk.log");
    fs::create_directory(dir_.path() / "quellon.log");
  }
  // clkhost and the items file of the host folder, run from workingDirectory.
  testsupport::RunResult runFrom(const fs::path& workingDirectory) const {
    return run({dir_.file("items.txt")}, workingDirectory);
  }
};

TEST_F(HostUnwritableLogs, FoldersInTheLogsPlacesAreNamedOnceAndThePollGoesOn) {
  blockLogNames();
  dir_.write("items.txt", "setpoint_w 0 dm 100 1500\nsetpoint 0 dm 100\n");
  const auto result = runFrom(dir_.path());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, note(dir_.path(), "tarvik_clk.log: a folder has its name; quellon.log: a folder has its name"));
  EXPECT_NE(hosttest::squeezed(result.out).find("setpoint 0 dm 100 u16 1500\n"), std::string::npos) << result.out;
}

TEST_F(HostUnwritableLogs, ReadOnlyWorkingFolderIsNamedOnce) {
  const fs::path work = dir_.path() / "work";
  fs::create_directory(work);
  fs::copy_file(dir_.path() / "_logger", work / "_logger");
  ::chmod(work.c_str(), 0555);
  // Root (or a process allowed to override permissions) writes there anyway.
  const bool writable = ::access(work.c_str(), W_OK) == 0;
  if (writable) {
    ::chmod(work.c_str(), 0755);
    GTEST_SKIP() << "a read-only folder is writable for this user (root?); the folders test covers it";
  }
  const auto result = runFrom(work);
  ::chmod(work.c_str(), 0755);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            note(work, "tarvik_clk.log: it could not be created; quellon.log: it could not be created"));
}

struct SetupCase {
  const char* name;
  const char* removeFile;
  const char* sentence;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class HostUnwritableLogsAtSetup : public HostUnwritableLogs, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(HostUnwritableLogsAtSetup, FailureSentencesSayTheLogCannotBeWritten) {
  blockLogNames();
  fs::remove(dir_.path() / GetParam().removeFile);
  const auto result = runFrom(dir_.path());
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_NE(result.err.find(GetParam().sentence), std::string::npos) << result.err;
  EXPECT_EQ(count(result.err, "the logs cannot be written"), 1u) << result.err;
  EXPECT_EQ(result.err.find("see "), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostUnwritableLogsAtSetup,
    ::testing::Values(SetupCase{"NoMediaLibrary", "media1.dll",
                                "clkhost: no media library (media?.dll holding the media identifier) was found beside "
                                "the host program; tarvik_clk.log, which would say more, cannot be written.\n"},
                      SetupCase{"NoAddressTable", "omron_clk_addr_tab",
                                "clkhost: the media library could not start: its address table omron_clk_addr_tab is "
                                "missing beside the host program; quellon.log, which would say more, cannot be "
                                "written.\n"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
