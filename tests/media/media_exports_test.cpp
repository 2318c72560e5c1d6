// The media library's exports on the real library, loaded by a probe host from
// a temporary host folder, against a scripted link library beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Both level prefixes are padded to nine characters, as "warning: " is in the literal lines below,
// so the export name always starts at the same column.
std::string infoLine(const std::string& fn, const std::string& text) { return "info:    " + fn + ": " + text; }
std::string errorLine(const std::string& fn, const std::string& text) { return "error:   " + fn + ": " + text; }

// Each test gets a fresh folder holding the probe, the media library, the scripted link library,
// the logger settings and a default address table. A test may change or remove these files before
// calling run.
class MediaFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(MEDIA_PROBE_PATH, dir_.path() / "media_probe");
    fs::copy_file(MEDIA_LIBRARY_PATH, dir_.path() / "media1.dll");
    fs::copy_file(CLK_DOUBLE_PATH, dir_.path() / "libclk_lib.so");
    dir_.write("_logger", "level=0\n");
    // UnitID 0 maps to 0.0.3, so StartMedia opens unit 3. UnitID 1 maps to 1.7.0, the destination
    // of the "01…" frames in the tests below.
    dir_.write("omron_clk_addr_tab", "; UnitID address\n1\t1.7.0\n0 0.0.3\n");
  }

  // Runs the probe; keeps the log lines and the link library calls.
  std::string run(const std::vector<std::string>& actions, const std::string& script = "") {
    // The script is rewritten on every run, even when empty, so that each queue the double does
    // not find falls back to its default, such as handle 1 from ClkOpen.
    dir_.write("clk_script", script);
    const auto result = testsupport::runProgram(dir_.file("media_probe"), actions, dir_.path(), 30);
    // A non-zero exit fails the test and shows the probe's error output. The returned text has one
    // "action=result" line per action.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    log_ = testsupport::logBody(dir_.read("quellon.log"));
    // The double appends one line per call to clk_calls, so calls_ is the link library's call
    // history in order.
    calls_ = testsupport::splitLines(dir_.read("clk_calls"));
    return result.out;
  }

  // The table is listed in ascending UnitID order, 0 before 1, although the file lists 1 first.
  Lines startLines() const {
    return {infoLine("StartMedia", "current module: " + dir_.file("media_probe")), infoLine("StartMedia", "initialized addr table:"),
            infoLine("StartMedia", "0 0.0.3"), infoLine("StartMedia", "1 1.7.0")};
  }

  // The receive calls the link library got, and the timeout each passed.
  std::vector<int> receiveTimeouts() const {
    // Keeps only lines beginning with "ClkReceiveMessage " (rfind at position 0 is a prefix test)
    // and parses the number after " timeout="; for example "… length=6 timeout=1000" gives 1000.
    std::vector<int> timeouts;
    const std::string key = " timeout=";
    for (const auto& call : calls_) {
      if (call.rfind("ClkReceiveMessage ", 0) != 0) continue;
      timeouts.push_back(std::stoi(call.substr(call.find(key) + key.size())));
    }
    return timeouts;
  }

  // Log lines from the given export on.
  Lines linesOf(const std::string& fn) const {
    Lines out;
    for (const auto& line : log_) {
      // The export name is matched between a blank and ": ", which works because every level
      // prefix ends in a blank, and keeps a name from matching inside message text.
      if (line.find(" " + fn + ": ") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  testsupport::TempDir dir_;
  Lines log_;
  Lines calls_;
};

// Neither export touches the link library, so no call is recorded.
TEST_F(MediaFolder, OpenHandsOutTheMediaIdAndCloseOnlyLogs) {
  EXPECT_EQ(run({"open", "close"}), "open=0 id=373460712\nclose=0\n");
  EXPECT_EQ(log_, (Lines{infoLine("OpenMedia", ""), infoLine("CloseMedia", "")}));
  EXPECT_TRUE(calls_.empty());
}

// The unit passed to ClkOpen is the third number of UnitID 0's address, 0.0.3. error_in=0 shows
// the error variable is zeroed before the call.
TEST_F(MediaFolder, StartListsTheTableAndOpensTheUnitOfUnitIdZero) {
  EXPECT_EQ(run({"start"}), "start=0\n");
  EXPECT_EQ(log_, startLines());
  EXPECT_EQ(calls_, (Lines{"ClkOpen unit=3 error_in=0"}));
}

// Without a table, StartMedia gives -1 and never opens. StopMedia still returns 0 but logs that
// there is nothing to close.
TEST_F(MediaFolder, StartWithoutTableFileWritesOneLine) {
  fs::remove(dir_.path() / "omron_clk_addr_tab");
  EXPECT_EQ(run({"start", "stop"}), "start=-1\nstop=0\n");
  EXPECT_EQ(log_, (Lines{infoLine("StartMedia", "current module: " + dir_.file("media_probe")),
                         errorLine("StartMedia", "cannot open file omron_clk_addr_tab"),
                         errorLine("StopMedia", "handle is CLK_ERROR, nothing to close")}));
  EXPECT_TRUE(calls_.empty());
}

// The table is listed first, then StartMedia fails without calling ClkOpen because UnitID 0 has no
// entry.
TEST_F(MediaFolder, StartWithoutUnitIdZeroDoesNotOpen) {
  dir_.write("omron_clk_addr_tab", "1\t1.7.0\n");
  EXPECT_EQ(run({"start"}), "start=-1\n");
  EXPECT_EQ(log_, (Lines{infoLine("StartMedia", "current module: " + dir_.file("media_probe")),
                         infoLine("StartMedia", "initialized addr table:"), infoLine("StartMedia", "1 1.7.0"),
                         errorLine("StartMedia", "no entry for UnitID = 0")}));
  EXPECT_TRUE(calls_.empty());
}

// "open -1 17" makes ClkOpen return the error result and set the error to 17. That code appears in
// the log, and no handle is left for StopMedia.
TEST_F(MediaFolder, FailedOpenLeavesNoSessionToClose) {
  EXPECT_EQ(run({"start", "stop"}, "open -1 17\n"), "start=-1\nstop=0\n");
  EXPECT_EQ(linesOf("StartMedia").back(), errorLine("StartMedia", "ClkOpen failed with error 17"));
  EXPECT_EQ(linesOf("StopMedia"), (Lines{errorLine("StopMedia", "handle is CLK_ERROR, nothing to close")}));
  EXPECT_EQ(calls_, (Lines{"ClkOpen unit=3 error_in=0"}));
}

// ClkOpen returns handle 41, which is closed exactly once. A stop before any start, and a stop
// after a close, both return 0 with the "nothing to close" line.
TEST_F(MediaFolder, StopClosesOnceAndASecondStopHasNothingToClose) {
  EXPECT_EQ(run({"stop", "start", "stop", "stop"}, "open 41 0\n"), "stop=0\nstart=0\nstop=0\nstop=0\n");
  EXPECT_EQ(linesOf("StopMedia"), (Lines{errorLine("StopMedia", "handle is CLK_ERROR, nothing to close"), infoLine("StopMedia", ""),
                                         errorLine("StopMedia", "handle is CLK_ERROR, nothing to close")}));
  EXPECT_EQ(calls_, (Lines{"ClkOpen unit=3 error_in=0", "ClkClose handle=41"}));
}

// When ClkClose fails, StopMedia returns -1 and asks ClkLastError about the same handle, 1 here,
// to report code 42.
TEST_F(MediaFolder, FailedCloseReportsTheLastError) {
  EXPECT_EQ(run({"start", "stop"}, "close -1\nlasterror 42\n"), "start=0\nstop=-1\n");
  EXPECT_EQ(linesOf("StopMedia"), (Lines{errorLine("StopMedia", "ClkClose failed with error 42")}));
  EXPECT_EQ(calls_, (Lines{"ClkOpen unit=3 error_in=0", "ClkClose handle=1", "ClkLastError handle=1"}));
}

// The second start closes handle 1 before opening again, so the second ClkOpen does not leave the
// first session behind.
TEST_F(MediaFolder, SecondStartClosesTheOpenSessionFirst) {
  EXPECT_EQ(run({"start", "start"}, "open 1 0\nopen 2 0\n"), "start=0\nstart=0\n");
  EXPECT_EQ(calls_, (Lines{"ClkOpen unit=3 error_in=0", "ClkClose handle=1", "ClkOpen unit=3 error_in=0"}));
}

// The first frame byte, 01, is the UnitID and selects 1.7.0. Only the remaining eight bytes are
// sent, and the count reports eight.
TEST_F(MediaFolder, WriteSendsTheFrameWithoutItsUnitIdToTheTablesAddress) {
  EXPECT_EQ(run({"start", "write:010101820064000001"}), "start=0\nwrite=0 count=8\n");
  EXPECT_EQ(linesOf("WriteMedia"), (Lines{infoLine("WriteMedia", "sending message to 1.7.0"),
                                          infoLine("WriteMedia", "message \"01 01 82 00 64 00 00 01\" sent ok")}));
  EXPECT_EQ(calls_.back(), "ClkSendMessage handle=1 header=80 01 07 00 01 00 00 00 length=8 data=01 01 82 00 64 00 00 01");
}

// One failing or edge write: the frame in hex, the link script, the expected output after
// "start=0", the WriteMedia log lines and whether ClkSendMessage was called.
struct WriteCase {
  const char* name;
  std::string frame;
  std::string script;
  std::string out;
  Lines lines;
  bool sends;
};

// Prints only the name, so test output names the case instead of dumping its fields.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteFailures : public MediaFolder, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteFailures, ReportTheirCauseAndCount) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(run({"start", "write:" + c.frame}, c.script), "start=0\n" + c.out);
  Lines expected;
  for (const auto& l : c.lines) expected.push_back(l);
  EXPECT_EQ(linesOf("WriteMedia"), expected);
  bool sent = false;
  // A send counts as made if any recorded call starts with "ClkSendMessage".
  for (const auto& call : calls_) sent = sent || call.rfind("ClkSendMessage", 0) == 0;
  EXPECT_EQ(sent, c.sends);
}

// The printed count stays 77 where no send error occurs; a send that fails with -1 reports 0 and
// the last error. Any send result other than 0 or -1 fails without an error line. A frame of just
// the UnitID still sends an empty body, while an empty frame is refused before any lookup.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailures,
    ::testing::Values(
        WriteCase{"UnknownUnitId", "0901", "", "write=-1 count=77\n",
                  {errorLine("WriteMedia", "no addr table entry for UnitID=9")}, false},
        WriteCase{"SendFailed", "010101", "send -1\nlasterror 5\n", "write=-1 count=0\n",
                  {infoLine("WriteMedia", "sending message to 1.7.0"),
                   errorLine("WriteMedia", "message \"01 01\" not sent due to error 5")}, true},
        WriteCase{"SendGaveAnotherResult", "010101", "send 5\n", "write=-1 count=77\n",
                  {infoLine("WriteMedia", "sending message to 1.7.0")}, true},
        WriteCase{"UnitIdOnlySendsAnEmptyBody", "00", "", "write=0 count=0\n",
                  {infoLine("WriteMedia", "sending message to 0.0.3"), infoLine("WriteMedia", "message \"\" sent ok")}, true},
        WriteCase{"NoUnitIdByteIsRefused", "", "", "write=-1 count=77\n",
                  {errorLine("WriteMedia", "invalid frame length 0")}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The first message, of kind 2, is skipped. The second, of kind 1 from 1.7.0, is taken because no
// write has set a destination yet. "len" makes the double return the number of bytes it was given.
TEST_F(MediaFolder, ReadSkipsOtherKindsAndTakesTheReply) {
  EXPECT_EQ(run({"start", "read:6"}, "recv len 2 9.9.9 aa bb\nrecv len 1 1.7.0 01 01 00 00 00 05\n"),
            "start=0\nread=0 count=6\n");
  EXPECT_EQ(linesOf("ReadMedia"), (Lines{infoLine("ReadMedia", "in_count=6 actual_count=6"),
                                         infoLine("ReadMedia", "from addr=1.7.0"),
                                         infoLine("ReadMedia", "message received: 01 01 00 00 00 05")}));
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[1], "ClkReceiveMessage handle=1 length=6 timeout=1000");
  EXPECT_EQ(calls_[2].rfind("ClkReceiveMessage handle=1 length=6 timeout=", 0), 0u);
  // The second wait gets what is left of the first one's timeout.
  const std::vector<int> timeouts = receiveTimeouts();
  // The second receive gets what remains of the 1000 ms, so its timeout must be strictly between 0
  // and 1000.
  EXPECT_GT(timeouts[1], 0);
  EXPECT_LT(timeouts[1], 1000);
}

// Only the answer to the session's last request is shown as good: a reply
// from another controller is dropped like a message of another kind.
struct SourceCase {
  // One read scenario: the probe actions, the link script, the expected output and the expected
  // ReadMedia lines.
  const char* name;
  std::vector<std::string> actions;
  std::string script;
  std::string out;
  Lines lines;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class ReplySources : public MediaFolder, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ReplySources, TakeOnlyTheLastDestinationsReply) {
  const SourceCase& c = GetParam();
  EXPECT_EQ(run(c.actions, c.script), c.out);
  EXPECT_EQ(linesOf("ReadMedia"), c.lines);
}

// The two replies differ only in their last byte, so the log shows which one was taken.
const std::string reply5 = "01 01 00 00 00 05";
const std::string reply9 = "01 01 00 00 00 09";

// The three ReadMedia lines logged for an accepted six-byte reply from the given address.
Lines received(const std::string& from, const std::string& bytes) {
  return {infoLine("ReadMedia", "in_count=6 actual_count=6"), infoLine("ReadMedia", "from addr=" + from),
          infoLine("ReadMedia", "message received: " + bytes)};
}

// Appends b to a copy of a, so warning lines and received(...) can be joined into one expectation.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The source must match the last write's destination in network, node and unit. The exception is a
// destination on network 0: 0.0.3 accepts 5.0.3 and drops 5.0.4. A wrong-length message from a
// wrong source is dropped, not failed. A send that failed still sets the destination; its only
// reply is then dropped, and the read fails with the default last error 0. A new start clears the
// destination.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplySources,
    ::testing::Values(
        SourceCase{"OtherNodeIsDroppedWithAWarning", {"start", "write:0101", "read:6"},
                   "recv len 1 1.8.0 " + reply9 + "\nrecv len 1 1.7.0 " + reply5 + "\n",
                   "start=0\nwrite=0 count=1\nread=0 count=6\n",
                   Lines{"warning: ReadMedia: dropped a message from 1.8.0: the request went to 1.7.0"} +
                       received("1.7.0", reply5)},
        SourceCase{"OtherUnitAndOtherNetworkAreDropped", {"start", "write:0101", "read:6"},
                   "recv len 1 1.7.1 " + reply9 + "\nrecv len 1 2.7.0 " + reply9 + "\nrecv len 1 1.7.0 " + reply5 + "\n",
                   "start=0\nwrite=0 count=1\nread=0 count=6\n",
                   Lines{"warning: ReadMedia: dropped a message from 1.7.1: the request went to 1.7.0",
                         "warning: ReadMedia: dropped a message from 2.7.0: the request went to 1.7.0"} +
                       received("1.7.0", reply5)},
        SourceCase{"WrongLengthFromAnotherSourceIsDroppedNotFailed", {"start", "write:0101", "read:6"},
                   "recv len 1 1.8.0 01 01\nrecv len 1 1.7.0 " + reply5 + "\n",
                   "start=0\nwrite=0 count=1\nread=0 count=6\n",
                   Lines{"warning: ReadMedia: dropped a message from 1.8.0: the request went to 1.7.0"} +
                       received("1.7.0", reply5)},
        SourceCase{"LocalNetworkZeroMatchesAnySourceNetwork", {"start", "write:0001", "read:6"},
                   "recv len 1 5.0.4 " + reply9 + "\nrecv len 1 5.0.3 " + reply5 + "\n",
                   "start=0\nwrite=0 count=1\nread=0 count=6\n",
                   Lines{"warning: ReadMedia: dropped a message from 5.0.4: the request went to 0.0.3"} +
                       received("5.0.3", reply5)},
        SourceCase{"LastWriteDecides", {"start", "write:0101", "write:0001", "read:6"},
                   "recv len 1 1.7.0 " + reply9 + "\nrecv len 1 0.0.3 " + reply5 + "\n",
                   "start=0\nwrite=0 count=1\nwrite=0 count=1\nread=0 count=6\n",
                   Lines{"warning: ReadMedia: dropped a message from 1.7.0: the request went to 0.0.3"} +
                       received("0.0.3", reply5)},
        SourceCase{"FailedSendStillDecides", {"start", "write:0101", "read:6"},
                   "send -1\nrecv len 1 1.8.0 " + reply9 + "\n",
                   "start=0\nwrite=-1 count=0\nread=-1 count=0\n",
                   Lines{"warning: ReadMedia: dropped a message from 1.8.0: the request went to 1.7.0",
                         errorLine("ReadMedia", "error 0 occured")}},
        SourceCase{"AnySourceBeforeTheFirstWrite", {"start", "read:6"}, "recv len 1 9.9.9 " + reply5 + "\n",
                   "start=0\nread=0 count=6\n", received("9.9.9", reply5)},
        SourceCase{"NewSessionForgetsTheLastDestination", {"start", "write:0101", "start", "read:6"},
                   "recv len 1 9.9.9 " + reply5 + "\n", "start=0\nwrite=0 count=1\nstart=0\nread=0 count=6\n",
                   received("9.9.9", reply5)}),
    [](const auto& p) { return std::string(p.param.name); });

// One ReadMedia waits at most its timeout in total, however many messages
// that are not the reply keep arriving.
TEST_F(MediaFolder, DroppedMessagesDoNotExtendTheWait) {
  std::string script;
  // Twelve messages, each arriving 300 ms after its receive call. They alternate between a wrong
  // kind from the right source and the right kind from node 8, so none is a reply.
  for (int k = 0; k < 6; ++k) script += "recv after 300 len 2 1.7.0 aa bb\nrecv after 300 len 1 1.8.0 " + reply9 + "\n";
  EXPECT_EQ(run({"start", "write:0101", "read:6"}, script), "start=0\nwrite=0 count=1\nread=-1 count=0\n");
  const std::vector<int> timeouts = receiveTimeouts();
  // Messages come every 300 ms: the 1000 ms are spent after the fourth at the latest.
  ASSERT_GE(timeouts.size(), 2u);
  // At 300 ms per message the 1000 ms are used up within four receives: after three, only 100 ms
  // remain.
  ASSERT_LE(timeouts.size(), 4u);
  EXPECT_EQ(timeouts[0], 1000);
  for (std::size_t k = 1; k < timeouts.size(); ++k) {
    EXPECT_GT(timeouts[k], 0);
    // Each later call gets at most what is left; for example the third receive (k = 2) may ask for
    // at most 1000 − 600 = 400 ms.
    EXPECT_LE(timeouts[k], 1000 - 300 * static_cast<int>(k)) << "call " << k;
  }
  const Lines lines = linesOf("ReadMedia");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), errorLine("ReadMedia", "no reply within 1000 ms: only messages of another kind or from "
                                                 "another source arrived"));
}

// One failing read: the buffer length after "read:", the link script and the single error line
// expected.
struct ReadCase {
  const char* name;
  std::string length;
  std::string script;
  std::string line;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadFailures : public MediaFolder, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadFailures, GiveAnErrorLineAndCountZero) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(run({"start", "read:" + c.length}, c.script), "start=0\nread=-1 count=0\n");
  EXPECT_EQ(linesOf("ReadMedia"), (Lines{errorLine("ReadMedia", c.line)}));
}

// With no recv queued the double returns -1, and ClkLastError's 7 is reported. A five-byte reply
// to a six-byte read fails with the last error. A result of 8 for a four-byte buffer fails with
// the default last error 0. Length 0 is refused by ReadMedia itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailures,
    ::testing::Values(ReadCase{"ReceiveFailed", "6", "lasterror 7\n", "error 7 occured"},
                      ReadCase{"OneByteShort", "6", "recv len 1 1.7.0 01 01 00 00 00\nlasterror 3\n", "error 3 occured"},
                      ReadCase{"LongerThanTheBuffer", "4", "recv 8 1 1.7.0 01 01 00 00\n", "error 0 occured"},
                      ReadCase{"NoBufferIsRefused", "0", "", "invalid buffer length 0"}),
    [](const auto& p) { return std::string(p.param.name); });

// calls_[0] and calls_[1] are the open and close, so the write and read that follow must pass -1,
// not 41. The trailing blank in the compared prefix rules out handles such as -10.
TEST_F(MediaFolder, TransferAfterStopNeverUsesTheClosedHandle) {
  run({"start", "stop", "write:0101", "read:4"}, "open 41 0\n");
  EXPECT_EQ(calls_[2].substr(0, 25), "ClkSendMessage handle=-1 ");
  EXPECT_EQ(calls_[3], "ClkReceiveMessage handle=-1 length=4 timeout=1000");
}

// Even after StartMedia failed, each line carries the name of the export that wrote it, and
// OpenMedia still logs its info line.
TEST_F(MediaFolder, EveryLineCarriesTheNameOfItsExportAfterFailures) {
  fs::remove(dir_.path() / "omron_clk_addr_tab");
  run({"start", "write:0901", "read:0", "open"});
  EXPECT_EQ(log_, (Lines{infoLine("StartMedia", "current module: " + dir_.file("media_probe")),
                         errorLine("StartMedia", "cannot open file omron_clk_addr_tab"),
                         errorLine("WriteMedia", "no addr table entry for UnitID=9"),
                         errorLine("ReadMedia", "invalid buffer length 0"), infoLine("OpenMedia", "")}));
}

}  // namespace
