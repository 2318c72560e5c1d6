// Saving a file so that it is never left half-written: the earlier file stays
// whole when the save fails, and a folder that takes no file is named at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "finsim/save_file.h"
#include "tests/support/param_print.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PrintTo;

const std::string earlier = "earlier\n";

bool save(const std::string& path, const std::string& text, std::string& error) {
  return finsim::saveFile(path, [&](std::ostream& out) { out << text; }, error);
}

TEST(SaveFile, ReplacesTheEarlierFileWholeAndLeavesNoTemporaryFile) {
  testsupport::TempDir dir;
  dir.write("mem.txt", earlier);
  std::string error;
  ASSERT_TRUE(save(dir.file("mem.txt"), "new\n", error)) << error;
  EXPECT_EQ(dir.read("mem.txt"), "new\n");
  EXPECT_FALSE(dir.exists("mem.txt.tmp"));
}

TEST(SaveFile, AWriteThatFailsPartWayKeepsTheEarlierFile) {
  testsupport::TempDir dir;
  dir.write("mem.txt", earlier);
  std::string error;
  const bool saved = finsim::saveFile(
      dir.file("mem.txt"),
      [](std::ostream& out) {
        out << "1.7 D 100 15";
        out.setstate(std::ios::badbit);  // as a write to a full disk leaves the stream
      },
      error);
  EXPECT_FALSE(saved);
  EXPECT_EQ(dir.read("mem.txt"), earlier);
  EXPECT_FALSE(dir.exists("mem.txt.tmp"));
  EXPECT_EQ(error.rfind("cannot save to " + dir.file("mem.txt") + ": ", 0), 0u) << error;
  EXPECT_NE(error.find("; the earlier " + dir.file("mem.txt") + " is kept"), std::string::npos) << error;
}

// A memory file may hold what a plant keeps to itself: a save must not widen
// (or narrow) who may read it.
class SaveFilePermissions : public testing::TestWithParam<fs::perms> {};

TEST_P(SaveFilePermissions, TheEarlierFilesPermissionsStay) {
  testsupport::TempDir dir;
  dir.write("mem.txt", earlier);
  fs::permissions(dir.file("mem.txt"), GetParam());
  std::string error;
  ASSERT_TRUE(save(dir.file("mem.txt"), "new\n", error)) << error;
  EXPECT_EQ(fs::status(dir.file("mem.txt")).permissions() & fs::perms::mask, GetParam());
  EXPECT_EQ(dir.read("mem.txt"), "new\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveFilePermissions,
                         testing::Values(fs::perms::owner_read | fs::perms::owner_write,  // 0600
                                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                                         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec));

TEST(SaveFile, ThroughASymbolicLinkTheLinkStays) {
  testsupport::TempDir dir;
  dir.write("real.txt", earlier);
  fs::create_symlink(dir.file("real.txt"), dir.file("link.txt"));
  std::string error;
  ASSERT_TRUE(save(dir.file("link.txt"), "new\n", error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.file("link.txt")));
  EXPECT_EQ(dir.read("real.txt"), "new\n");
}

TEST(SaveFile, ADeviceIsWrittenInPlaceAndItsFailureNamed) {
  std::string error;
  EXPECT_TRUE(save("/dev/null", "new\n", error)) << error;
  EXPECT_FALSE(save("/dev/full", "new\n", error));
  EXPECT_EQ(error, "cannot save to /dev/full: No space left on device");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

struct SaveFolder {
  const char* name;
  const char* path;     // under the test's folder
  const char* failure;  // after "cannot save to PATH: "; empty when a save can work
};

class CheckCanSave : public ::testing::TestWithParam<SaveFolder> {};

TEST_P(CheckCanSave, NamesTheFolderThatTakesNoFile) {
  testsupport::TempDir dir;
  dir.write("plain", "");
  fs::create_directory(dir.file("folder"));
  const std::string path = dir.file(GetParam().path);
  std::string error;
  const bool can = finsim::checkCanSave(path, error);
  EXPECT_EQ(can, std::string(GetParam().failure).empty());
  if (!can) {
    std::string failure = GetParam().failure;
    if (const auto at = failure.find("DIR"); at != std::string::npos) failure.replace(at, 3, dir.path().string());
    EXPECT_EQ(error, "cannot save to " + path + ": " + failure);
  }
  EXPECT_FALSE(fs::exists(finsim::temporaryFileFor(path))) << "the trial file is gone";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckCanSave,
    ::testing::Values(SaveFolder{"NewFile", "mem.txt", ""}, SaveFolder{"InASubfolder", "folder/mem.txt", ""},
                      SaveFolder{"MissingFolder", "missing/mem.txt",
                                 "no file can be made in folder DIR/missing: No such file or directory"},
                      SaveFolder{"FileInPlaceOfTheFolder", "plain/mem.txt",
                                 "no file can be made in folder DIR/plain: Not a directory"},
                      SaveFolder{"FolderInPlaceOfTheFile", "folder", "Is a directory"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
