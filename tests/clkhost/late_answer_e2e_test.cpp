// clkhost, run from a copy of the stage folder, when answers come late: a
// value shown good is always the answer to its own request, never to the one
// before it. Also what the stand-in link library says about its clk_lib.conf.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/clkhost/stage_copy.h"
#include "tests/support/fins_responder.h"
#include "tests/support/fins_tcp_responder.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

using StagedHost = hosttest::StageCopy;

// One line of clkhost --json: a tag's value in one cycle.
struct Shown {
  std::string name;
  bool good = false;
  long value = 0;
};

std::vector<Shown> shownValues(const std::string& out) {
  static const std::regex name("\"name\":\"([^\"]*)\""), value("\"value\":(-?[0-9]+)"), ok("\"status\":\"ok\"");
  std::vector<Shown> shown;
  for (const std::string& line : testsupport::splitLines(out)) {
    std::smatch n, v;
    if (!std::regex_search(line, n, name)) continue;
    Shown s{n[1], std::regex_search(line, ok), 0};
    if (std::regex_search(line, v, value)) s.value = std::stol(v[1]);
    shown.push_back(s);
  }
  return shown;
}

struct TagAddress {
  std::uint8_t node;
  std::uint8_t area;
  std::uint16_t address;
};

// Checks each value clkhost showed against the request it was read by: the
// cycle-th request to its tag's address, numbered as the responder counts. A
// good value must hold that request's own answer (valueBase + its number); the
// erroneous ones must be among `mayFail`. How many were erroneous.
int checkEveryGoodValueIsItsOwn(const std::vector<testsupport::FinsResponder::Request>& requests,
                                const std::vector<Shown>& shown, const std::map<std::string, TagAddress>& tags,
                                long valueBase, const std::set<int>& mayFail, const std::string& out) {
  std::map<std::string, int> cycleOf;
  int erroneous = 0;
  for (const Shown& s : shown) {
    const int cycle = ++cycleOf[s.name];
    int request = 0;
    for (int k = 0, seen = 0; k < static_cast<int>(requests.size()) && request == 0; ++k) {
      const auto& r = requests[static_cast<std::size_t>(k)];
      const TagAddress& t = tags.at(s.name);
      if (r.da1 == t.node && r.area == t.area && r.address == t.address && ++seen == cycle) request = k + 1;
    }
    EXPECT_NE(request, 0) << s.name << " in cycle " << cycle << " was never requested";
    if (!s.good) {
      ++erroneous;
      EXPECT_EQ(mayFail.count(request), 1u) << s.name << " in cycle " << cycle << " (request " << request
                                            << ") is flagged although answered in time";
      continue;
    }
    EXPECT_EQ(s.value, valueBase + request) << s.name << " in cycle " << cycle << " shows the answer to request "
                                            << s.value - valueBase << ", not to its own (" << request << ")\n"
                                            << out;
  }
  return erroneous;
}

const std::map<std::string, TagAddress> twoTags{{"a", {1, 0x82, 5}}, {"b", {7, 0x82, 9}}};

// Two tags on two controllers, polled in several cycles through the bridge; the
// responder takes 100 ms for each answer, but answers the third request 1.5 s
// late, past the 1 s ReadMedia waits, while later requests are waiting.
TEST_F(StagedHost, LateAnswerThroughTheBridgeNeverShowsAsALaterCyclesValue) {
  testsupport::FinsResponder responder({.answerAfterMs = 100, .delayMs = {{3, 1500}}});
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\ngateway 127.0.0.1:" + std::to_string(responder.port()) + "\n");
  dir_.write("items.txt", "a 0 dm 5\nb 1 dm 9\n");
  const int cycles = 8;
  const auto result = run({"items.txt", "--cycles", std::to_string(cycles), "--interval", "0", "--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
  const auto shown = shownValues(result.out);
  ASSERT_EQ(shown.size(), twoTags.size() * cycles) << result.out;
  EXPECT_EQ(checkEveryGoodValueIsItsOwn(responder.requests(), shown, twoTags, 1000, {3}, result.out), 1);
}

// On a fast poll a SID comes round again within seconds. The responder answers
// the third request just after its 1 s timeout and the tenth 4 s late, and
// holds each late answer back (2 s at most) until a later request to the same
// controller comes over the same socket or connection with the same SID: it
// then arrives just before that request's own answer. No value shown good is
// any but its own request's answer, over UDP or TCP.
class SidComesRoundThroughClkhost : public StagedHost, public ::testing::WithParamInterface<const char*> {};

TEST_P(SidComesRoundThroughClkhost, NoValueShownGoodIsAnotherRequestsAnswer) {
  const bool tcp = std::string(GetParam()) == "tcp";
  const std::map<int, int> late{{3, 1050}, {10, 4000}};
  const std::set<int> held{3, 10};
  constexpr int answerAfterMs = 5, holdAtMostMs = 2000;  // the SIDs come round every 1.3 s or more
  testsupport::FinsResponder udp({.answerAfterMs = answerAfterMs, .delayMs = late,
                                  .heldForSid = tcp ? std::set<int>{} : held, .holdAtMostMs = holdAtMostMs});
  testsupport::FinsTcpResponder server({.delayMs = late, .answerAfterMs = answerAfterMs,
                                        .heldForSid = tcp ? held : std::set<int>{}, .holdAtMostMs = holdAtMostMs});
  const std::uint16_t port = tcp ? server.port() : udp.port();
  dir_.write("clk_lib.conf", std::string("backend bridge\nlocal 0.9\ngateway ") + (tcp ? "tcp " : "") +
                                 "127.0.0.1:" + std::to_string(port) + "\n");
  dir_.write("items.txt", "a 0 dm 5\nb 1 dm 9\n");
  const int cycles = 600;  // 8 s or more: both late answers arrive while clkhost polls
  const auto result = run({"items.txt", "--cycles", std::to_string(cycles), "--interval", "0", "--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const auto shown = shownValues(result.out);
  ASSERT_EQ(shown.size(), twoTags.size() * cycles) << result.err;
  const auto requests = tcp ? server.seen().requests : udp.requests();
  const long valueBase = tcp ? 2000 : 1000;
  EXPECT_EQ(checkEveryGoodValueIsItsOwn(requests, shown, twoTags, valueBase, held, ""), 2);
}

INSTANTIATE_TEST_SUITE_P(Transports, SidComesRoundThroughClkhost, ::testing::Values("udp", "tcp"),
                         [](const auto& p) { return std::string(p.param); });

// The embedded simulator answering every request of one controller 1.5 s late:
// all its values are flagged in every cycle; the other controller's are good.
TEST_F(StagedHost, SimulatedDelayBeyondTheTimeoutFlagsEveryCycleAndShiftsNothing) {
  dir_.write("clk_lib.conf", "fault 1.7.0 delay 1500\n");
  dir_.write("items.txt", "w 1 dm 5 77\nr5 1 dm 5\nr500 1 dm 500\nlocal_w 0 dm 7 33\nlocal 0 dm 7\n");
  const int cycles = 3;
  const auto result = run({"items.txt", "--cycles", std::to_string(cycles), "--interval", "0", "--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
  const auto shown = shownValues(result.out);
  ASSERT_EQ(shown.size(), 5u * cycles) << result.out;
  for (const Shown& s : shown) {
    if (s.name == "local" || s.name == "local_w") {
      EXPECT_TRUE(s.good) << s.name << "\n" << result.out;
      EXPECT_EQ(s.value, 33) << s.name;
    } else {
      EXPECT_FALSE(s.good) << s.name << " shows " << s.value << " from a late answer\n" << result.out;
    }
  }
}

struct RefusedConfiguration {
  const char* name;
  const char* content;  // nullptr: a folder named clk_lib.conf
  const char* said;     // on standard error
};

void PrintTo(const RefusedConfiguration& c, std::ostream* os) { *os << c.name; }

class RefusedConfigurations : public StagedHost, public ::testing::WithParamInterface<RefusedConfiguration> {};

// clk_lib.conf is there but unusable: the host does not start, and says why;
// it never polls the embedded simulator in its place.
TEST_P(RefusedConfigurations, StopTheStartWithASentence) {
  const RefusedConfiguration& c = GetParam();
  if (c.content == nullptr) fs::create_directory(dir_.path() / "clk_lib.conf");
  else dir_.write("clk_lib.conf", c.content);
  const auto result = run({});
  EXPECT_EQ(result.exitCode, 2) << result.out;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(std::string("clk_lib: ") + dir_.file("clk_lib.conf") + c.said), std::string::npos)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConfigurations,
    ::testing::Values(
        RefusedConfiguration{"Folder", nullptr, " is a folder, not a settings file; the link library does not open"},
        RefusedConfiguration{"FaultWithTheBridge", "backend bridge\ngateway 127.0.0.1\nfault 1.7.0 drop\n",
                             ":3: 'fault' is for the embedded simulator only"},
        RefusedConfiguration{"AreaWithTheBridge", "backend bridge\ngateway 127.0.0.1\narea 0x82 10\n",
                             ":3: 'area' is for the embedded simulator only"},
        RefusedConfiguration{"BridgeWithoutARoute", "backend bridge\n", ":1: 'backend bridge' needs a route"},
        RefusedConfiguration{"GatewayWithoutTheBridge", "gateway 127.0.0.1\n", ":1: 'gateway' is a bridge setting"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(StagedHost, ConfigurationInTheCurrentFolderOnlyIsNamedWithTheOneThatIsRead) {
  testsupport::TempDir elsewhere;
  elsewhere.write("clk_lib.conf", "backend bridge\ngateway 127.0.0.1:9\n");
  elsewhere.write("items.txt", "a 0 dm 5\n");
  const auto result = run({}, elsewhere.path());
  EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
  EXPECT_NE(result.err.find("clk_lib: warning: " + elsewhere.file("clk_lib.conf")), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(dir_.file("clk_lib.conf")), std::string::npos) << result.err;
}

}  // namespace
