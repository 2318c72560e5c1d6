// clkhost end to end, run from a copy of the stage folder as a user would,
// against the embedded simulator of the stand-in link library.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>
#include <ostream>
#include <string>
#include <vector>

#include "tests/clkhost/stage_copy.h"
#include "tests/support/background_program.h"
#include "tests/support/finsim_process.h"
#include "tests/support/program_launch.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Fixture for every test here: each test works in its own copy of the stage folder through dir_,
// runs the host with run and can switch the back end to finsim with useFinsim. callOrder turns a
// log into the sequence of exports it records, one entry per run of consecutive lines naming the
// same export. For example, lines naming Set_yyy, Set_yyy, Check_yyy give {Set_yyy, Check_yyy}.
class HostFolder : public hosttest::StageCopy {
 protected:
  // The names of the exports in a log, one per run of consecutive lines.
  std::vector<std::string> callOrder(const std::string& logName) const {
    std::vector<std::string> order;
    // Only the body of the log is scanned, as logBody returns it; each line is expected to carry
    // the export name from index 9 up to the first ": " after it.
    for (const auto& line : testsupport::logBody(dir_.read(logName))) {
      // The name's fixed starting index in a log line; the value comes from the log's layout and
      // is used here as it stands.
      const auto start = 9u;
      const auto colon = line.find(": ", start);
      // Lines too short to reach the name, or with no ": " after it, have no export name and are
      // skipped rather than read as one.
      if (line.size() < start || colon == std::string::npos) continue;
      const std::string name = line.substr(start, colon - start);
      // Only a repeat of the previous entry is folded. So a request that calls Set_yyy, Check_yyy,
      // Get_yyy twice in turn still gives each name twice, as BothLogsHoldTheCallsInTheirOrder
      // expects.
      if (order.empty() || order.back() != name) order.push_back(name);
    }
    return order;
  }
};

// The output with where a request went reduced to its UnitID:
// "1.7.0 (UnitID 1) via udp 127.0.0.1:9600" reads "UnitID 1". How the address
// and the transport are told from the link library's channel is checked with
// records of the channel (failure_test); here, that every failure names its UnitID.
using hosttest::everyRowItems;
using hosttest::jsonValue;

// Shared check for the tests that write to every area row: the run must exit 0, and for each of
// rows 0 to 27 the line that everyRowReadBack builds must appear in the output. The failure
// message names the row, so a single failing row is easy to find.
void expectEveryRowReadBack(const testsupport::RunResult& result) {
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  for (int row = 0; row < 28; ++row) {
    EXPECT_NE(result.out.find(hosttest::everyRowReadBack(row)), std::string::npos) << "row " << row;
  }
}

// With no clk_lib.conf in the folder, this runs against the embedded simulator. The items file is
// named on the command line rather than left to the default.
TEST_F(HostFolder, ValuesWrittenToEveryAreaRowReadBackEqual) {
  dir_.write("items.txt", everyRowItems());
  expectEveryRowReadBack(run({"items.txt", "--json"}));
}

// The same write and read-back goes over the bridge to finsim. The media log entry for ReadMedia
// to 1.7.0 shows the reads really took that path, rather than being served by the embedded
// simulator.
TEST_F(HostFolder, ValuesWrittenOverTheBridgeToFinsimReadBackEqual) {
  ASSERT_NO_FATAL_FAILURE(useFinsim());
  dir_.write("items.txt", everyRowItems());
  expectEveryRowReadBack(run({"items.txt", "--json"}));
  const auto log = dir_.read("quellon.log");
  EXPECT_NE(log.find("info:    ReadMedia: from addr=1.7.0"), std::string::npos);
}

TEST_F(HostFolder, UnansweredBridgeRequestsDoNotHangTheHost) {
  // Port 9 on the loopback address has no listener, so every request gets port unreachable back
  // rather than a reply. The host must still end with exit code 1 and name the address in its
  // error.
  dir_.write("clk_lib.conf", "backend bridge\ngateway 127.0.0.1:9\n");  // nothing listens there
  dir_.write("items.txt", "a 1 dm 1\n");
  // 30 is passed to run here, as in the other tests where the host could be left waiting for a
  // reply.
  const auto result = run({}, 30);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.out.find("error: nothing listens at 127.0.0.1:9: its system answered the request to 1.7.0 (UnitID "
                            "1) with port unreachable"),
            std::string::npos) << result.out;
}

// A first plain run, pointed at a real controller, must not write to a plant.
TEST_F(HostFolder, SampleItemsPollCleanlyAndOnlyRead) {
  // No items file is written and no argument is given, so the host polls whatever the stage copy
  // already holds. With --verbose it also prints which back end it chose and why.
  const auto result = run({"--verbose"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("backend: embedded simulator, no clk_lib.conf beside clkhost\n"), std::string::npos)
      << result.out;
  // The sample items must give a read of 3 values at unit 0, area dm, offset 100, and that read
  // must succeed.
  EXPECT_NE(result.out.find(": read unit 0 area dm offset 100, 3 value(s): ok"), std::string::npos) << result.out;
  // No write may appear in the verbose output, and neither log may hold "p[0].V=". The message on
  // the last check treats that text as the sign that Set_yyy built a write.
  EXPECT_EQ(result.out.find(": write "), std::string::npos) << result.out;
  EXPECT_EQ(dir_.read("quellon.log").find("p[0].V="), std::string::npos);
  EXPECT_EQ(dir_.read("tarvik_clk.log").find("p[0].V="), std::string::npos) << "Set_yyy built no write";
}

TEST_F(HostFolder, ErroneousReplyIsShownAsAnErrorAndExitsOne) {
  // Three tags. The write w and the read r go to UnitID 1, which is 1.7.0 and carries the injected
  // fault. The write other goes to unit 0, which has no fault and must still answer.
  dir_.write("items.txt", "w 1 hr 5 9\nr 1 hr 5\nother 0 dm 1 4\n");
  // Every reply from 1.7.0 gets end code 11 03 in place of success, so both tags on unit 1 fail.
  dir_.write("clk_lib.conf", "fault 1.7.0 end-code 1103\n");
  const auto result = run({"--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  // A write reply carries no data, so its end code reaches the driver; a read
  // reply without its data is refused for its length by ReadMedia, and its
  // end code reaches the person through the link library's diagnostic channel.
  EXPECT_NE(result.out.find("{\"name\":\"w\",\"value\":null,\"status\":\"error\",\"error\":\"erroneous reply: end "
                            "code 11 03 address range error\",\"reason\":\"end_code\",\"end_code\":\"11 03\","
                            "\"end_code_name\":\"address range error\",\"written\":false"),
            std::string::npos) << result.out;
  // The read reply is 4 bytes against 6 expected. A write reply is 4 bytes with no data, as the
  // dry-run output elsewhere shows, so a read of one word expects 4 + 2 = 6 bytes, and the 2 data
  // bytes are missing here.
  EXPECT_NE(result.out.find("{\"name\":\"r\",\"value\":null,\"status\":\"error\",\"error\":\"erroneous reply: end "
                            "code 11 03 address range error\",\"reason\":\"end_code\",\"received\":4,\"expected\":6"),
            std::string::npos) << result.out;
  // A write followed by a successful read gives value 4 with written true. This shows one faulty
  // controller does not spoil the others.
  EXPECT_NE(result.out.find(jsonValue("other", 4) + ",\"written\":true"), std::string::npos) << "other controllers answer";
  // The same error in table form. squeezed is applied so the expected text can use single spaces
  // where the table pads its columns.
  const auto table = run({});
  EXPECT_NE(hosttest::squeezed(table.out).find("r 1 hr 5 u16 error: erroneous reply: end code 11 03 address range error\n"),
            std::string::npos) << table.out;
}

TEST_F(HostFolder, ErroneousReplyFromFinsimIsShownAsAnErrorAndExitsOne) {
  // The "--area 0x82=100" argument gives finsim's DM only 100 words. Offset 5 lies inside it and
  // offset 200 lies beyond it.
  ASSERT_NO_FATAL_FAILURE(useFinsim({"--area", "0x82=100"}));  // DM holds 100 words only
  // inside writes 9 within range. beyond_w writes 3 and beyond reads, both at offset 200, so both
  // must get end code 11 03 from finsim itself rather than from an injected fault.
  dir_.write("items.txt", "inside 1 dm 5 9\nbeyond_w 1 dm 200 3\nbeyond 1 dm 200\n");
  const auto result = run({"--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.out.find(jsonValue("inside", 9)), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("{\"name\":\"beyond_w\",\"value\":null,\"status\":\"error\",\"error\":\"erroneous reply: "
                            "end code 11 03 address range error\""),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("{\"name\":\"beyond\",\"value\":null,\"status\":\"error\",\"error\":\"erroneous reply: "
                            "end code 11 03 address range error\""),
            std::string::npos) << result.out;
}

// The drop fault makes 1.7.0 swallow every request. The first three tags (w, r, bits) go to unit
// 0, which still answers; h, flag and f go to UnitID 1.
TEST_F(HostFolder, ControllerThatDoesNotAnswerDoesNotHangTheHost) {
  dir_.write("clk_lib.conf", "fault 1.7.0 drop\n");
  dir_.write("items.txt", "w 0 D100 1500\nr 0 D100\nbits 0 CIO10\nh 1 H5\nflag 1 tim-flag 3\nf 1 D200 f32\n");
  const auto result = run({}, 30);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  // The timeout message names the address, the UnitID and the back end, followed by the waiting
  // time the host reports.
  EXPECT_NE(result.out.find("error: timeout: no reply from 1.7.0 (UnitID 1) via embedded simulator after 10"),
            std::string::npos) << result.out;
  // Its first request waits out the timeout; its other two are not sent in that cycle.
  EXPECT_NE(result.out.find("3 good, 0 erroneous, 1 timed out, 0 not sent"), std::string::npos) << result.out;
  // After the timeout, UnitID 1 is reported offline for the rest of the cycle, with the timeout as
  // the reason.
  EXPECT_NE(result.out.find("error: offline: UnitID 1 (1.7.0) did not answer this cycle: timeout: no reply from 1.7.0 "
                            "(UnitID 1) via embedded simulator after 10"),
            std::string::npos) << result.out;
}

// One injected fault for HostUnderFaults. name becomes the test name. fault is appended to "fault
// 1.7.0 " in clk_lib.conf. exitCode is the expected exit code. shown is matched right after "r 1
// dm 5 u16 " in the squeezed table.
struct FaultCase {
  const char* name;
  const char* fault;
  int exitCode;
  const char* shown;  // what the tag "r" shows
};

// gtest prints the fault text for a failing case, so the report shows which injection was active.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault; }

// Parameterised over FaultCase, with the folder handling of HostFolder.
class HostUnderFaults : public HostFolder, public ::testing::WithParamInterface<FaultCase> {};

// Every fault the stand-in injects, as the host sees it through the media library.
TEST_P(HostUnderFaults, ShowTheirEffectAndNeverHang) {
  // The write of 77 goes to the same word the read then takes. A 77 in the r row therefore means
  // the read got its own reply and the write landed.
  dir_.write("items.txt", "w 1 dm 5 77\nr 1 dm 5\n");
  dir_.write("clk_lib.conf", std::string("fault 1.7.0 ") + GetParam().fault + "\n");
  const auto result = run({}, 30);
  // 30 is passed to run so that a fault that leaves the host waiting fails the run instead of the
  // test.
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_NE(hosttest::squeezed(result.out).find(std::string("r 1 dm 5 u16 ") + GetParam().shown), std::string::npos)
      << result.out;
}

// A short delay of 100 and a stray message still give 77. A long delay of 1500, a reply cut to 3
// of its 6 bytes, an error end code and failed or odd send results each give exit code 1 and the
// error text shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostUnderFaults,
    ::testing::Values(FaultCase{"StrayMessageIsSkipped", "stray", 0, "77"},
                      FaultCase{"ShortDelayIsWaitedFor", "delay 100", 0, "77"},
                      // The late answer of the write must not become the read's value.
                      FaultCase{"LongDelayIsATimeout", "delay 1500", 1, "error: "},
                      FaultCase{"CutReply", "cut 3", 1, "error: reply of the wrong length: 3 bytes, expected 6\n"},
                      FaultCase{"ErrorEndCode", "end-code 1103", 1,
                                "error: erroneous reply: end code 11 03 address range error\n"},
                      FaultCase{"SendFails", "send-fail 5", 1,
                                "error: send failed to 1.7.0 (UnitID 1) via embedded simulator: clk error 5 send_failed "
                                "(the message could not be sent)\n"},
                      FaultCase{"SendGivesAnotherResult", "send-result 9", 1,
                                "error: send failed to 1.7.0 (UnitID 1) via embedded simulator: the link library's send "
                                "call returned 9\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// One setup that must stop the host before it polls. An empty removeFile removes nothing, and an
// empty clkConfig leaves clk_lib.conf as the stage copy has it. sentence is searched for in
// standard error.
struct SetupFailure {
  const char* name;
  const char* removeFile;
  const char* clkConfig;
  const char* sentence;
};

// gtest prints the case name for a failing case.
void PrintTo(const SetupFailure& c, std::ostream* os) { *os << c.name; }

class HostSetupFailures : public HostFolder, public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(HostSetupFailures, ExitTwoWithOneSentence) {
  const SetupFailure& c = GetParam();
  // Tests the first character, so an empty string in the case means "leave the folder as it is".
  if (*c.removeFile != '\0') fs::remove(dir_.path() / c.removeFile);
  if (*c.clkConfig != '\0') dir_.write("clk_lib.conf", c.clkConfig);
  const auto result = run({});
  // Setup failures exit with 2, the same code used for bad items and bad command lines. Standard
  // output must stay empty, so the whole report lies in standard error.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find(c.sentence), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

// Five setups are covered: the media library missing, its address table missing, the link library
// failing to open with the embedded simulator and with the bridge, and the driver missing. Each
// case expects its own sentence, including which log to read.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostSetupFailures,
    ::testing::Values(
        SetupFailure{"MissingMediaLibrary", "media1.dll", "",
                     "clkhost: no media library (media?.dll holding the media identifier) was found beside the host "
                     "program; see tarvik_clk.log."},
        SetupFailure{"MissingAddressTable", "omron_clk_addr_tab", "",
                     "clkhost: the media library could not start: its address table omron_clk_addr_tab is missing "
                     "beside the host program; see quellon.log."},
        SetupFailure{"ClkOpenFails", "", "open-fail 6\n",
                     "clkhost: the media library could not start: the link library could not open the Controller "
                     "Link session: "},
        SetupFailure{"ClkOpenFailsWithTheBridge", "", "backend bridge\ngateway 127.0.0.1:9\nopen-fail 6\n",
                     "clk_lib.conf tells it to fail (open-fail 6); see quellon.log."},
        SetupFailure{"MissingDriver", "libtarvik.so", "", "clkhost: cannot load the driver"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostFolder, BadItemsLinesAreReportedAndNothingIsPolled) {
  dir_.write("items.txt", "good 0 dm 1\nbad 0 nowhere 1\nworse 0 dm\n");
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("items.txt:2: area 'nowhere'"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("items.txt:3: expected"), std::string::npos) << result.err;
  // The media library's log is never created, so the items file is checked before anything is
  // opened or sent.
  EXPECT_FALSE(dir_.exists("quellon.log"));
}

// The parameter picks the back end: true runs over the bridge to finsim, false uses the embedded
// simulator.
class HostLogs : public HostFolder, public ::testing::WithParamInterface<bool> {};

TEST_P(HostLogs, BothLogsHoldTheCallsInTheirOrder) {
  if (GetParam()) {
    ASSERT_NO_FATAL_FAILURE(useFinsim());
  }
  // One write and one read of the same word give two requests in a single cycle.
  dir_.write("items.txt", "w 0 dm 5 7\nr 0 dm 5\n");
  ASSERT_EQ(run({}).exitCode, 0);
  // Each request drives Set_yyy, Check_yyy and Get_yyy in the driver and WriteMedia then ReadMedia
  // in the media library. The sequence is enclosed by one open and one close, on either back end.
  EXPECT_EQ(callOrder("tarvik_clk.log"),
            (std::vector<std::string>{"Open_yyy", "Set_yyy", "Check_yyy", "Get_yyy", "Set_yyy", "Check_yyy", "Get_yyy",
                                      "Close_yyy"}));
  EXPECT_EQ(callOrder("quellon.log"),
            (std::vector<std::string>{"OpenMedia", "StartMedia", "WriteMedia", "ReadMedia", "WriteMedia", "ReadMedia",
                                      "StopMedia", "CloseMedia"}));
  const auto driverLog = testsupport::splitLines(dir_.read("tarvik_clk.log"));
  // The last line of each log must start with "closed: ", so nothing was logged after the session
  // ended.
  EXPECT_EQ(driverLog.back().rfind("closed: ", 0), 0u);
  const auto mediaLog = testsupport::splitLines(dir_.read("quellon.log"));
  EXPECT_EQ(mediaLog.back().rfind("closed: ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, HostLogs, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "FinsimOverTheBridge" : "EmbeddedSimulator"); });

// dm 5, 6 and 7 are adjacent, so all three tags fit one block of 3 values. The plan is printed for
// both passes, and the second pass must group them the same way.
TEST_F(HostFolder, SecondCycleGroupsUnderTheSecondPassRule) {
  dir_.write("items.txt", "a 0 dm 5\nb 0 dm 6\nc 0 dm 7\n");
  const auto result = run({"--cycles", "2", "--interval", "0", "--verbose"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("block plan (first pass):\n  block 1: unit 0 area dm offset 5, 3 value(s): a b c"),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("block plan (second pass):\n  block 1: unit 0 area dm offset 5, 3 value(s): a b c"),
            std::string::npos) << result.out;
}

// Two requests go to UnitID 1, and the delay of 1500 makes every answer late. Over two cycles no
// tag may show ok, which proves no late answer was taken as the value of the next request.
TEST_F(HostFolder, LateAnswerIsNeverTakenForTheNextRequestsValue) {
  dir_.write("items.txt", "late 1 dm 5\nnext 1 hr 6\n");  // two requests
  dir_.write("clk_lib.conf", "fault 1.7.0 delay 1500\n");
  const auto result = run({"--cycles=2", "--interval=0", "--json"}, 30);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(result.out.find("\"status\":\"ok\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("{\"name\":\"late\",\"value\":null,\"status\":\"error\",\"error\":\"timeout: no reply "
                            "from 1.7.0 (UnitID 1) via embedded simulator after "),
            std::string::npos) << result.out;
  // The late_dropped counter must appear and must not be 0, showing the late answers were seen and
  // thrown away.
  EXPECT_NE(result.out.find("\"late_dropped\":"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("\"late_dropped\":0"), std::string::npos) << "the late answers were dropped";
}

TEST_F(HostFolder, NoRouteIsNamedForAMissingTableEntry) {
  // UnitID 5 has no row in the address table, so far is never sent. near on unit 0 is still read,
  // giving 1 good and 1 not sent.
  dir_.write("items.txt", "far 5 dm 1\nnear 0 dm 1\n");
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(hosttest::squeezed(result.out).find("far 5 dm 1 u16 error: no route: UnitID 5 has no entry in omron_clk_addr_tab\n"),
            std::string::npos) << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("near 0 dm 1 u16 0\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("1 good, 0 erroneous, 0 timed out, 1 not sent"), std::string::npos) << result.out;
}

TEST_F(HostFolder, NoRouteIsNamedWhenTheBridgeHasNoPathToTheAddress) {
  ASSERT_NO_FATAL_FAILURE(useFinsim());
  const std::string conf = dir_.read("clk_lib.conf");
  // Takes the port from the text after the last ':' of the clk_lib.conf that useFinsim wrote, so
  // the new configuration points at the same finsim.
  const std::string port = conf.substr(conf.rfind(':') + 1);
  // Only network 1 node 7 has a route; UnitID 0 (0.1.0) has none.
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\nnode 1.7 127.0.0.1:" + port);
  dir_.write("items.txt", "a 0 dm 1\nb 1 dm 1\n");
  const auto result = run({"--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  // The no-route error carries the link library's error 3 both in words and as the JSON fields
  // reason and clk_error. b, on the routed UnitID 1, still reads 0.
  EXPECT_NE(result.out.find("\"error\":\"no route to UnitID 0: clk error 3 no_route (no back end serves the destination "
                            "address)\",\"reason\":\"no_route\",\"clk_error\":3"),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find(jsonValue("b", 0)), std::string::npos) << result.out;
}

// Three runs in one folder: JSON names the back end, verbose names the diagnostic channel and the
// library file it was found in, and a run with the bridge names it on the second line of output.
TEST_F(HostFolder, BackEndIsNamedAboveTheTableInJsonAndVerbose) {
  dir_.write("items.txt", "a 0 dm 1\n");
  const auto json = run({"--json"});
  EXPECT_NE(json.out.find("\"backend\":\"embedded simulator, no clk_lib.conf beside clkhost\""), std::string::npos)
      << json.out;
  const auto verbose = run({"--verbose"});
  EXPECT_NE(verbose.out.find("link library: diagnostic channel ClkReadDiagnostics in " + dir_.file("libclk_lib.so") +
                             ", with ClkReadEndpointDiagnostics\n"),
            std::string::npos) << verbose.out;
  ASSERT_NO_FATAL_FAILURE(useFinsim());
  const auto bridge = run({});
  // splitLines(...)[1] is the second output line. rfind with 0 tests that the line starts with the
  // text.
  EXPECT_EQ(testsupport::splitLines(bridge.out)[1].rfind("backend: FINS/UDP bridge to 127.0.0.1:", 0), 0u) << bridge.out;
}

// The vendor's link library has no diagnostic channel; clk_double stands in for it.
class VendorLinkLibrary : public HostFolder {
 protected:
  // Replaces the folder's link library with the double at CLK_DOUBLE_PATH, overwriting the copy
  // from the stage. Every test of this fixture then scripts the replies in clk_script, and gets a
  // default items file with the single read r 0 dm 5.
  void SetUp() override {
    HostFolder::SetUp();
    fs::copy_file(CLK_DOUBLE_PATH, dir_.path() / "libclk_lib.so", fs::copy_options::overwrite_existing);
    dir_.write("items.txt", "r 0 dm 5\n");
  }
};

TEST_F(VendorLinkLibrary, BackEndIsUnknownAndTheVerboseOutputSaysWhy) {
  // One scripted reply for the read. The table shows it as 7.
  dir_.write("clk_script", "recv len 1 0.1.0 01 01 00 00 00 07\n");
  const auto result = run({"--verbose"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  // Without the ClkReadDiagnostics export, verbose output must say so and the back end is reported
  // as unknown. The read itself still succeeds.
  EXPECT_NE(result.out.find("link library: no diagnostic channel: " + dir_.file("libclk_lib.so") +
                            " has no export ClkReadDiagnostics\n"),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("backend: unknown: the link library has no diagnostic channel (the vendor's CLK_LIB?)\n"),
            std::string::npos) << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("r 0 dm 5 u16 7\n"), std::string::npos) << result.out;
  // Without the channel the summary has the host's own view of each UnitID alone.
  EXPECT_NE(result.out.find("\nUnitID 0 ("), std::string::npos) << result.out;
  // Without the channel, the per-UnitID summary lines must not carry the "; link via" part.
  EXPECT_EQ(result.out.find("; link via"), std::string::npos) << result.out;
}

// End code 00 40: normal completion by a controller whose CPU unit has a
// non-fatal error (a low battery). Its data are good; every output names the flag.
TEST_F(VendorLinkLibrary, NonFatalCpuUnitErrorKeepsTheValueGoodAndIsNamed) {
  // The scripted reply carries end code 00 40, described in the comment above, and the value 7.
  dir_.write("clk_script", "recv len 1 0.1.0 01 01 00 40 00 07\n");
  const auto table = run({});
  EXPECT_EQ(table.exitCode, 0) << table.err << table.out;
  EXPECT_NE(hosttest::squeezed(table.out).find("r 0 dm 5 u16 7 (non-fatal CPU unit error)\n"), std::string::npos)
      << table.out;
  // The summary counts the request as good, and separately counts it as one with a non-fatal CPU
  // unit error.
  EXPECT_NE(table.out.find("summary: 1 cycle(s), 1 request(s): 1 good (1 with a non-fatal CPU unit error), 0 erroneous"),
            std::string::npos) << table.out;
  // The driver log records the end code together with its meaning.
  EXPECT_NE(dir_.read("tarvik_clk.log").find("end code 00 40: normal completion, non-fatal CPU unit error flagged"),
            std::string::npos);
  const auto json = run({"--json"});
  EXPECT_NE(json.out.find("{\"name\":\"r\",\"value\":7,\"status\":\"ok\",\"non_fatal_cpu_error\":true,"),
            std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"good_non_fatal_cpu_error\":1"), std::string::npos) << json.out;
  const auto csv = run({"--csv=-"});
  // The CSV header ends with a non_fatal_cpu_error column. The first data row must end in ",7,0":
  // the value 7 followed by that column.
  EXPECT_EQ(testsupport::splitLines(csv.out)[0], "cycle,time_ms,time,r,non_fatal_cpu_error");
  EXPECT_EQ(testsupport::splitLines(csv.out)[1].substr(testsupport::splitLines(csv.out)[1].size() - 4), ",7,0");
}

// A run of several cycles marks the values that changed since the last cycle.
TEST_F(VendorLinkLibrary, ValueThatChangedSinceTheLastCycleIsMarked) {
  // Four scripted replies, taken in turn: cycle 1 reads r then other, and cycle 2 reads r then
  // other again. r goes from 7 to 8, while other stays 1.
  dir_.write("items.txt", "r 0 dm 5\nother 0 dm 9\n");
  dir_.write("clk_script",
             "recv len 1 0.1.0 01 01 00 00 00 07\nrecv len 1 0.1.0 01 01 00 00 00 01\n"
             "recv len 1 0.1.0 01 01 00 00 00 08\nrecv len 1 0.1.0 01 01 00 00 00 01\n");
  // One request a tag, as the script answers them: none through the words between.
  const auto result = run({"--cycles=2", "--interval=0", "--max-gap=0"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  // In cycle 1 nothing is marked. In cycle 2 only r, which changed from 7 to 8, starts with "*",
  // and other, which stayed 1, does not.
  EXPECT_NE(result.out.find("\n  r      0       dm 5     u16     7\n  other  0       dm 9     u16     1\ncycle 2 at "),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("; * changed since the last cycle\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\n* r      0       dm 5     u16     8\n  other  0       dm 9     u16     1\n"), std::string::npos)
      << result.out;
}

TEST_F(VendorLinkLibrary, FatalCpuUnitErrorStaysAnError) {
  // End code 00 80 is a fatal CPU unit error. Unlike 00 40, the value is not shown and the run
  // exits 1.
  dir_.write("clk_script", "recv len 1 0.1.0 01 01 00 80 00 07\n");
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("r 0 dm 5 u16 error: erroneous reply: end code 00 80 normal completion, "
                            "fatal CPU unit error\n"),
            std::string::npos) << result.out;
}

// One scripted failure of the vendor library. script becomes clk_script and shown is matched after
// "r 0 dm 5 u16 error: ".
struct VendorCase {
  const char* name;
  const char* script;
  const char* shown;
};

// gtest prints the case name for a failing case.
void PrintTo(const VendorCase& c, std::ostream* os) { *os << c.name; }

// Parameterised on top of VendorLinkLibrary, so each case also gets the double and the default
// read r 0 dm 5.
class VendorFailures : public VendorLinkLibrary, public ::testing::WithParamInterface<VendorCase> {};

// Without the diagnostic channel, the host can only report as much as the media library's results
// tell it. The expected sentences therefore point to quellon.log, or name more than one possible
// cause.
TEST_P(VendorFailures, AreToldAsFarAsTheMediaLibrarysResultsGo) {
  dir_.write("clk_script", GetParam().script);
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(hosttest::squeezed(result.out).find(std::string("r 0 dm 5 u16 error: ") + GetParam().shown), std::string::npos)
      << result.out;
}

// A short error reply and an empty script both end in ReadMedia failing for the reply's length. A
// send result of -1 and a send result of 9 each give their own sentence.
INSTANTIATE_TEST_SUITE_P(
    Cases, VendorFailures,
    ::testing::Values(VendorCase{"ErrorReplyRefusedForItsLength", "recv len 1 0.1.0 01 01 11 03\n",
                                 "no reply of the expected length from UnitID 0: ReadMedia failed after "},
                      VendorCase{"NothingReceived", "",
                                 "no reply of the expected length from UnitID 0: ReadMedia failed after "},
                      VendorCase{"SendFailed", "send -1\n",
                                 "send failed: the link library refused the request to UnitID 0; its error code is in "
                                 "quellon.log\n"},
                      VendorCase{"SendGaveAnotherResult", "send 9\n",
                                 "not sent: UnitID 0 has no entry in omron_clk_addr_tab, or the link library's send "
                                 "call failed; see quellon.log\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// A value or address the host must refuse before sending. items is the items file, args are the
// extra command-line arguments, and sentence is expected in standard error.
struct UnfitValue {
  const char* name;
  const char* items;
  std::vector<std::string> args;
  const char* sentence;
};

// gtest prints the case name for a failing case.
void PrintTo(const UnfitValue& c, std::ostream* os) { *os << c.name; }

class UnfitValues : public HostFolder, public ::testing::WithParamInterface<UnfitValue> {};

// Each refusal exits 2 and leaves no media log, so nothing went out to a controller.
TEST_P(UnfitValues, AreRefusedBeforeAnythingIsSent) {
  dir_.write("items.txt", GetParam().items);
  const auto result = run(GetParam().args);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find(GetParam().sentence), std::string::npos) << result.err;
  EXPECT_FALSE(dir_.exists("quellon.log")) << "nothing may be sent";
}

// 300 is not a flag value of 0 or 1, 0x100 is 256 and above a byte's 255, 70000 is above a word's
// 65535, and 1e99 is beyond single precision. The work area W is refused because the driver's area
// table has no row for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnfitValues,
    ::testing::Values(
        UnfitValue{"FlagInTheItemsFile", "ok 0 dm 1\ndone 1 tim-flag 3 300\n", {},
                   "items.txt:2: value '300' does not fit area tim-flag: a completion flag is 0 or 1"},
        UnfitValue{"FlagByWrite", "done 1 tim-flag 3\n", {"--write", "done=300"},
                   "clkhost: --write done: value '300' does not fit area tim-flag: a completion flag is 0 or 1"},
        UnfitValue{"ByteByWrite", "b 1 27 3\n", {"--write=b=0x100"},
                   "clkhost: --write b: value '0x100' does not fit area 27: it holds one byte a value, 0 to 255"},
        UnfitValue{"WordByWrite", "w 1 dm 3\n", {"--write=w=70000"},
                   "clkhost: --write w: value '70000' does not fit area dm: a word is 0 to 65535, or -32768 to 32767"},
        UnfitValue{"FloatByWrite", "f 1 D3 f32\n", {"--write=f=1e99"},
                   "clkhost: --write f: value '1e99' does not fit f32: a finite single-precision number"},
        UnfitValue{"WorkAreaHasNoRow", "w 1 W3\n", {},
                   "items.txt:1: the driver cannot reach the work area W: its area table holds CV-mode area codes"}),
    [](const auto& p) { return std::string(p.param.name); });

// Chooses, by its name, how the test spoils items.txt, and gives the sentence expected in standard
// error.
struct NoItemsFile {
  const char* name;
  const char* sentence;
};

// gtest prints the case name for a failing case.
void PrintTo(const NoItemsFile& c, std::ostream* os) { *os << c.name; }

class NotAnItemsFile : public HostFolder, public ::testing::WithParamInterface<NoItemsFile> {};

TEST_P(NotAnItemsFile, ExitsTwoWithASentence) {
  const std::string name = GetParam().name;
  // A file holding only a comment and blank lines has no tag at all.
  if (name == "Empty") dir_.write("items.txt", "# only a comment\n\n");
  if (name == "Directory") {
    // The file is removed first, because create_directory does not replace an existing file of
    // that name.
    fs::remove(dir_.path() / "items.txt");
    fs::create_directory(dir_.path() / "items.txt");
  }
  // Either case exits 2, prints its sentence to standard error and writes nothing to standard
  // output.
  const auto result = run({"items.txt"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find(GetParam().sentence), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotAnItemsFile,
    ::testing::Values(NoItemsFile{"Empty", "clkhost: the items file items.txt holds no tag; write one a line"},
                      NoItemsFile{"Directory", "clkhost: items.txt is a directory, not an items file."}),
    [](const auto& p) { return std::string(p.param.name); });

// Thirty lines of binary data. The host reports the first 20 lines with their bytes escaped, then
// one line counting the 10 further bad lines, then a closing sentence: 22 lines in all.
TEST_F(HostFolder, BinaryItemsFileGivesTwentyEscapedErrorsAndACount) {
  std::string binary;
  // The length 8 is passed explicitly because the literal holds a \x00 byte. Without it the string
  // would end at that byte and the newline would be lost. The literal is also split after \x7f so
  // that the following E is not read as more hex digits.
  for (int k = 0; k < 30; ++k) binary += std::string("\x7f" "ELF\x01\x00\x02\n", 8);
  dir_.write("items.txt", binary);
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 2);
  const auto lines = testsupport::splitLines(result.err);
  ASSERT_EQ(lines.size(), 22u) << result.err;
  EXPECT_EQ(lines[0], "items.txt:1: expected: name unit address [format] [value]; found '\\x7fELF\\x01\\x00\\x02'");
  EXPECT_EQ(lines[20], "items.txt: 10 further bad line(s) not shown");
  EXPECT_EQ(lines[21], "clkhost: the items file has 30 bad line(s); nothing was polled.");
}

using hosttest::RunningHost;

// A signal sent to a host that is still running. exitCode is the status the host must end with,
// and clkConfig is an optional fault, where an empty string writes nothing.
struct StopCase {
  const char* name;
  int signal;
  int exitCode;
  const char* clkConfig;
};

// gtest prints the case name for a failing case.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignals : public HostFolder, public ::testing::WithParamInterface<StopCase> {};

// Whatever the signal, the host must end its cycle, close both libraries and print its summary
// before exiting.
TEST_P(StopSignals, FinishTheCycleCloseTheSessionAndSummarise) {
  const StopCase& c = GetParam();
  if (*c.clkConfig != '\0') dir_.write("clk_lib.conf", c.clkConfig);
  dir_.write("items.txt", "a 0 dm 1\nb 1 dm 2\n");
  // --cycles=0 with --interval=30 keeps the host polling until it is stopped. RunningHost starts
  // it in the folder.
  RunningHost host(dir_.file("clkhost"), {"--cycles=0", "--interval=30"}, dir_.path());
  // The "NAME" header of the table appears only once the host is polling. Only then is the signal
  // sent, and it is waited for up to 20000.
  ASSERT_TRUE(host.waitForOutput("NAME", 20000));
  // 130 and 143 are 128 plus the numbers of SIGINT and SIGTERM, the usual shell convention.
  EXPECT_EQ(host.stop(c.signal, 20000), c.exitCode);
  // The host's standard output is read from run.out in the folder.
  const std::string out = dir_.read("run.out");
  EXPECT_NE(out.find("summary: "), std::string::npos) << out;
  const auto driverLog = testsupport::splitLines(dir_.read("tarvik_clk.log"));
  const auto mediaLog = testsupport::splitLines(dir_.read("quellon.log"));
  ASSERT_FALSE(driverLog.empty());
  ASSERT_FALSE(mediaLog.empty());
  EXPECT_EQ(driverLog.back().rfind("closed: ", 0), 0u);
  EXPECT_EQ(mediaLog.back().rfind("closed: ", 0), 0u);
  // In both logs, the close must be the last export called, even when the signal came during a
  // wait.
  EXPECT_EQ(callOrder("quellon.log").back(), "CloseMedia");
  EXPECT_EQ(callOrder("tarvik_clk.log").back(), "Close_yyy");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopSignals,
    ::testing::Values(StopCase{"Interrupt", SIGINT, 130, ""}, StopCase{"Terminate", SIGTERM, 143, ""},
                      // The signal most likely lands while ReadMedia waits for an answer that never comes.
                      StopCase{"TerminateWhileWaiting", SIGTERM, 143, "fault 1.7.0 drop\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Counts occurrences of what in text. Because each search resumes one past the last match,
// overlapping matches are counted too: "aa" occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Writes a value in each format and address kind, then reads it back. --verify makes the host read
// each written tag again and report verified.
TEST_F(HostFolder, AddressesAndFormatsReadBackWhatWasWritten) {
  dir_.write("items.txt",
             "sp 0 D200 1500\n"
             "temp 0 D210 f32 12.5\n"
             "temp_hl 0 D212 f32 hl -0.25\n"
             "big 0 D220 u32 305419896\n"
             "neg 0 D230 s16 -5\n"
             "hx 0 D240 hex 0xBEEF\n"
             "pv 0 T5 bcd 1234\n"
             "pv_raw 0 T5 hex\n"
             "label 0 E0_100 text4 \"AB C#1\"\n"
             "hold 1 H5 9\n"
             "aux 1 A20 11\n");
  // big's 305419896 is 0x12345678, and hx's 0xBEEF reads back as 48879. pv writes 1234 as BCD to
  // T5, and pv_raw reads the same word in hex as 4660, which is 0x1234: one decimal digit to each
  // nibble.
  const auto result = run({"--json", "--verify"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  for (const char* expected : {"{\"name\":\"sp\",\"value\":1500,\"status\":\"ok\",\"written\":true,\"verified\":true",
                               "{\"name\":\"temp\",\"value\":12.5,\"status\":\"ok\",\"written\":true,\"verified\":true",
                               "{\"name\":\"temp_hl\",\"value\":-0.25,\"status\":\"ok\",\"written\":true,\"verified\":true",
                               "{\"name\":\"big\",\"value\":305419896,\"status\":\"ok\"",
                               "{\"name\":\"neg\",\"value\":-5,\"status\":\"ok\"",
                               "{\"name\":\"hx\",\"value\":48879,\"status\":\"ok\"",
                               "{\"name\":\"pv\",\"value\":1234,\"status\":\"ok\"",
                               "{\"name\":\"pv_raw\",\"value\":4660,\"status\":\"ok\",\"cycle\":1",
                               "{\"name\":\"label\",\"value\":\"AB C#1\",\"status\":\"ok\"",
                               "{\"name\":\"hold\",\"value\":9,\"status\":\"ok\"",
                               "{\"name\":\"aux\",\"value\":11,\"status\":\"ok\""}) {
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  }
  // A second run of two cycles, with the items file named on the command line. The table must show
  // the values again in their own formats: a float, hex and quoted text.
  const auto table = run({"items.txt", "--cycles=2", "--interval=0"});
  EXPECT_NE(hosttest::squeezed(table.out).find("temp 0 D210 f32 12.5\n"), std::string::npos) << table.out;
  EXPECT_NE(hosttest::squeezed(table.out).find("hx 0 D240 hex 0xBEEF\n"), std::string::npos) << table.out;
  EXPECT_NE(hosttest::squeezed(table.out).find("label 0 E0_100 text4 \"AB C#1\"\n"), std::string::npos) << table.out;
}

// 64-bit values and text low byte first go to finsim over FINS/UDP whole and
// read back exact, in a run of their own as well.
TEST_F(HostFolder, SixtyFourBitValuesWrittenToFinsimReadBackExact) {
  // Writes first, then reads back in a separate run from a separate file, so the values come from
  // finsim's memory and not from what the host kept of the write.
  ASSERT_NO_FATAL_FAILURE(useFinsim());
  dir_.write("items.txt",
             "pi 0 D300 f64 3.141592653589793\n"
             "most 0 D310 u64 18446744073709551615\n"
             "least 0 D320 s64 hl -9223372036854775808\n"
             "label 0 D330 text2 lh ABC\n");
  const auto written = run({"items.txt", "--json", "--verify"});
  EXPECT_EQ(written.exitCode, 0) << written.err << written.out;
  dir_.write("read.txt",
             "pi 0 D300 f64\n"
             "most 0 D310 u64\n"
             "least 0 D320 s64 hl\n"
             "least_first 0 D320 hex\n"
             "label 0 D330 text2 lh\n"
             "label_first 0 D330 hex\n");
  const auto read = run({"read.txt", "--json"});
  EXPECT_EQ(read.exitCode, 0) << read.err << read.out;
  // Each expected value must appear twice: in the written run followed by written and verified,
  // and in the read-only run.
  for (const char* expected : {"{\"name\":\"pi\",\"value\":3.141592653589793,\"status\":\"ok\"",
                               "{\"name\":\"most\",\"value\":18446744073709551615,\"status\":\"ok\"",
                               "{\"name\":\"least\",\"value\":-9223372036854775808,\"status\":\"ok\"",
                               "{\"name\":\"label\",\"value\":\"ABC\",\"status\":\"ok\""}) {
    EXPECT_NE(written.out.find(std::string(expected) + ",\"written\":true,\"verified\":true"), std::string::npos)
        << expected << "\n" << written.out;
    EXPECT_NE(read.out.find(expected), std::string::npos) << expected << "\n" << read.out;
  }
  // The high word first, and 'A' in the low byte of the first word.
  EXPECT_NE(read.out.find("{\"name\":\"least_first\",\"value\":32768,"), std::string::npos) << read.out;
  // With hl order, the first word of s64 -9223372036854775808 is its high word, 0x8000 = 32768. In
  // text2 lh, "AB" packs as 0x4241 = 16961, with 'A' (0x41) in the low byte.
  EXPECT_NE(read.out.find("{\"name\":\"label_first\",\"value\":16961,"), std::string::npos) << read.out;
}

// Good requests may still give an erroneous value: the summary counts the
// values as well, so that it never reads all good beside an error.
TEST_F(HostFolder, SummaryCountsTheValuesShown) {
  // w writes 0x12A4 to D5, and pv reads the same D5 as BCD. A is not a decimal digit, so pv's
  // value fails even though its request succeeds. That gives 2 good requests but only 2 good
  // values out of 3.
  dir_.write("items.txt", "w 0 D5 hex 0x12A4\npv 0 D5 bcd\nok 0 D6\n");
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(hosttest::squeezed(result.out).find("pv 0 D5 bcd error: the word 0x12A4 is not BCD\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("2 request(s): 2 good, 0 erroneous, 0 timed out, 0 not sent; 2 request(s) a cycle\n"
                            "values: 2 good, 0 flagged (non-fatal CPU unit error), 1 erroneous\n"),
            std::string::npos) << result.out;
  const auto json = run({"--json"});
  // JSON carries the same value counts as the table summary.
  EXPECT_NE(json.out.find("\"values\":{\"good\":2,\"flagged\":0,\"erroneous\":1}"), std::string::npos) << json.out;
}

// The table gives the local time with its offset from UTC; JSON and CSV keep UTC.
TEST_F(HostFolder, TableShowsLocalTimeWithItsOffsetAndJsonKeepsUtc) {
  dir_.write("items.txt", "a 0 D1\n");
  // In a POSIX TZ string the offset sign is inverted, so -1:30 means 1 h 30 min east of UTC. The
  // table must show +01:30.
  const std::vector<std::string> zone{"TZ=<+0130>-1:30"};  // 1 h 30 min east of UTC, no summer time
  const auto table = run({}, 60, zone);
  // The table's time keeps milliseconds and the zone offset. JSON gives UTC, marked with Z.
  EXPECT_TRUE(std::regex_search(table.out, std::regex(R"(^cycle 1 at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \+01:30, )")))
      << table.out;
  const auto json = run({"--json"}, 60, zone);
  EXPECT_TRUE(std::regex_search(json.out, std::regex(R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")"))) << json.out;
}

// whole writes 0x00F0, which sets bits 4 to 7. set3 then sets bit 3, giving 0x00F8, and clear4
// clears bit 4, giving 0x00E8. The word reads back as 0x00E8 and bit 5 still reads 1, so each bit
// write changed only its own bit.
TEST_F(HostFolder, WriteOfABitChangesOnlyThatBitOfTheWord) {
  dir_.write("items.txt",
             "whole 0 CIO10 0x00F0\n"
             "set3 0 CIO10.03 1\n"
             "clear4 0 CIO10.04 0\n"
             "word 0 CIO10 hex\n"
             "bit5 0 CIO10.05\n");
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("word 0 CIO10 hex 0x00E8\n"), std::string::npos) << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("bit5 0 CIO10.05 bit 1\n"), std::string::npos) << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("set3 0 CIO10.03 bit written 1\n"), std::string::npos) << result.out;
}

// A completion flag, TF3 or tim-flag 3, is shown as a bit and written as the
// value it is: one write request, no word read before it.
TEST_F(HostFolder, CompletionFlagsAreBitsWrittenAsTheyAre) {
  // done writes 1 to TF3, and flag reads tim-flag 3 as 1, so the two spellings name the same flag.
  // CF2 is read as 0.
  dir_.write("items.txt", "done 0 TF3 1\nflag 0 tim-flag 3\ncf 0 CF2\n");
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  const std::string table = hosttest::squeezed(result.out);
  EXPECT_NE(table.find("done 0 TF3 bit written 1\n"), std::string::npos) << result.out;
  EXPECT_NE(table.find("flag 0 tim-flag 3 bit 1\n"), std::string::npos) << result.out;
  EXPECT_NE(table.find("cf 0 CF2 bit 0\n"), std::string::npos) << result.out;
  // --dry-run prints each request without sending it. The flag must be a single write of data 01
  // with a 4-byte reply expected, and no word may be read before its bit.
  const auto dry = run({"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("request 1 to UnitID 0 (0.1.0): write, FINS 01 02 01 00 03 00 00 01 01: area 0x01, word "
                         "0x0003 (TF3), 1 value(s), data 01; a reply of 4 bytes expected\n  for done = 1\n"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(dry.out.find("read before its bit"), std::string::npos) << dry.out;
}

// The parameter adds --write-every-cycle when true. When false, the --write happens once.
class WriteModes : public HostFolder, public ::testing::WithParamInterface<bool> {};

TEST_P(WriteModes, WriteOnceBeforeTheFirstReadOrInEveryCycle) {
  dir_.write("items.txt", "w 0 D5 7\nr 0 D6\n");
  // --write r=0x10 writes 16 to r, on top of the value w carries in the items file, over three
  // cycles.
  std::vector<std::string> args{"--cycles=3", "--interval=0", "--verbose", "--write", "r=0x10"};
  if (GetParam()) args.push_back("--write-every-cycle");
  const auto result = run(args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(count(result.out, ": write unit 0 area dm offset 5:"), GetParam() ? 3u : 1u) << result.out;
  EXPECT_EQ(count(result.out, ": write unit 0 area dm offset 6:"), GetParam() ? 3u : 1u) << result.out;
  // After a one-shot write the tag is read like any other.
  EXPECT_EQ(count(hosttest::squeezed(result.out), "r 0 D6 u16 16\n"), GetParam() ? 0u : 2u) << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("r 0 D6 u16 written 16\n"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, WriteModes, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "EveryCycle" : "Once"); });

// w and r both name D5, but the block plan lists only r, with 1 value. A write does not occupy a
// slot in the read plan.
TEST_F(HostFolder, BlockPlanListsTheTagsReadNotThoseWritten) {
  dir_.write("items.txt", "w 0 D5 7\nr 0 D5\n");
  const auto result = run({"--verbose"});
  EXPECT_NE(result.out.find("  block 1: unit 0 area dm offset 5, 1 value(s): r\n"), std::string::npos) << result.out;
}

// a and b are adjacent on unit 0 and share one read of 2 values, while c on unit 1 needs its own.
// That gives 2 requests but 3 values.
TEST_F(HostFolder, VerboseShowsEveryRequestWithItsRoundTrip) {
  dir_.write("items.txt", "a 0 D5\nb 0 D6\nc 1 D5\n");
  const auto result = run({"-v"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("  request 1: read unit 0 area dm offset 5, 2 value(s): ok, "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  request 2: read unit 1 area dm offset 5, 1 value(s): ok, "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("summary: 1 cycle(s), 2 request(s): 2 good, 0 erroneous, 0 timed out, 0 not sent; "
                            "2 request(s) a cycle\n"
                            "values: 3 good, 0 flagged (non-fatal CPU unit error), 0 erroneous\n"
                            "round trip: min "),
            std::string::npos) << result.out;
}

// With clk_lib.conf limiting DM to 128 words, d0 to d126 take words 0 to 126. edge's f32 needs
// words 127 and 128, and the controller refuses the whole read with end code 11 04. The d tags
// still read fine.
TEST_F(HostFolder, MultiWordValueIsGoodOnlyWhenAllItsWordsAre) {
  // DM holds 128 words; the float's second word lies beyond. Both words travel
  // in one request, which the controller refuses as a whole.
  dir_.write("clk_lib.conf", "area 0x82 128\n");
  std::string items;
  for (int k = 0; k < 127; ++k) items += "d" + std::to_string(k) + " 0 D" + std::to_string(k) + "\n";
  items += "edge 0 D127 f32\n";
  dir_.write("items.txt", items);
  const auto result = run({"--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.out.find("{\"name\":\"d126\",\"value\":0,\"status\":\"ok\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("{\"name\":\"edge\",\"value\":null,\"status\":\"error\",\"error\":\"erroneous reply: end "
                            "code 11 04 address range exceeded\""),
            std::string::npos) << result.out;
}

// A write never reaches the words between written tags, though their reads
// share one request through those words: finsim keeps its memory from run to run.
TEST_F(HostFolder, WritesLeaveTheWordsBetweenTagsAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(useFinsim());
  std::string between;
  // The first run writes 7 to every word between the later tags. finsim keeps these from run to
  // run.
  for (const int at : {101, 102, 103, 105, 106, 107, 108}) {
    between += "x" + std::to_string(at) + " 1 D" + std::to_string(at) + " 7\n";
  }
  dir_.write("items.txt", between);
  ASSERT_EQ(run({}).exitCode, 0);
  // The second run writes 1, 2 and 3 to D100, D104 and D109. These go as three separate writes,
  // while one read of D100 to D109 covers all three tags and there is no fifth request.
  dir_.write("items.txt", "a 1 D100 1\nb 1 D104 2\nc 1 D109 3\n");
  const auto written = run({"--verbose", "--verify"});
  EXPECT_EQ(written.exitCode, 0) << written.err << written.out;
  EXPECT_NE(written.out.find("  request 1: write unit 1 area dm offset 100: ok, "), std::string::npos) << written.out;
  EXPECT_NE(written.out.find("  request 2: write unit 1 area dm offset 104: ok, "), std::string::npos) << written.out;
  EXPECT_NE(written.out.find("  request 3: write unit 1 area dm offset 109: ok, "), std::string::npos) << written.out;
  EXPECT_NE(written.out.find("  request 4: read unit 1 area dm offset 100, 10 value(s): ok, "), std::string::npos)
      << written.out;
  EXPECT_EQ(written.out.find("  request 5: "), std::string::npos) << written.out;
  EXPECT_NE(written.out.find("  block 1: unit 1 area dm offset 100, 10 value(s) (7 read between tags and dropped): a b c\n"),
            std::string::npos) << written.out;
  std::string all;
  // The third run reads all ten words. Only 100, 104 and 109 changed, and the seven words between
  // still hold 7.
  for (int at = 100; at <= 109; ++at) all += "d" + std::to_string(at) + " 1 D" + std::to_string(at) + "\n";
  dir_.write("items.txt", all);
  const std::string rows = hosttest::squeezed(run({}).out);
  for (int at = 100; at <= 109; ++at) {
    const int value = at == 100 ? 1 : at == 104 ? 2 : at == 109 ? 3 : 7;
    EXPECT_NE(rows.find("d" + std::to_string(at) + " 1 D" + std::to_string(at) + " u16 " + std::to_string(value) + "\n"),
              std::string::npos) << rows;
  }
}

// A tag's words come from one request, whatever the 128-value cut: a value
// whose words came from two requests could be one the controller never held.
TEST_F(HostFolder, TagAcrossTheBlockCutIsReadInOneRequest) {
  // d0 to d126 take words 0 to 126. wide needs 127 to 128 and label needs 129 to 131, since text3
  // holds 6 characters in 3 words. Block 1 stops at 127 values so that wide is not split at the
  // 128-value cut, and block 2 reads 5 values from 127.
  std::string items;
  for (int k = 0; k < 127; ++k) items += "d" + std::to_string(k) + " 0 D" + std::to_string(k) + "\n";
  items += "wide 0 D127 u32 0x12345678\nlabel 0 D129 text3 \"ABCDEF\"\n";
  dir_.write("items.txt", items);
  const auto result = run({"--verbose", "--cycles=2", "--interval=0"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(result.out.find("block plan (second pass):\n  block 1: unit 0 area dm offset 0, 127 value(s): d0 "),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  block 2: unit 0 area dm offset 127, 5 value(s): wide label\n"), std::string::npos)
      << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("wide 0 D127 u32 305419896\n"), std::string::npos) << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("label 0 D129 text3 \"ABCDEF\"\n"), std::string::npos) << result.out;
}

// A text's own bytes reach the machine outputs exactly; only the table escapes them.
TEST_F(HostFolder, TextIsWrittenAndReadBackExactlyThroughJsonAndCsv) {
  // The text holds a backslash, double quotes, the bytes c3 a9 and a lone ff byte.
  dir_.write("items.txt", "path 0 D10 text8 \"C:\\\\tmp, \\\"q\\\" \xc3\xa9\xff\"\n");
  const auto json = run({"--json", "--cycles=2", "--interval=0"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("{\"name\":\"path\",\"value\":\"C:\\\\tmp, \\\"q\\\" \xc3\xa9\\u00ff\",\"status\":\"ok\",\"cycle\":2"),
            std::string::npos) << json.out;
  const auto csv = run({"--csv=-", "--cycles=2", "--interval=0"});
  const auto lines = testsupport::splitLines(csv.out);
  ASSERT_EQ(lines.size(), 3u) << csv.out;
  // CSV doubles the quotes inside the quoted field and keeps every byte unescaped.
  EXPECT_EQ(lines[2].substr(lines[2].find(",\"")), ",\"C:\\tmp, \"\"q\"\" \xc3\xa9\xff\",");
  const auto table = run({"--cycles=2", "--interval=0"});
  // The table shows the backslash as \x5c and every byte above 0x7f as \x.. escapes.
  EXPECT_NE(hosttest::squeezed(table.out).find("path 0 D10 text8 \"C:\\x5ctmp, \"q\" \\xc3\\xa9\\xff\"\n"), std::string::npos)
      << table.out;
}

// a is good, label's text holds a comma, and far on UnitID 9 has no route. Because of far, the run
// exits 1. The CSV goes to out.csv while the table still goes to standard output.
TEST_F(HostFolder, CsvHasAHeaderOfTagNamesAndARowACycle) {
  dir_.write("items.txt", "a 0 D5 7\nlabel 0 D10 text2 \"x,y\"\nfar 9 D1\n");
  const auto toFile = run({"--csv=out.csv", "--cycles=2", "--interval=0"});
  EXPECT_EQ(toFile.exitCode, 1) << toFile.err;
  EXPECT_NE(toFile.out.find("NAME"), std::string::npos) << "the table still goes to standard output";
  const auto lines = testsupport::splitLines(dir_.read("out.csv"));
  // The file holds one header and one row for each of the two cycles. Columns are cycle, time_ms,
  // time, one per tag in file order, then the flag column.
  ASSERT_EQ(lines.size(), 3u) << dir_.read("out.csv");
  EXPECT_EQ(lines[0], "cycle,time_ms,time,a,label,far,non_fatal_cpu_error");
  EXPECT_EQ(lines[1].rfind("1,", 0), 0u);
  // The quoted cell keeps the comma inside label's value. far's error becomes a cell of its own.
  // The last column stays empty because no reply flagged a CPU unit error.
  const std::string cells = ",7,\"x,y\",error: no route: UnitID 9 has no entry in omron_clk_addr_tab,";
  ASSERT_GE(lines[1].size(), cells.size());
  EXPECT_EQ(lines[1].substr(lines[1].size() - cells.size()), cells) << "no flag in the last column";
  EXPECT_EQ(lines[2].rfind("2,", 0), 0u);

  // With --csv -, standard output holds only the CSV: a header and one row for the single cycle.
  // The back end line and the summary move to standard error.
  const auto toStdout = run({"--csv", "-"});
  EXPECT_EQ(toStdout.out.rfind("cycle,time_ms,time,a,label,far,non_fatal_cpu_error\n1,", 0), 0u) << toStdout.out;
  EXPECT_EQ(testsupport::splitLines(toStdout.out).size(), 2u) << toStdout.out;
  EXPECT_NE(toStdout.err.find("backend: embedded simulator"), std::string::npos) << toStdout.err;
  EXPECT_NE(toStdout.err.find("summary: 1 cycle(s)"), std::string::npos) << toStdout.err;
}

TEST_F(HostFolder, SummaryCarriesTheBridgesCounters) {
  ASSERT_NO_FATAL_FAILURE(useFinsim());
  dir_.write("items.txt", "a 1 D5\nb 1 H5\n");
  // Two cycles of two requests each, since D5 and H5 lie in different areas, give 4 requests.
  const auto result = run({"--cycles=2", "--interval=0"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("summary: 2 cycle(s), 4 request(s): 4 good, 0 erroneous, 0 timed out, 0 not sent; "
                            "2 request(s) a cycle\n"
                            "values: 4 good, 0 flagged (non-fatal CPU unit error), 0 erroneous\n"
                            "round trip: min "),
            std::string::npos) << result.out;
  // The bridge's own counters must match: 4 sent and 4 answered, with every error counter at 0.
  EXPECT_NE(result.out.find("back end: 4 sent, 4 answered, 0 timed out, 0 retransmitted, 0 strays dropped, 0 late "
                            "answers dropped, 0 reconnects, 0 connects failed\n"),
            std::string::npos) << result.out;
}

TEST_F(HostFolder, JsonWithVerboseKeepsStandardOutputPureJson) {
  dir_.write("items.txt", "a 0 D5\nb 0 D6 s16\n");
  // Two cycles with --verbose. Standard output must still hold only whole JSON objects, one per
  // line, and the verbose text goes to standard error.
  const auto result = run({"--json", "--verbose", "--cycles=2", "--interval=0"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto lines = testsupport::splitLines(result.out);
  ASSERT_EQ(lines.size(), 5u) << result.out;
  for (const auto& line : lines) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  EXPECT_NE(lines[2].find("\"cycle\":2,\"time_ms\":"), std::string::npos) << lines[2];
  // The last of the five lines is the summary object, opening with cycles 2 and requests 2.
  EXPECT_EQ(lines[4].rfind("{\"summary\":{\"cycles\":2,\"requests\":2,", 0), 0u) << lines[4];
  EXPECT_NE(result.err.find("block plan (first pass):"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("link library: diagnostic channel"), std::string::npos) << result.err;
}

// One command line. out and err are searched for in their streams, and exitCode is the expected
// exit code.
struct CommandLine {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* out;
  const char* err;
};

// gtest prints the case name for a failing case.
void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.name; }

class CommandLines : public HostFolder, public ::testing::WithParamInterface<CommandLine> {};

// An empty out or err always matches, because find("") returns 0. So the cases that leave one
// stream empty check only the other.
TEST_P(CommandLines, FollowTheUsualConventions) {
  const auto result = run(GetParam().args);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_NE(result.out.find(GetParam().out), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(GetParam().err), std::string::npos) << result.err;
}

// Help and version exit 0. An unknown option and asking for both JSON and CSV on standard output
// exit 2. A value written in hexadecimal reaches JSON as its decimal value, 0x10 as 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLines,
    ::testing::Values(CommandLine{"Help", {"-h"}, 0, "usage: clkhost [OPTION]... [ITEMS_FILE]\n", ""},
                      CommandLine{"Version", {"--version"}, 0, "clkhost 1.0.0\n", ""},
                      CommandLine{"UnknownOption", {"--colour"}, 2, "",
                                  "clkhost: unknown option --colour\nTry 'clkhost --help' for more information.\n"},
                      CommandLine{"JsonAndCsvToStandardOutput", {"--json", "--csv=-"}, 2, "",
                                  "--json and --csv - both want standard output"},
                      CommandLine{"WriteInHexadecimal", {"--write=setpoint=0x10", "-j"}, 0,
                                  "{\"name\":\"setpoint\",\"value\":16,", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// The first scripted reply answers the write and the second answers the verify read. The host
// reads that second reply as 8, which differs from the 7 written.
TEST_F(VendorLinkLibrary, VerifyReportsAValueThatDiffersWhenReadBack) {
  dir_.write("items.txt", "w 0 D5 7\n");
  dir_.write("clk_script", "recv len 1 0.1.0 01 02 00 00\nrecv len 1 0.1.0 01 01 00 00 00 08\n");
  const auto result = run({"--verify", "--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.out.find("{\"name\":\"w\",\"value\":null,\"status\":\"error\",\"error\":\"verify: wrote 7, read back "
                            "8\",\"reason\":\"mismatch\",\"written\":true"),
            std::string::npos) << result.out;
}

// A text read back otherwise is told in the table's escaped form: no raw control byte reaches a terminal.
TEST_F(VendorLinkLibrary, VerifyOfATextTellsItEscaped) {
  // text1 "A\\" writes the bytes 'A' and a backslash. The scripted read-back gives 'A' and byte
  // 1b. Both texts are shown escaped, the backslash as \x5c and the control byte as \x1b.
  dir_.write("items.txt", "w 0 D5 text1 \"A\\\\\"\n");
  dir_.write("clk_script", "recv len 1 0.1.0 01 02 00 00\nrecv len 1 0.1.0 01 01 00 00 41 1b\n");
  const auto result = run({"--verify"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.out.find("error: verify: wrote \"A\\x5c\", read back \"A\\x1b\"\n"), std::string::npos) << result.out;
}

}  // namespace
