// Files past 4 GiB in the host's folder: the directory search lists them with
// their whole size, and media discovery finds the identifier in them. A 32-bit
// build without large-file support fails both (EOVERFLOW from readdir or stat).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "interface/host_contract.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Past 4 GiB, so that a size cut to 32 bits (16) is too short to hold the identifier.
constexpr std::uint64_t largeSize = (std::uint64_t{1} << 32) + 16;

class LargeMediaFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The identifier at the start; the rest is a hole that takes no disk space.
    dir_.write("media5.dll", std::string(contract::mediaIdentifier));
    const int fd = ::open(dir_.file("media5.dll").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const bool grown = ::ftruncate(fd, static_cast<off_t>(largeSize)) == 0;
    ::close(fd);
    if (!grown) GTEST_SKIP() << "the temporary file system cannot hold a sparse file of " << largeSize << " bytes";
  }

  testsupport::TempDir dir_;
};

TEST_F(LargeMediaFile, DirectorySearchListsItWithItsWholeSize) {
  std::uint64_t listed = 0;
  int seen = 0;
  const bool any = platform::forEachMatchingEntry(dir_.path().string() + "/", contract::mediaFileMask,
                                                  [&](const platform::DirectoryEntry& entry) {
                                                    ++seen;
                                                    listed = entry.size;
                                                    return true;
                                                  });
  EXPECT_TRUE(any);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(listed, largeSize);
}

TEST_F(LargeMediaFile, OpenYyyFindsTheIdentifierInIt) {
  fs::copy_file(OPEN_PROBE_PATH, dir_.path() / "open_probe");
  fs::copy_file(TARVIK_LIBRARY_PATH, dir_.path() / "libtarvik.so");
  const auto result = testsupport::runProgram(dir_.file("open_probe"), {"open"}, dir_.path());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "result=0 media=5 name=OMRON CLK q_in=264 q_out=264 q_data=128\n");
}

}  // namespace
