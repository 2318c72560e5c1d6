// clkhost stopped by a signal while requests wait for answers: the request in
// flight and a value of several words already begun are finished, the rest of
// the cycle is skipped, the session closed in order and the summary printed.
// A second signal ends it where it stands.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/udp_socket.h"
#include "tests/clkhost/stage_copy.h"
#include "tests/support/test_support.h"

namespace {

using hosttest::RunningHost;
using Clock = std::chrono::steady_clock;

// ReadMedia waits at most this long for a reply.
constexpr int receiveTimeoutMs = 1000;
// Long enough for any stop: the old way, finishing every block, took one timeout a block.
constexpr int exitWaitMs = 60000;

class HostStop : public hosttest::StageCopy {
 protected:
  std::unique_ptr<RunningHost> start(const std::vector<std::string>& args) {
    return std::make_unique<RunningHost>(dir_.file("clkhost"), args, dir_.path());
  }

  // Both logs end with their closed: line, after the session was closed in order.
  void expectClosedInOrder() const {
    const std::string media = dir_.read("quellon.log"), driver = dir_.read("tarvik_clk.log");
    ASSERT_FALSE(testsupport::splitLines(media).empty());
    ASSERT_FALSE(testsupport::splitLines(driver).empty());
    EXPECT_EQ(testsupport::splitLines(media).back().rfind("closed: ", 0), 0u) << media;
    EXPECT_EQ(testsupport::splitLines(driver).back().rfind("closed: ", 0), 0u) << driver;
    const auto stopMedia = media.rfind("StopMedia"), closeMedia = media.rfind("CloseMedia");
    EXPECT_NE(stopMedia, std::string::npos) << media;
    EXPECT_NE(closeMedia, std::string::npos) << media;
    EXPECT_LT(stopMedia, closeMedia) << media;
    EXPECT_NE(driver.rfind("Close_yyy"), std::string::npos) << driver;
  }
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Tags in blocks of their own on a controller that never answers.
std::string unansweredBlocks(int n) {
  std::string items;
  for (int k = 0; k < n; ++k) items += "t" + std::to_string(k) + " 1 dm " + std::to_string(k * 300) + "\n";
  return items;
}

struct StopCase {
  const char* name;
  int signal;
  int exitCode;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public HostStop, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSignal, SkipsTheRestOfTheCycleAndStopsWithinOneRequest) {
  const int blocks = 30;
  dir_.write("clk_lib.conf", "fault 1.7.0 drop\n");
  dir_.write("items.txt", unansweredBlocks(blocks));
  auto host = start({});
  ASSERT_TRUE(host->waitForFile("quellon.log", "WriteMedia: message", 20000)) << "the first request went out";
  const auto signalled = Clock::now();
  EXPECT_EQ(host->stop(GetParam().signal, exitWaitMs), GetParam().exitCode) << dir_.read("run.err");
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
  // The request in flight ends within its timeout; a generous ceiling, far below one timeout a block.
  EXPECT_LT(tookMs, 3 * receiveTimeoutMs);

  const std::string out = dir_.read("run.out");
  EXPECT_NE(out.find("summary: 1 cycle(s), "), std::string::npos) << out;
  EXPECT_NE(hosttest::squeezed(out).find("t" + std::to_string(blocks - 1) + " 1 dm 8700 u16 error: skipped: clkhost was stopping\n"),
            std::string::npos) << out;
  EXPECT_LE(count(dir_.read("quellon.log"), "WriteMedia: message"), 2u) << "requests after the stop were sent";
  expectClosedInOrder();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopCase{"Interrupt", SIGINT, 130}, StopCase{"Terminate", SIGTERM, 143},
                                           // a closed terminal or ssh session
                                           StopCase{"HangUp", SIGHUP, 129}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostStop, HangUpDuringAWriteOfTwoWordsWritesBothThenStops) {
  // Each answer of controller 1.7.0 comes 300 ms late; 0.1.0 never answers.
  dir_.write("clk_lib.conf", "fault 1.7.0 delay 300\nfault 0.1.0 drop\n");
  dir_.write("items.txt", "big 1 D220 u32 305419896\nr1 0 D1\nr2 0 D500\n");
  auto host = start({});
  ASSERT_TRUE(host->waitForFile("quellon.log", "WriteMedia: message", 20000));
  EXPECT_EQ(host->stop(SIGHUP, exitWaitMs), 129) << dir_.read("run.err");

  const std::string out = dir_.read("run.out"), media = dir_.read("quellon.log");
  EXPECT_NE(hosttest::squeezed(out).find("big 1 D220 u32 written 305419896\n"), std::string::npos) << out;
  EXPECT_NE(hosttest::squeezed(out).find("r2 0 D500 u16 error: skipped: clkhost was stopping\n"), std::string::npos) << out;
  EXPECT_NE(media.find("WriteMedia: message \"01 02 82 00 dc 00 00 01 56 78\" sent ok"), std::string::npos) << media;
  EXPECT_NE(media.find("WriteMedia: message \"01 02 82 00 dd 00 00 01 12 34\" sent ok"), std::string::npos) << media;
  EXPECT_EQ(count(media, "WriteMedia: message \"01 02"), 2u) << media;
  expectClosedInOrder();
}

// A second signal ends clkhost in the middle of the wait for an answer: a
// controller that never answers holds every request for the whole timeout.
class SecondSignal : public HostStop, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SecondSignal, EndsTheProcessWithoutWaitingForTheAnswer) {
  platform::UdpSocket silent;  // bound, so nothing reports the port unreachable; never read
  std::string why;
  ASSERT_TRUE(silent.bind("127.0.0.1", 0, why)) << why;
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\ngateway 127.0.0.1:" + std::to_string(silent.localPort()) + "\n");
  dir_.write("items.txt", unansweredBlocks(30));
  auto host = start({});
  ASSERT_TRUE(host->waitForFile("quellon.log", "WriteMedia: message", 20000)) << "the first request went out";
  const auto signalled = Clock::now();
  // Sent again until it ends: two of a signal sent before the first was taken arrive as one.
  int exitCode = -1;
  for (int k = 0; k < 200 && exitCode == -1; ++k) {
    host->signal(GetParam().signal);
    exitCode = host->waitForExit(20);
  }
  EXPECT_EQ(exitCode, GetParam().exitCode) << dir_.read("run.err");
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
  EXPECT_LT(tookMs, receiveTimeoutMs) << "the wait in progress ran on";

  // Ended where it stood: a stop in order would have closed the session and printed the summary.
  EXPECT_EQ(dir_.read("run.out").find("summary:"), std::string::npos) << dir_.read("run.out");
  const auto media = testsupport::splitLines(dir_.read("quellon.log"));
  ASSERT_FALSE(media.empty());
  EXPECT_NE(media.back().rfind("closed: ", 0), 0u) << dir_.read("quellon.log");
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignal,
                         ::testing::Values(StopCase{"Interrupt", SIGINT, 130}, StopCase{"Terminate", SIGTERM, 143},
                                           StopCase{"HangUp", SIGHUP, 129}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
