/*
 * Exercises diag::Logger through the log file it writes. Each fixture run creates a Logger in a
 * fresh temporary folder, where it reads its settings from a '_logger' file. The run then enters
 * the name 'Fn', runs the test body, leaves, and reads the file only after the Logger is
 * destroyed. Lines are built from operator<< pieces and ended by lineEnd; the level set by level()
 * gates them against the configured threshold, and the innermost entered name goes into each
 * line's prefix. The tests pin prefix words, number bases, hexdump output, buffering until line
 * end, very long lines and locale independence. They also cover a missing settings file, an
 * unwritable log file and a full disk.
 */
#include "log/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <memory>
#include <regex>

#include "log/hexdump.h"
#include "log/log_stream.h"
#include "log/time_text.h"
#include "tests/support/test_support.h"
#include "tests/support/write_calls.h"

namespace {

using diag::lineEnd;
using diag::setBase;
using testsupport::logBody;
using testsupport::splitLines;
using Lines = std::vector<std::string>;

// Opened relative to the current directory, which every test switches to its temporary folder
// before creating the Logger.
constexpr const char* logName = "test.log";

// Runs body against a Logger created in a fresh folder with the given
// "_logger" (nullptr: no such file) and returns the log file's text after the
// Logger is gone.
class LoggerFixture : public ::testing::Test {
 protected:
  // The inner block destroys the Logger before the file is read, so the 'closed: ' line written on
  // destruction is already in the text.
  std::string run(const char* config, const std::function<void(diag::Logger&)>& body) {
    // Without a _logger file logging is off and no log file is created.
    if (config != nullptr) dir_.write("_logger", config);
    {
      testsupport::CurrentDirectory in(dir_.path());
      diag::Logger log(logName);
      log.enter("Fn");
      body(log);
      log.leave();
    }
    return dir_.read(logName);
  }
  // The result holds only the lines the body wrote; the created and closed framing lines are not
  // in it, as every expected vector below shows.
  Lines body(const char* config, const std::function<void(diag::Logger&)>& fn) { return logBody(run(config, fn)); }

  testsupport::TempDir dir_;
};

// With level=2, levels 0, 1 and -1 fall below the threshold and are dropped; 3 passes and, having
// no word of its own, gets the 'default:' prefix.
TEST_F(LoggerFixture, GateDropsLinesBelowTheConfiguredLevel) {
  const Lines lines = body("level=2\n", [](diag::Logger& log) {
    log.level(0) << "info" << lineEnd;
    log.level(1) << "warning" << lineEnd;
    log.level(2) << "error" << lineEnd;
    log.level(3) << "other" << lineEnd;
    log.level(-1) << "negative" << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"error:   Fn: error", "default: Fn: other"}));
}

// Every prefix word is padded to nine characters, 'info:    ' to 'default: ', so messages line up;
// a level above 2, such as 7, is 'default'.
TEST_F(LoggerFixture, PrefixWordsOfEveryLevel) {
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    log.level(0) << "a" << lineEnd;
    log.level(1) << "b" << lineEnd;
    log.level(2) << "c" << lineEnd;
    log.level(7) << "d" << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"info:    Fn: a", "warning: Fn: b", "error:   Fn: c", "default: Fn: d"}));
}

// Threshold 9 drops the only body line, leaving exactly the two framing lines; the time after the
// prefix has the form 'Mon Mar 03 08:05:09 2003'.
TEST_F(LoggerFixture, FileIsFramedByCreatedAndClosedLines) {
  const std::string text = run("level=9\n", [](diag::Logger& log) { log.level(2) << "dropped" << lineEnd; });
  const Lines lines = splitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  const std::regex timeText("[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  EXPECT_TRUE(std::regex_match(lines[0].substr(9), timeText)) << lines[0];
  EXPECT_EQ(lines[0].substr(0, 9), "created: ");
  EXPECT_EQ(lines[1].substr(0, 8), "closed: ");
  EXPECT_TRUE(std::regex_match(lines[1].substr(8), timeText)) << lines[1];
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(LoggerFixture, MissingConfigurationSwitchesLoggingOff) {
  run(nullptr, [](diag::Logger& log) { log.level(2) << "x" << lineEnd; });
  EXPECT_FALSE(dir_.exists(logName));
}

// enabled=off must not even open the log file, since opening it for writing would wipe the earlier
// content.
TEST_F(LoggerFixture, DisabledLoggingLeavesAnEarlierLogUntouched) {
  dir_.write(logName, "earlier run\n");
  run("enabled=off\n", [](diag::Logger& log) { log.level(2) << "x" << lineEnd; });
  EXPECT_EQ(dir_.read(logName), "earlier run\n");
}

// An empty _logger still turns logging on at the default level 2, and the earlier file is
// replaced, not appended to.
TEST_F(LoggerFixture, EmptyConfigurationLogsErrorsOnly) {
  dir_.write(logName, "earlier run\n");
  const Lines lines = body("", [](diag::Logger& log) {
    log.level(0) << "info" << lineEnd;
    log.level(2) << "error" << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"error:   Fn: error"}));
}

// Worked numbers: in base 16 the int32 -1 prints as its 32-bit pattern ffffffff, and in base 8 as
// 37777777777. Base 7 is not supported, so 255 prints in decimal. Doubles keep six significant
// digits, so 1234567.0 becomes 1.23457e+06.
TEST_F(LoggerFixture, NumberBasesAndTheirForms) {
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    log.level(0) << setBase(16) << std::int32_t{-1} << ' ' << std::uint32_t{255} << ' ' << std::int32_t{10} << lineEnd;
    log << std::int32_t{171} << lineEnd;  // the base lasts across lines
    log << setBase(8) << std::int32_t{8} << ' ' << std::int32_t{-1} << lineEnd;
    log << setBase(7) << std::int32_t{255} << lineEnd;  // an unknown base prints decimal
    log << setBase(10) << std::int32_t{-42} << ' ' << std::uint32_t{4294967295u} << lineEnd;
    log << 1.5 << ' ' << 1234567.0 << ' ' << 0.1 << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"info:    Fn: ffffffff ff a", "info:    Fn: ab", "info:    Fn: 10 37777777777",
                          "info:    Fn: 255", "info:    Fn: -42 4294967295", "info:    Fn: 1.5 1.23457e+06 0.1"}));
}

// hexdump writes each byte as two lower-case digits, separated by blanks, then restores the base
// in force: 26 after it stays 26 in decimal and 1a in base 16.
TEST_F(LoggerFixture, HexdumpWritesTwoDigitsPerByteAndLeavesDecimal) {
  const std::uint8_t bytes[] = {0x0A, 0xFF, 0x10};
  const std::uint8_t five = 0x05;
  const Lines lines = body("level=0\n", [&](diag::Logger& log) {
    log.level(0) << "rbuf: ";
    diag::hexdump(log, bytes, 3);
    log << lineEnd;
    diag::hexdump(log, &five, 1);  // opens the line itself, with its prefix
    log << " " << std::int32_t{26} << lineEnd;
    log << setBase(16) << std::int32_t{26};
    diag::hexdump(log, bytes, 0);  // nothing, not even a base change
    log << ' ' << std::int32_t{26} << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"info:    Fn: rbuf: 0a ff 10", "info:    Fn: 05 26", "info:    Fn: 1a 1a"}));
}

// A level call alone and an empty hexdump must not open a line, so no line holding only a prefix
// appears.
TEST_F(LoggerFixture, HexdumpOfLengthZeroWritesNoPrefix) {
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    log.level(0);
    diag::hexdump(log, "", 0);
  });
  EXPECT_TRUE(lines.empty());
}

// apply(&lineEnd) is how the interface ends a line; the output must equal what the concrete Logger
// writes.
TEST_F(LoggerFixture, HexdumpThroughTheInterfaceMatchesTheConcreteLogger) {
  const std::uint8_t bytes[] = {0x00, 0xAB};
  const Lines lines = body("level=0\n", [&](diag::Logger& log) {
    diag::LoggerInterface& abstract = log;
    abstract.level(0);
    diag::hexdump(abstract, bytes, 2);
    abstract.apply(&lineEnd);
  });
  EXPECT_EQ(lines, (Lines{"info:    Fn: 00 ab"}));
}

// A line feed inside the text is written as it is; only lineEnd starts a new prefixed line, so
// 'two' has no prefix.
TEST_F(LoggerFixture, LineFeedInsideTextStartsNoPrefixedLine) {
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    log.level(0) << "one\ntwo" << lineEnd;
    log << "three" << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"info:    Fn: one", "two", "info:    Fn: three"}));
}

// The level-0 piece alone is dropped, and the prefix is taken from the first piece that passed,
// 'error' from level 2.
TEST_F(LoggerFixture, LevelChangeInsideALineGatesTheRestOnly) {
  const Lines lines = body("level=1\n", [](diag::Logger& log) {
    log.level(2) << "kept ";
    log.level(0) << "dropped ";
    log.level(1) << "kept too" << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"error:   Fn: kept kept too"}));
}

// leave() goes back to the enclosing name; an empty name still gets the ': ' separator, giving
// 'info:    : '.
TEST_F(LoggerFixture, LinesCarryTheInnermostEnteredName) {
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    log.enter("Inner");
    log.level(0) << "a" << lineEnd;
    log.leave();
    log << "b" << lineEnd;
    log.enter("");
    log << lineEnd;
    log.leave();
  });
  EXPECT_EQ(lines, (Lines{"info:    Inner: a", "info:    Fn: b", "info:    : "}));
}

// A std::string entered through the interface and a literal entered through the Logger go onto one
// stack, so one leave() on either returns to Outer.
TEST_F(LoggerFixture, NamesEnteredAsStringObjectsAndAsLiteralsNestAlike) {
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    diag::LoggerInterface& abstract = log;
    abstract.enter(std::string("Outer"));
    log.enter("Inner");
    log.level(0) << "a" << lineEnd;
    abstract.leave();
    log << "b" << lineEnd;
    log.leave();
  });
  EXPECT_EQ(lines, (Lines{"info:    Inner: a", "info:    Outer: b"}));
}

using testsupport::writeCallsSoFar;
using testsupport::writeCountIsOurs;

// The write count is checked only when the support code can count write calls, that is, when
// writeCountIsOurs holds and the count is not negative; the file size and content checks always
// run.
TEST_F(LoggerFixture, EachLineReachesTheFileAtItsEndInOneWrite) {
  const bool countWrites = writeCountIsOurs && writeCallsSoFar() >= 0;
  dir_.write("_logger", "level=0\n");
  const std::filesystem::path file = dir_.path() / logName;
  testsupport::CurrentDirectory in(dir_.path());
  diag::Logger log(logName);
  log.enter("Fn");
  const std::uint8_t bytes[] = {0x01, 0xA0, 0xFF};
  for (std::int32_t line = 0; line < 4; ++line) {
    const auto sizeBefore = std::filesystem::file_size(file);
    const long writesBefore = writeCallsSoFar();
    log.level(0) << "value=" << line << " bytes=";
    diag::hexdump(log, bytes, sizeof bytes);
    // After its pieces and the hexdump the line must still be held in memory; only lineEnd sends
    // it out, in exactly one write.
    EXPECT_EQ(std::filesystem::file_size(file), sizeBefore) << "line " << line << " is in the file before its end";
    log << lineEnd;
    if (countWrites) {
      EXPECT_EQ(writeCallsSoFar() - writesBefore, 1) << "line " << line;
    }
    const Lines lines = splitLines(dir_.read(logName));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "info:    Fn: value=" + std::to_string(line) + " bytes=01 a0 ff");
  }
  log.leave();
}

// The five-character string holds a NUL at index 2, and output stops there, so 'cd' never appears.
TEST_F(LoggerFixture, StringObjectIsWrittenUpToItsFirstNul) {
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    log.level(0) << std::string("ab\0cd", 5) << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"info:    Fn: ab"}));
}

// Destroying the Logger in the middle of a line appends the closing text to that open line instead
// of starting a new one.
TEST_F(LoggerFixture, ClosedLineContinuesAnUnfinishedLine) {
  const std::string text = run("level=0\n", [](diag::Logger& log) { log.level(0) << "unfinished"; });
  const Lines lines = splitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("info:    Fn: unfinishedclosed: ", 0), 0u) << lines[1];
}

// An open line survives leave and enter: 'second' joins 'first ' under the Fn prefix the line
// began with.
TEST_F(LoggerFixture, UnfinishedLineIsContinuedByTheNextCall) {
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    log.level(0) << "first ";
    log.leave();
    log.enter("Other");
    log << "second" << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"info:    Fn: first second"}));
}

// A folder at the log path makes the open fail; writes, hexdump and leave must still return
// normally, and enabled() still reports true.
TEST_F(LoggerFixture, UnwritableLogFileLeavesAUsableLogger) {
  std::filesystem::create_directory(dir_.path() / logName);  // a folder where the file should be
  dir_.write("_logger", "level=0\n");
  testsupport::CurrentDirectory in(dir_.path());
  diag::Logger log(logName);
  log.enter("Fn");
  log.level(0) << "goes nowhere" << std::int32_t{1} << lineEnd;
  diag::hexdump(log, "ab", 2);
  log.leave();
  EXPECT_TRUE(log.enabled());
}

// Lines about as long as the log file's buffer holds (8 KiB, the "created: "
// line before the first), just below, at and above that, or many times over:
// every character arrives, in order, on one line.
class LongLines : public LoggerFixture, public ::testing::WithParamInterface<std::size_t> {};

// The text repeats the digits 0 to 9 up to exactly the requested length and stands both before and
// after other pieces, so a split at a buffer edge would show as a gap or a reordering.
TEST_P(LongLines, ArriveWholeAndInOrder) {
  const std::size_t length = GetParam();
  std::string text;
  for (std::size_t k = 0; text.size() < length; ++k) text += std::to_string(k % 10);
  const std::uint8_t bytes[] = {0x12, 0xEF};
  const Lines lines = body("level=0\n", [&](diag::Logger& log) {
    log.level(0) << text << ' ' << std::int32_t{-7} << ' ';
    diag::hexdump(log, bytes, 2);
    log << ' ' << text.c_str() << lineEnd;
    log << "next" << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"info:    Fn: " + text + " -7 12 ef " + text, "info:    Fn: next"}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLines, ::testing::Values(100, 1000, 4066, 4067, 4068, 4083, 4084, 4085, 20000, 100000));

// A manipulator other than lineEnd works on the stream itself: what the line
// holds so far is in the stream before it, and what it asks of the stream's
// form (a field width, a base prefix, capitals) shapes the later pieces as
// inserting them into the stream would.
TEST_F(LoggerFixture, OtherManipulatorsSeeTheLineSoFarAndShapeWhatFollows) {
  // Worked outputs: width 5 pads only the next piece, so 'x' becomes '    x' and 'y' follows
  // unpadded; width 4 gives '  -3' and then '4'. In base 16, showbase and uppercase turn 255 and
  // -1 into 0XFF and 0XFFFFFFFF.
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    log.level(0) << "ab";
    log << [](std::ostream& s) -> std::ostream& { return s << '|'; };
    log << "cd" << lineEnd;
    log << [](std::ostream& s) -> std::ostream& {
      s.width(5);
      return s;
    } << "x" << "y" << lineEnd;
    log << [](std::ostream& s) -> std::ostream& {
      s.width(4);
      return s;
    } << std::int32_t{-3} << std::int32_t{4} << lineEnd;
    log << setBase(16) << [](std::ostream& s) -> std::ostream& {
      s.setf(std::ios_base::showbase | std::ios_base::uppercase);
      return s;
    } << std::uint32_t{255} << ' ' << std::int32_t{-1} << lineEnd;
    // unsetf goes back to the plain form, giving 'ff', and setBase(10) resets the base for later
    // lines.
    log << [](std::ostream& s) -> std::ostream& {
      s.unsetf(std::ios_base::showbase | std::ios_base::uppercase);
      return s;
    } << std::uint32_t{255} << setBase(10) << lineEnd;
  });
  EXPECT_EQ(lines, (Lines{"info:    Fn: ab|cd", "info:    Fn:     xy", "info:    Fn:   -34",
                          "info:    Fn: 0XFF 0XFFFFFFFF", "info:    Fn: ff"}));
}

// The host may set a global C++ locale with digit grouping and a decimal
// comma; the log's numbers keep their one form all the same.
struct GroupingComma : std::numpunct<char> {
  // Decimal comma, dot as group separator, groups of three: under this facet -1234567 would print
  // as -1.234.567 if the log followed the global locale.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(LoggerFixture, NumbersKeepTheirFormWhateverTheHostsGlobalLocale) {
  // Installed before the Logger is created, so a Logger that took the global locale on
  // construction would pick it up; afterwards the previous locale is put back for later tests.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingComma));
  const Lines lines = body("level=0\n", [](diag::Logger& log) {
    log.level(0) << std::int32_t{-1234567} << ' ' << std::uint32_t{4294967295u} << ' ' << 1234.5 << lineEnd;
  });
  std::locale::global(previous);
  EXPECT_EQ(lines, (Lines{"info:    Fn: -1234567 4294967295 1234.5"}));
}

// A flush that fails (the disk is full) fails the stream: that line and every
// later one are lost, and no later line costs a write call. Nothing reaches
// the user of the Logger.
TEST_F(LoggerFixture, FailedFlushStopsEveryLaterWrite) {
  // Every write to /dev/full fails for lack of space, so linking the log name to it gives a stream
  // whose first flush fails.
  if (!writeCountIsOurs || writeCallsSoFar() < 0 || !std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "needs /dev/full and the kernel's count of write calls";
  }
  std::filesystem::create_symlink("/dev/full", dir_.path() / logName);
  dir_.write("_logger", "level=0\n");
  testsupport::CurrentDirectory in(dir_.path());
  diag::Logger log(logName);
  log.enter("Fn");
  const long before = writeCallsSoFar();
  // The first line costs one write call, which fails; the three later lines cost none, and the
  // Logger's user sees no error.
  log.level(0) << "first" << lineEnd;
  EXPECT_EQ(writeCallsSoFar() - before, 1) << "the first line is tried";
  for (std::int32_t k = 0; k < 3; ++k) log << "later " << k << lineEnd;
  EXPECT_EQ(writeCallsSoFar() - before, 1) << "the failed stream writes nothing more";
  log.leave();
  EXPECT_TRUE(log.enabled());
}

// tm_mday 3 and tm_hour 8 come out zero-padded as 03 and 08, and the text ends in a line feed.
TEST(TimeText, DayHasALeadingZero) {
  std::tm t{};
  t.tm_year = 2003 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 8;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_wday = 1;
  EXPECT_EQ(diag::timeText(t), "Mon Mar 03 08:05:09 2003\n");
}

}  // namespace
