// Where clkhost's sentences send a person when a library's log cannot be
// written: not to a file that does not exist.

#include "host/log_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "host/failure.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct LogCase {
  const char* name;
  const char* loggerConfig;  // nullptr: no _logger
  const char* inPlace;       // what lies where quellon.log goes: "file", "folder" or "" (nothing)
  const char* why;           // in the note; nullptr: no note, the log is named as the place to look
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class HostLogCheck : public ::testing::TestWithParam<LogCase> {
 protected:
  void TearDown() override { host::forgetLogChecks(); }
  testsupport::TempDir dir_;
};

TEST_P(HostLogCheck, IsNamedOnlyWhileItIsWritten) {
  const LogCase& c = GetParam();
  if (c.loggerConfig != nullptr) dir_.write("_logger", c.loggerConfig);
  if (std::string(c.inPlace) == "file") dir_.write("quellon.log", "");  // as the Logger made it
  if (std::string(c.inPlace) == "folder") fs::create_directory(dir_.path() / "quellon.log");
  {
    testsupport::CurrentDirectory here(dir_.path());
    host::checkLibraryLog(host::LibraryLog::media);
  }
  const host::Failure refused = host::sendFailure({1, 0, nullptr, false});
  const host::Failure unexplained = host::receiveFailure({1, 6, {1, 1}, 3, nullptr, false, false});
  if (c.why == nullptr) {
    EXPECT_EQ(host::unwritableLogsNote(), "");
    EXPECT_EQ(refused.text, "send failed: the link library refused the request to UnitID 1; its error code is in quellon.log");
    EXPECT_EQ(unexplained.text, "no reply of the expected length from UnitID 1: ReadMedia failed after 3 ms; see quellon.log");
    return;
  }
  EXPECT_EQ(host::unwritableLogsNote(), "clkhost: the logs cannot be written in the current folder " +
                                            fs::canonical(dir_.path()).string() + " (quellon.log: " + c.why +
                                            "); what went wrong is told only by clkhost's own sentences.\n");
  EXPECT_EQ(refused.text, "send failed: the link library refused the request to UnitID 1; its error code would be in "
                          "quellon.log, which cannot be written");
  EXPECT_EQ(unexplained.text,
            "no reply of the expected length from UnitID 1: ReadMedia failed after 3 ms; quellon.log, which would say "
            "more, cannot "
            "be written");
  host::forgetLogChecks();
  EXPECT_EQ(host::unwritableLogsNote(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostLogCheck,
    ::testing::Values(LogCase{"Written", "level=2\n", "file", nullptr},
                      // Without _logger, or with logging switched off, no log is expected.
                      LogCase{"LoggingOff", nullptr, "", nullptr},
                      LogCase{"LoggingSwitchedOff", "enabled=off\n", "", nullptr},
                      LogCase{"NotCreated", "level=0\n", "", "it could not be created"},
                      LogCase{"FolderInItsPlace", "", "folder", "a folder has its name"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
