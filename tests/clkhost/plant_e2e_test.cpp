// clkhost on a plant of several controllers, run from a copy of the stage
// folder: a dead controller costs one timeout a cycle and never holds the
// others back; one bad tag does not spoil the tags read beside it.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/udp_socket.h"
#include "tests/clkhost/host_plant.h"

namespace {

using hosttest::HostPlant;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Two live tags on UnitID 1, eight blocks on UnitID 2 (gaps part them).
std::string deadAndLiveItems() {
  std::string items = "live_d 1 D10\nlive_h 1 H5\n";
  for (int k = 0; k < 8; ++k) items += "dead" + std::to_string(k) + " 2 D" + std::to_string(k * 1000) + "\n";
  return items;
}

struct DeadCase {
  const char* name;
  bool finsim;           // UnitID 1 served by finsim over the bridge, else by the embedded simulator
  const char* deadConf;  // how UnitID 2 (1.8.0) is dead
};

void PrintTo(const DeadCase& c, std::ostream* os) { *os << c.name; }

class DeadController : public HostPlant, public ::testing::WithParamInterface<DeadCase> {};

// A dead controller: after its first failure in a cycle the rest of its
// requests are not sent, so that a cycle costs one timeout, not one a block,
// and the live controller's values are good in every cycle.
TEST_P(DeadController, CostsOneFailureACycleAndNeverHoldsTheOthersBack) {
  const DeadCase& c = GetParam();
  std::string conf = c.deadConf;
  if (c.finsim) {
    ASSERT_NO_FATAL_FAILURE(startFinsim());
    conf = "backend bridge\nlocal 0.9\nnode 1.7 " + finsim_->endpoint() + "\n" + conf;
  }
  dir_.write("clk_lib.conf", conf);
  dir_.write("items.txt", deadAndLiveItems());
  const auto started = std::chrono::steady_clock::now();
  const auto result = run({"--cycles=3", "--interval=0", "--json"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
  EXPECT_EQ(count(result.out, "{\"name\":\"live_d\",\"value\":0,\"status\":\"ok\""), 3u) << result.out;
  EXPECT_EQ(count(result.out, "{\"name\":\"live_h\",\"value\":0,\"status\":\"ok\""), 3u) << result.out;
  // One request a cycle reaches the dead controller; its other seven blocks read offline.
  EXPECT_EQ(count(result.out, "\"error\":\"offline: UnitID 2"), 21u) << result.out;
  EXPECT_EQ(count(result.out, "did not answer this cycle: "), 21u) << result.out;
  EXPECT_EQ(count(result.out, "\"reason\":\"offline\""), 21u) << result.out;
  EXPECT_NE(result.out.find("{\"unit\":1,\"address\":\"1.7.0\",\"state\":\"online\",\"requests\":6,\"good\":6,"),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("{\"unit\":2,\"address\":\"1.8.0\",\"state\":\"offline\",\"requests\":3,"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"skipped_offline\":21"), std::string::npos) << result.out;
  // A generous ceiling: eight timeouts a cycle would take 24 s.
  EXPECT_LT(took, std::chrono::seconds(12));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeadController,
    ::testing::Values(DeadCase{"SilentInTheEmbeddedSimulator", false, "fault 1.8.0 drop\n"},
                      // Nothing listens on the discard port: UDP requests meet port unreachable, TCP
                      // connections are refused.
                      DeadCase{"ClosedUdpPort", true, "node 1.8 udp 127.0.0.1:9\n"},
                      DeadCase{"ClosedTcpPort", true, "node 1.8 tcp 127.0.0.1:9\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// The summary names each UnitID's health, also in CSV mode on standard error.
TEST_F(HostPlant, SummaryHasALineForEachUnitIdAlsoBesideCsv) {
  dir_.write("clk_lib.conf", "fault 1.8.0 drop\n");
  dir_.write("items.txt", "a 1 D1\nb 2 D1\nc 2 H1\n");
  const auto table = run({});
  EXPECT_NE(table.out.find("UnitID 1 (1.7.0): online, 1 request(s): 1 good, 0 erroneous, 0 timed out, 0 not sent, 0 "
                           "skipped offline, 0 demoted; round trip p50 "),
            std::string::npos) << table.out;
  // Beside the host's own view, the link library's: the embedded simulator counts but demotes nothing.
  const std::string linkOfTheSilentOne =
      "; link via embedded simulator: ok, 1 misses in a row; 1 sent, 0 answered, 1 timed out, 0 retransmitted, 0 "
      "strays dropped, 0 late answers dropped, 0 demotions, 0 demoted sends; endpoint ok, 0 reconnects, 0 connects "
      "failed\n";
  EXPECT_NE(table.out.find("UnitID 2 (1.8.0): offline, 1 request(s): 0 good, 0 erroneous, 1 timed out, 0 not sent, 1 "
                           "skipped offline, 0 demoted" + linkOfTheSilentOne),
            std::string::npos) << table.out;
  const auto csv = run({"--csv=-"});
  EXPECT_NE(csv.err.find("UnitID 2 (1.8.0): offline, 1 request(s):"), std::string::npos) << csv.err;
  EXPECT_NE(csv.err.find(linkOfTheSilentOne), std::string::npos) << csv.err;
  EXPECT_EQ(csv.out.find("UnitID 2 (1.8.0): offline"), std::string::npos) << csv.out;
}

// The number after `label` in text, or -1 when it is not there.
double numberAfter(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The bridge's own view of each UnitID stands beside the host's: a dead
// controller demoted after two misses, with the time its demotion still runs
// and the bridge's counts, and a live one through finsim that stays ok.
TEST_F(HostPlant, SummaryShowsTheBridgesViewOfEachUnitId) {
  ASSERT_NO_FATAL_FAILURE(startFinsim());
  // A port that takes the datagrams and never answers. A long demotion outlasts the run however slow the machine.
  platform::UdpSocket silent;
  std::string why;
  ASSERT_TRUE(silent.bind("127.0.0.1", 0, why)) << why;
  const std::string deadVia = "udp 127.0.0.1:" + std::to_string(silent.localPort());
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\nnode 1.7 " + finsim_->endpoint() + "\nnode 1.8 " + deadVia +
                                 "\nretries 1\nretry-after 250\ndemote-after 2\ndemote-for 600000\n");
  dir_.write("items.txt", "live 1 D10\ndead 2 D10\n");
  const std::string live = "link via udp " + finsim_->endpoint() + ": ok, 0 misses in a row; 3 sent, 3 answered, ";
  // Cycles 1 and 2 time out (each sent again once); cycle 3 is refused at once as demoted.
  const std::string deadCounts = ", 2 misses in a row; 2 sent, 0 answered, 2 timed out, 2 retransmitted, 0 strays "
                                 "dropped, 0 late answers dropped, 1 demotions, 1 demoted sends; endpoint ok, 0 "
                                 "reconnects, 0 connects failed\n";

  const auto table = run({"--cycles=3", "--interval=0"});
  EXPECT_EQ(table.exitCode, 1) << table.err << table.out;
  EXPECT_NE(table.out.find("UnitID 1 (1.7.0): online, 3 request(s): 3 good, "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(live), std::string::npos) << table.out;
  const std::string dead = "UnitID 2 (1.8.0): demoted, 3 request(s): 0 good, 0 erroneous, 2 timed out, 1 not sent, 0 "
                           "skipped offline, 1 demoted; link via " + deadVia + ": demoted (";
  ASSERT_NE(table.out.find(dead), std::string::npos) << table.out;
  const double secondsLeft = numberAfter(table.out, dead);
  EXPECT_GT(secondsLeft, 300.0) << table.out;
  EXPECT_LE(secondsLeft, 600.0) << table.out;
  EXPECT_NE(table.out.find(" s left)" + deadCounts, table.out.find(dead)), std::string::npos) << table.out;

  const auto json = run({"--cycles=3", "--interval=0", "--json"});
  EXPECT_EQ(json.exitCode, 1) << json.err << json.out;
  EXPECT_NE(json.out.find("{\"unit\":1,\"address\":\"1.7.0\",\"state\":\"online\",\"requests\":3,\"good\":3,"),
            std::string::npos) << json.out;
  EXPECT_NE(json.out.find(",\"link\":{\"via\":\"udp " + finsim_->endpoint() +
                          "\",\"state\":\"ok\",\"demoted_ms_left\":0,\"misses_in_a_row\":0,\"sent\":3,\"answered\":3,"),
            std::string::npos) << json.out;
  EXPECT_NE(json.out.find("{\"unit\":2,\"address\":\"1.8.0\",\"state\":\"demoted\",\"requests\":3,"),
            std::string::npos) << json.out;
  const std::string deadLink = ",\"link\":{\"via\":\"" + deadVia + "\",\"state\":\"demoted\",\"demoted_ms_left\":";
  const double msLeft = numberAfter(json.out, deadLink);
  EXPECT_GT(msLeft, 300000.0) << json.out;
  EXPECT_LE(msLeft, 600000.0) << json.out;
  EXPECT_NE(json.out.find(",\"misses_in_a_row\":2,\"sent\":2,\"answered\":0,\"timed_out\":2,\"retransmitted\":2,"
                          "\"strays_dropped\":0,\"late_dropped\":0,\"demotions\":1,\"demoted_sends\":1,\"endpoint\":{"
                          "\"state\":\"ok\",\"reconnects\":0,\"connects_failed\":0}}}]}}\n",
                          json.out.find(deadLink)),
            std::string::npos) << json.out;
}

// A route to node 0 ("this node"), which an Ethernet unit answers from its
// own node number (finsim's own-node), reads good; a write reads back, and
// the doctor has nothing to change.
TEST_F(HostPlant, ATagOfARouteToThisNodeReadsGood) {
  ASSERT_NO_FATAL_FAILURE(startFinsim({"--fault=own-node=17"}));
  dir_.write("omron_clk_addr_tab", "0\t0.1.0\n1\t1.7.0\n2\t0.0.0\n");
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\ngateway " + finsim_->endpoint() + "\n");
  dir_.write("items.txt", "here 2 D10\n");
  const auto result = run({"--cycles=1", "--json", "--write=here=4660"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(result.out.find("{\"name\":\"here\",\"value\":4660,\"status\":\"ok\""), std::string::npos) << result.out;
  // ... and the doctor finds the unit well.
  const auto doctor = run({"--doctor"});
  EXPECT_EQ(doctor.exitCode, 0) << doctor.err << doctor.out;
  EXPECT_NE(doctor.out.find("UnitID 2 (0.0.0): answered; model FINSIM, version 1.0.0; monitor mode, running; no error "
                            "flags\n  note: it answers, and DM 0 and CIO 0 read through the driver: nothing to change.\n"),
            std::string::npos) << doctor.out;
}

// A FINS/TCP endpoint that never took a connection (nothing listens on the
// discard port) shows its state and failed connects in its UnitID's row, in
// text and JSON, as one that connected does.
TEST_F(HostPlant, SummaryRowOfANeverConnectedEndpointNamesItsStateAndFailedConnects) {
  ASSERT_NO_FATAL_FAILURE(startFinsim());
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\nnode 1.7 " + finsim_->endpoint() +
                                 "\nnode 1.8 tcp 127.0.0.1:9\n");
  dir_.write("items.txt", "live 1 D10\nunreached 2 D10\n");
  const auto table = run({"--cycles=1"});
  EXPECT_EQ(table.exitCode, 1) << table.err << table.out;
  const auto at = table.out.find("UnitID 2 (1.8.0): ");
  ASSERT_NE(at, std::string::npos) << table.out;
  const std::string row = table.out.substr(at, table.out.find('\n', at) - at);
  EXPECT_NE(row.find("; link via tcp 127.0.0.1:9: "), std::string::npos) << row;
  EXPECT_NE(row.find("; endpoint connection down, 0 reconnects, 1 connects failed"), std::string::npos) << row;

  const auto json = run({"--cycles=1", "--json"});
  const auto unit = json.out.find("{\"unit\":2,\"address\":\"1.8.0\",");
  ASSERT_NE(unit, std::string::npos) << json.out;
  const std::string object = json.out.substr(unit, json.out.find("}}", unit) + 2 - unit);
  EXPECT_NE(object.find(",\"link\":{\"via\":\"tcp 127.0.0.1:9\","), std::string::npos) << object;
  EXPECT_NE(object.find(",\"endpoint\":{\"state\":\"connection_down\",\"reconnects\":0,\"connects_failed\":1}}"),
            std::string::npos) << object;
}

// Writes go first; after the first one times out, no further request goes to that controller.
TEST_F(HostPlant, WritesToADeadControllerAreSkippedWholeAfterItsFirstFailure) {
  dir_.write("clk_lib.conf", "fault 1.8.0 drop\n");
  dir_.write("items.txt", "first 2 D1 5\nwide 2 D10 u32 70000\nread 2 D20\n");
  const auto result = run({"--json", "--verbose"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.out.find("{\"name\":\"first\",\"value\":null,\"status\":\"error\",\"error\":\"timeout: "),
            std::string::npos) << result.out;
  // Neither word of the 32-bit value went out: never half a value.
  EXPECT_NE(result.out.find("{\"name\":\"wide\",\"value\":null,\"status\":\"error\",\"error\":\"offline: UnitID 2 "),
            std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("partly written"), std::string::npos) << result.out;
  EXPECT_EQ(count(result.err, "  request "), 1u) << result.err;
}

// A bad tag's block: read with the good tag at `good`, through the words
// between them when there are any, over the embedded simulator or finsim.
struct BadTagCase {
  const char* name;
  bool finsim;
  int good;  // the word of the good tag, D32766 beside the bad one or further off
};

void PrintTo(const BadTagCase& c, std::ostream* os) { *os << c.name; }

class BadTag : public HostPlant, public ::testing::WithParamInterface<BadTagCase> {};

// D32767 u32 runs past the end of D (32768 words, in the embedded simulator and
// finsim alike): the block with the good tag is refused with 11 04, read tag by
// tag in the same cycle, and from then on D32767 u32 travels alone. No tag is
// shown bad for another's words, nor for the words read between them.
TEST_P(BadTag, DoesNotSpoilTheTagsReadBesideIt) {
  if (GetParam().finsim) {
    ASSERT_NO_FATAL_FAILURE(useFinsim());
  }
  const std::string good = std::to_string(GetParam().good);
  dir_.write("items.txt", "edge 1 D" + good + " 7\nbefore 1 D" + good + "\nbad 1 D32767 u32\n");
  const auto result = run({"--cycles=3", "--interval=0", "--verbose"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const std::string rows = hosttest::squeezed(result.out);
  EXPECT_EQ(count(rows, "before 1 D" + good + " u16 7\n"), 3u) << result.out;
  EXPECT_EQ(count(rows, "bad 1 D32767 u32 error: D32767 u32: end code 11 04 address range exceeded\n"), 3u) << result.out;
  // Cycle 1: the write, the block, then each tag alone; cycles 2 and 3: each tag alone.
  EXPECT_NE(result.out.find("  request 2: read unit 1 area dm offset " + good + ", " +
                            std::to_string(32769 - GetParam().good) +
                            " value(s): erroneous reply: end code 11 04 address range exceeded"),
            std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  request 3: read unit 1 area dm offset " + good + ", 1 value(s): ok"), std::string::npos)
      << result.out;
  EXPECT_EQ(count(result.out, "block plan (second pass):\n  block 1: unit 1 area dm offset " + good +
                                  ", 1 value(s): edge before\n  block 2: unit 1 area dm offset 32767, 2 value(s): bad "
                                  "(on its own: "),
            2u) << result.out;
  EXPECT_NE(result.out.find("summary: 3 cycle(s), 8 request(s): 4 good, 4 erroneous"), std::string::npos)
      << result.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadTag,
                         ::testing::Values(BadTagCase{"EmbeddedSimulator", false, 32766},
                                           BadTagCase{"FinsimOverTheBridge", true, 32766},
                                           BadTagCase{"ThroughTheWordsBetween", false, 32700}),
                         [](const auto& p) { return std::string(p.param.name); });

// Every reply cut short: no tag reads well alone either, so the block is not
// split again in later cycles (one request tells as much as two).
TEST_F(HostPlant, BlockWhoseTagsAllFailAloneIsReadWholeInLaterCycles) {
  dir_.write("clk_lib.conf", "fault 1.7.0 cut 5\n");
  dir_.write("items.txt", "a 1 D1\nb 1 D2\n");
  const auto result = run({"--cycles=3", "--interval=0", "--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(count(result.out, "\"error\":\"D1: reply of the wrong length: 5 bytes, expected 6\""), 1u) << result.out;
  EXPECT_EQ(count(result.out, "\"error\":\"reply of the wrong length: 5 bytes, expected 8\""), 4u) << result.out;
  EXPECT_NE(result.out.find("{\"summary\":{\"cycles\":3,\"requests\":5,"), std::string::npos) << result.out;
}

// --scan asks every entry of the address table; a silent one costs one timeout.
TEST_F(HostPlant, ScanTellsWhichControllersAnswer) {
  dir_.write("clk_lib.conf", "fault 1.8.0 drop\n");
  const auto result = run({"--scan"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  // The time waited is the link library's, at least the receive's timeout.
  EXPECT_EQ(result.out.rfind("backend: embedded simulator (" + dir_.file("clk_lib.conf") + ")\n"
                             "UnitID 0 (0.1.0): answered; model FINSIM, version 1.0.0; monitor mode, running; no error "
                             "flags\n"
                             "UnitID 1 (1.7.0): answered; model FINSIM, version 1.0.0; monitor mode, running; no error "
                             "flags\n"
                             "UnitID 2 (1.8.0): no answer: timeout: no reply from 1.8.0 (UnitID 2) via embedded simulator "
                             "after 10",
                             0),
            0u) << result.out;
  // The status read of the silent one was not sent: five requests in all.
  EXPECT_EQ(count(dir_.read("quellon.log"), "WriteMedia: sending message to "), 5u);
  const auto json = run({"--scan", "--json"});
  const auto lines = testsupport::splitLines(json.out);
  ASSERT_EQ(lines.size(), 3u) << json.out;
  EXPECT_EQ(lines[1].rfind("{\"unit\":1,\"address\":\"1.7.0\",\"answered\":true,\"model\":\"FINSIM\",\"version\":"
                           "\"1.0.0\",\"mode\":\"monitor\",\"status\":\"running\",",
                           0),
            0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("{\"unit\":2,\"address\":\"1.8.0\",\"answered\":false,\"model\":null,\"version\":null,"
                           "\"mode\":null,\"error\":\"timeout: ",
                           0),
            0u) << lines[2];
}

TEST_F(HostPlant, ScanReachesFinsimThroughTheBridge) {
  ASSERT_NO_FATAL_FAILURE(useFinsim());
  const auto result = run({"--scan"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(result.out.find("UnitID 2 (1.8.0): answered; model FINSIM, version 1.0.0; monitor mode, running; no error "
                            "flags\n"),
            std::string::npos) << result.out;
}

// 1.8 answers to a fixed port of this PC, as many Ethernet units do: with
// local-port naming that port the bridge sends from it, and clkhost writes
// and reads the unit's memory.
TEST_F(HostPlant, AUnitAnsweringToAFixedPortIsPolledThroughLocalPort) {
  const std::uint16_t port = testsupport::freeUdpPort();
  ASSERT_NE(port, 0);
  ASSERT_NO_FATAL_FAILURE(startFinsim({"--fault=other-port=" + std::to_string(port) + "@1.8"}));
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\nlocal-port " + std::to_string(port) + "\ngateway " +
                                 finsim_->endpoint() + "\n");
  dir_.write("items.txt", "w 2 dm 5 77\nr 2 dm 5\n");
  const auto result = run({"--cycles=2", "--interval=0"});
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(result.out.find("backend: FINS/UDP bridge to " + finsim_->endpoint() + " from UDP port " +
                            std::to_string(port) + " ("),
            std::string::npos) << result.out;
  EXPECT_NE(hosttest::squeezed(result.out).find("r 2 dm 5 u16 77\n"), std::string::npos) << result.out;
}

// The status byte is named bit by bit, in the scan line and in JSON.
TEST_F(HostPlant, ScanNamesTheBitsOfTheStatusByte) {
  ASSERT_NO_FATAL_FAILURE(useFinsim({"--mode=run", "--status=0x05", "--status=0x80@1.8", "--mode=program@1.8"}));
  const auto text = run({"--scan"});
  EXPECT_EQ(text.exitCode, 0) << text.err << text.out;
  EXPECT_NE(text.out.find("UnitID 1 (1.7.0): answered; model FINSIM, version 1.0.0; run mode, running, battery present; "
                          "no error flags\n"),
            std::string::npos) << text.out;
  EXPECT_NE(text.out.find("UnitID 2 (1.8.0): answered; model FINSIM, version 1.0.0; program mode, stopped, CPU on "
                          "standby; no error flags\n"),
            std::string::npos) << text.out;
  const auto json = run({"--scan", "--json"});
  EXPECT_NE(json.out.find("\"mode\":\"run\",\"status\":\"running\",\"status_byte\":5,\"status_bits\":[\"running\","
                          "\"battery_present\"],"),
            std::string::npos) << json.out;
}

TEST_F(HostPlant, ScanTakesNoItemsFile) {
  const auto result = run({"--scan", "items.txt"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--scan asks the address table's entries and polls no tag"), std::string::npos)
      << result.err;
}

struct DoctorCase {
  const char* name;
  const char* conf;       // how UnitID 2 (1.8.0) is ill; UnitID 1 is well
  bool finsim;            // UnitID 1 served by finsim over the bridge
  const char* finding;    // what the doctor says of UnitID 2
};

void PrintTo(const DoctorCase& c, std::ostream* os) { *os << c.name; }

class DoctorEndToEnd : public HostPlant, public ::testing::WithParamInterface<DoctorCase> {};

TEST_P(DoctorEndToEnd, SaysWhatIsWrongWithEachEntry) {
  const DoctorCase& c = GetParam();
  std::string conf = c.conf;
  if (c.finsim) {
    ASSERT_NO_FATAL_FAILURE(startFinsim());
    conf = "backend bridge\nlocal 0.9\nnode 0.1 " + finsim_->endpoint() + "\nnode 1.7 " + finsim_->endpoint() +
           "\n" + conf;
  }
  dir_.write("clk_lib.conf", conf);
  const auto result = run({"--doctor"});
  EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
  EXPECT_NE(result.out.find("UnitID 1 (1.7.0): answered; model FINSIM, version 1.0.0; monitor mode, running; no error "
                            "flags\n  note: it answers, and DM 0 and CIO 0 read through the driver: nothing to change.\n"),
            std::string::npos) << result.out;
  const auto at = result.out.find("UnitID 2 (1.8.0): ");
  ASSERT_NE(at, std::string::npos) << result.out;
  EXPECT_NE(result.out.find(c.finding, at), std::string::npos) << result.out;
  const auto json = run({"--doctor", "--json"});
  EXPECT_NE(json.out.find("{\"unit\":2,\"address\":\"1.8.0\","), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"findings\":[{\"severity\":\"problem\",\"text\":"), std::string::npos) << json.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorEndToEnd,
    ::testing::Values(
        DoctorCase{"NoAnswer", "fault 1.8.0 drop\n", false,
                   " ms\n  problem: no answer via embedded simulator: nothing came back, neither an answer nor a "
                   "refusal; work through the checklist below (an entry that does not answer).\n"},
        DoctorCase{"DestinationNotInNetwork", "fault 1.8.0 end-code 0201\n", false,
                   "  problem: end code 02 01 destination node not in network: 1.8.0 cannot be reached. Check the "
                   "routing tables"},
        DoctorCase{"LocalNodeNotInNetwork", "fault 1.8.0 end-code 0101\n", false,
                   "  problem: end code 01 01 local node not in network: "},
        DoctorCase{"AreaCodeRefused", "fault 1.8.0 end-code 1101\n", false,
                   "answered; model unknown: erroneous reply: end code 11 01 area classification missing; mode unknown: "
                   "erroneous reply: end code 11 01 area classification missing\n  problem: end code 11 01 area "
                   "classification missing: the controller does not take the area code it was sent."},
        DoctorCase{"ClosedTcpPort", "node 1.8 tcp 127.0.0.1:9\n", true,
                   "  problem: the FINS/TCP connection was refused via tcp 127.0.0.1:9: nothing listens at the address "
                   "and port of its route"}),
    [](const auto& p) { return std::string(p.param.name); });

// FINS/TCP error 0x21: another client holds the node the bridge asks for.
TEST_F(HostPlant, DoctorNamesANodeAddressInUse) {
  ASSERT_NO_FATAL_FAILURE(startFinsim());
  const std::string conf = "backend bridge\nlocal 0.9\ngateway tcp " + finsim_->endpoint() + "\ntcp-node 5\n";
  testsupport::TempDir other;
  hosttest::copyStageFolder(other.path());
  other.write("clk_lib.conf", conf);
  other.write("items.txt", "a 1 D1\n");
  hosttest::RunningHost holder(other.file("clkhost"), {"--cycles=0", "--interval=100"}, other.path());
  ASSERT_TRUE(holder.waitForOutput("cycle 1 at", 10000)) << other.read("run.out") << other.read("run.err");
  dir_.write("clk_lib.conf", conf);
  const auto result = run({"--doctor"});
  EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
  EXPECT_NE(result.out.find("UnitID 1 (1.7.0): no answer: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  problem: node address in use: the FINS/TCP server via tcp " + finsim_->endpoint() +
                            " says the node the bridge asks for is connected already (FINS/TCP error 0x21)"),
            std::string::npos) << result.out;
  EXPECT_EQ(holder.stop(SIGTERM, 10000), 143);
}

}  // namespace
