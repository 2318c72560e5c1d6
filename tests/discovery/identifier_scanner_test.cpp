#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/media_discovery.h"
#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;

using tarvik::IdentifierScanner;
using contract::mediaIdentifier;

const std::string id(mediaIdentifier);

// Feeds content in pieces of pieceSize bytes, as a file read would.
bool scan(const std::string& content, std::uint64_t limit, std::size_t pieceSize) {
  IdentifierScanner scanner(mediaIdentifier, limit);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  for (std::size_t pos = 0; pos < content.size(); pos += pieceSize) {
    if (!scanner.feed(bytes + pos, std::min(pieceSize, content.size() - pos))) break;
  }
  return scanner.found();
}

struct ScanCase {
  const char* name;
  std::string content;
  std::uint64_t limit;  // the listed size
  bool found;
};

class Scanner : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scanner, FindsTheIdentifierAmongTheFirstNonWhiteSpaceBytes) {
  const ScanCase& c = GetParam();
  // The outcome must not depend on how the file is cut into reads.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{35}, std::size_t{36}, std::size_t{4096},
                            std::size_t{1} << 20}) {
    EXPECT_EQ(scan(c.content, c.limit, piece), c.found) << "piece size " << piece;
  }
}

std::string withWhiteSpaceEverywhere(const std::string& text) {
  std::string out;
  const char ws[] = {'\t', '\n', '\v', '\f', '\r', ' '};
  for (std::size_t k = 0; k < text.size(); ++k) out.append(1, text[k]).append(1, ws[k % 6]);
  return out;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const std::string binary = [] {
  std::string b;
  for (int k = 0; k < 200000; ++k) b.push_back(static_cast<char>((k * 131 + 7) % 256));
  return b;
}();
const std::string bigFile = binary + id + binary;

INSTANTIATE_TEST_SUITE_P(
    Cases, Scanner,
    ::testing::Values(
        ScanCase{"Plain", "abc" + id + "def", 100, true},
        ScanCase{"AtTheVeryStart", id, 36, true},
        ScanCase{"InsideLargeBinary", bigFile, bigFile.size(), true},
        ScanCase{"BrokenByWhiteSpace", withWhiteSpaceEverywhere(id), 72, true},
        ScanCase{"LineBreakInTheMiddle", id.substr(0, 10) + "\r\n" + id.substr(10), 38, true},
        ScanCase{"LowerCaseDoesNotMatch", lowerCase(id), 36, false},
        ScanCase{"OneCharacterShort", id.substr(0, 35), 35, false},
        ScanCase{"OtherByteInside", id.substr(0, 10) + "\x01" + id.substr(10), 37, false},
        ScanCase{"EmptyFile", "", 0, false},
        // Only as many non-white-space bytes as listed are searched (a grown file).
        ScanCase{"BeyondTheListedSize", "xx" + id, 37, false},
        ScanCase{"JustWithinTheListedSize", "xx" + id, 38, true},
        ScanCase{"WhiteSpaceDoesNotCountTowardsTheLimit", "   \n\n" + id, 36, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The whole file as Open_yyy scans it, read in chunks of discoveryChunkSize:
// an identifier that straddles the border of two chunks, whole or broken by
// white space there, is found; a file that has grown since it was listed is
// searched as far as its listed size in non-white-space bytes, white space
// not counted, and no further.
struct FileCase {
  const char* name;
  std::string content;
  std::uint64_t listedSize;
  bool found;
};

class FileScan : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileScan, FindsTheIdentifierAmongTheFirstListedSizeNonWhiteSpaceBytes) {
  const FileCase& c = GetParam();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(c.content.data(), 1, c.content.size(), file), c.content.size());
  std::rewind(file);
  EXPECT_EQ(tarvik::fileContainsIdentifier(file, c.listedSize), c.found);
  std::fclose(file);
}

constexpr std::size_t chunk = tarvik::discoveryChunkSize;

// Filler without white space or the identifier's first character, of n bytes.
std::string filler(std::size_t n) { return std::string(n, 'x'); }

// The identifier starting `before` bytes before the first chunk's end.
std::string straddling(std::size_t before, const std::string& identifier = id) {
  return filler(chunk - before) + identifier + filler(100);
}

std::string withBreakAt(std::size_t at) { return id.substr(0, at) + "\r\n" + id.substr(at); }

const std::string grownWithWhiteSpace = std::string(chunk + 10, ' ') + id;

INSTANTIATE_TEST_SUITE_P(
    Cases, FileScan,
    ::testing::Values(
        FileCase{"EndsTheFirstChunk", straddling(36), chunk + 100, true},
        FileCase{"StartsTheSecondChunk", straddling(0), chunk + 136, true},
        FileCase{"OneByteInTheFirstChunk", straddling(1), chunk + 135, true},
        FileCase{"HalfInEachChunk", straddling(18), chunk + 118, true},
        FileCase{"OneByteInTheSecondChunk", straddling(35), chunk + 101, true},
        // "\r\n" after the 18th character, the border falling between its two bytes.
        FileCase{"BrokenByALineBreakAcrossTheBorder", straddling(19, withBreakAt(18)), chunk + 120, true},
        FileCase{"BrokenAtEveryCharacterAcrossTheBorder", straddling(36, withWhiteSpaceEverywhere(id)), chunk + 136,
                 true},
        FileCase{"BrokenByAnotherByteAcrossTheBorder", straddling(18, id.substr(0, 18) + "\x01" + id.substr(18)),
                 chunk + 119, false},
        FileCase{"CutByTheListedSize", straddling(18), chunk + 17, false},
        FileCase{"JustWithinTheListedSize", straddling(18), chunk + 18, true},
        // Grown since listed: white space does not count towards the listed size.
        FileCase{"GrownWithWhiteSpaceBeforeIt", grownWithWhiteSpace, 36, true},
        FileCase{"GrownWithWhiteSpaceBeforeItOneShort", grownWithWhiteSpace, 35, false},
        FileCase{"GrownPastTheListedSize", filler(chunk) + id, chunk + 35, false},
        FileCase{"GrownWithItAcrossTheBorder", std::string(chunk - 10, '\n') + id, 36, true},
        FileCase{"GrownFromNothing", id, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

// With every byte counted, the scanner says when input went on past the
// limit: only then can white space let the rule's search reach further.
TEST(BoundedScanner, TellsWhetherInputWentOnPastTheLimit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  tarvik::IdentifierScanner exact(mediaIdentifier, 36, tarvik::LimitCounts::allBytes);
  EXPECT_FALSE(exact.feed(bytes, 36));
  EXPECT_TRUE(exact.found());
  EXPECT_FALSE(exact.stoppedAtLimit());

  tarvik::IdentifierScanner atLimit(mediaIdentifier, 10, tarvik::LimitCounts::allBytes);
  EXPECT_TRUE(atLimit.feed(bytes, 10)) << "more input is still within the limit's reach";
  EXPECT_FALSE(atLimit.stoppedAtLimit());
  EXPECT_FALSE(atLimit.feed(bytes + 10, 1));
  EXPECT_TRUE(atLimit.stoppedAtLimit());
  EXPECT_FALSE(atLimit.found());
}

}  // namespace
