// finsim's text inputs: memory files, scripts, and the verbose trace line.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/exchange_trace.h"
#include "sim/fins_server.h"
#include "sim/memory_file.h"
#include "sim/value_script.h"
#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;

using Bytes = std::vector<std::uint8_t>;

std::uint16_t peek(const sim::FinsServer& server, sim::NodeAddress node, std::uint8_t code, std::uint32_t address) {
  std::uint16_t value = 0xDEAD;
  const sim::SimulatedController* c = server.findController(node);
  if (c == nullptr || !c->peek(code, address, value)) ADD_FAILURE() << "nothing at " << int{code} << " " << address;
  return value;
}

bool load(sim::FinsServer& server, const std::string& text, std::string& error) {
  std::istringstream in(text);
  return sim::loadMemoryFile(in, "mem.txt", server, error);
}

TEST(MemoryFile, LoadsRunsByMemoryNameAndByAreaCode) {
  sim::FinsServer server;
  std::string error;
  ASSERT_TRUE(load(server,
                   "# setpoints\n"
                   "1.7 D 100 1500 0x05DD   # two words\n"
                   "\n"
                   "1.7 0x90 0xE005 9\n"
                   "0.3 TF 2 1\n",
                   error))
      << error;
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 100), 1500);
  EXPECT_EQ(peek(server, {1, 7}, 0x82, 101), 0x05DD);
  EXPECT_EQ(peek(server, {1, 7}, 0xA0, 5), 9) << "the driver's EM address, bank word 5";
  EXPECT_EQ(peek(server, {0, 3}, 0x09, 2), 1);
}

struct BadLine {
  const char* name;
  const char* text;
  const char* error;
};

class MemoryFileErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(MemoryFileErrors, NameTheLineAndTheReason) {
  sim::FinsServer server(sim::FinsServerOptions{1, {}, sim::localClock});
  std::string error;
  EXPECT_FALSE(load(server, std::string("1.7 D 0 1\n") + GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryFileErrors,
    ::testing::Values(BadLine{"TooFewFields", "1.7 D 5\n", "mem.txt:2: expected NODE AREA ADDRESS VALUE..."},
                      BadLine{"BadNode", "7 D 5 1\n", "mem.txt:2: node '7' is not network.node"},
                      BadLine{"NodeOutOfRange", "1.256 D 5 1\n", "mem.txt:2: node '1.256' is not network.node"},
                      BadLine{"BeyondTheCap", "1.8 D 5 1\n", "mem.txt:2: more nodes than --max-controllers allows (1)"},
                      BadLine{"UnknownArea", "1.7 Q 5 1\n", "mem.txt:2: unknown area 'Q'"},
                      BadLine{"RunPastTheEnd", "1.7 W 511 1 2\n", "mem.txt:2: W holds 512 values"},
                      BadLine{"CodePastTheEnd", "1.7 0xB1 512 1\n", "mem.txt:2: 11 03 address range error"},
                      BadLine{"BitAreaCode", "1.7 0x30 5 1\n",
                              "mem.txt:2: area code holds bits or 32-bit values; name the memory instead"},
                      BadLine{"ValueTooBig", "1.7 D 5 65536\n", "mem.txt:2: value '65536' is not a number from 0 to 65535"},
                      BadLine{"ByteTooBig", "1.7 CF 5 256\n", "mem.txt:2: value '256' is not a number from 0 to 255"},
                      BadLine{"NotANumber", "1.7 D 5 12a\n", "mem.txt:2: value '12a' is not a number from 0 to 65535"},
                      BadLine{"AddressNotANumber", "1.7 D x 1\n", "mem.txt:2: address 'x' is no number"},
                      BadLine{"LastLineCut", "1.7 D 5 15",
                              "mem.txt:2: the last line has no line end, so the file may be cut short (a whole file "
                              "ends with one)"},
                      BadLine{"LastCommentCut", "# the en",
                              "mem.txt:2: the last line has no line end, so the file may be cut short (a whole file "
                              "ends with one)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MemoryFile, AnEmptyFileLoadsAndChangesNothing) {
  sim::FinsServer server;
  std::string error;
  EXPECT_TRUE(load(server, "", error)) << error;
  EXPECT_EQ(server.controllerCount(), 0u);
}

TEST(MemoryFile, SavedMemoryLoadsBackTheSame) {
  sim::FinsServer server;
  sim::SimulatedController* a = server.controllerAt({1, 7});
  for (std::uint32_t k = 0; k < 20; ++k) a->poke(0x82, 250 + k, static_cast<std::uint16_t>(k + 1));  // crosses a page
  a->poke(0x30, 16 * 100 + 3, 1);
  a->poke(0x01, 0x0802, 45);
  server.controllerAt({0, 2});  // an untouched controller saves nothing
  std::ostringstream saved;
  sim::saveMemoryFile(server, saved);
  EXPECT_EQ(saved.str(),
            "# finsim memory: NODE AREA ADDRESS VALUE...\n"
            "1.7 CIO 100 8\n"
            "1.7 D 250 1 2 3 4 5 6\n"
            "1.7 D 256 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n"
            "1.7 CF 2 45\n");
  sim::FinsServer copy;
  std::string error;
  ASSERT_TRUE(load(copy, saved.str(), error)) << error;
  std::ostringstream again;
  sim::saveMemoryFile(copy, again);
  EXPECT_EQ(again.str(), saved.str());
}

TEST(MemoryFile, LongRunsAreSplitInto16ValuesALine) {
  sim::FinsServer server;
  for (std::uint32_t k = 0; k < 40; ++k) server.controllerAt({1, 1})->poke(0xB1, k, 1);
  std::ostringstream saved;
  sim::saveMemoryFile(server, saved);
  EXPECT_EQ(saved.str(),
            "# finsim memory: NODE AREA ADDRESS VALUE...\n"
            "1.1 W 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"
            "1.1 W 16 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n"
            "1.1 W 32 1 1 1 1 1 1 1 1\n");
}

bool loadScript(sim::ValueScript& script, sim::FinsServer& server, const std::string& text, std::string& error) {
  std::istringstream in(text);
  return script.load(in, "s.txt", server, error);
}

TEST(ValueScript, ValuesFollowTheClock) {
  sim::FinsServer server;
  sim::ValueScript script;
  std::string error;
  ASSERT_TRUE(loadScript(script, server,
                         "1.7 D 10 ramp 100 200 1000\n"
                         "1.7 D 11 ramp 200 100 1000   # downwards\n"
                         "1.7 CIO 5.3 toggle 500\n"
                         "1.7 D 12 count 7 100\n"
                         "1.7 TF 4 toggle 250\n",
                         error))
      << error;
  server.controllerAt({1, 7})->poke(0xB0, 5, 0x0101);
  struct Expect {
    std::uint64_t ms;
    std::uint16_t ramp, down, cio, count, flag;
  };
  for (const Expect& e : {Expect{0, 100, 200, 0x0101, 0, 0}, Expect{499, 149, 151, 0x0101, 28, 1},
                          Expect{500, 150, 150, 0x0109, 35, 0}, Expect{999, 199, 101, 0x0109, 63, 1},
                          Expect{1000, 100, 200, 0x0101, 70, 0}}) {
    script.apply(server, e.ms);
    EXPECT_EQ(peek(server, {1, 7}, 0x82, 10), e.ramp) << e.ms;
    EXPECT_EQ(peek(server, {1, 7}, 0x82, 11), e.down) << e.ms;
    EXPECT_EQ(peek(server, {1, 7}, 0xB0, 5), e.cio) << e.ms;
    EXPECT_EQ(peek(server, {1, 7}, 0x82, 12), e.count) << e.ms;
    EXPECT_EQ(peek(server, {1, 7}, 0x09, 4), e.flag) << e.ms;
  }
}

TEST(ValueScript, CountWrapsLikeTheMemory) {
  sim::ScriptedValue v;
  v.kind = sim::ScriptedValue::Kind::count;
  v.low = 1000;
  v.periodMs = 1;
  EXPECT_EQ(v.valueAt(66), 66000 - 65536);
}

class ValueScriptErrors : public ::testing::TestWithParam<BadLine> {};

TEST_P(ValueScriptErrors, NameTheLineAndTheReason) {
  sim::FinsServer server(sim::FinsServerOptions{1, {}, sim::localClock});
  sim::ValueScript script;
  std::string error;
  EXPECT_FALSE(loadScript(script, server, std::string("1.7 D 0 toggle 10\n") + GetParam().text, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueScriptErrors,
    ::testing::Values(
        BadLine{"UnknownKind", "1.7 D 5 sine 10\n",
                "s.txt:2: expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values 0 to 65535"},
        BadLine{"RampWithoutPeriod", "1.7 D 5 ramp 1 2\n",
                "s.txt:2: expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values 0 to 65535"},
        BadLine{"ByteRampTooHigh", "1.7 CF 5 ramp 0 300 10\n",
                "s.txt:2: expected 'ramp LOW HIGH PERIOD', 'toggle PERIOD' or 'count STEP PERIOD', values 0 to 255"},
        BadLine{"ZeroPeriod", "1.7 D 5 toggle 0\n", "s.txt:2: period '0' is not 1 to 86400000 ms"},
        BadLine{"BitThatRamps", "1.7 D 5.2 ramp 0 1 10\n", "s.txt:2: a bit (.0 to .15) of a 16-bit value can only toggle"},
        BadLine{"Bit16", "1.7 D 5.16 toggle 10\n", "s.txt:2: a bit (.0 to .15) of a 16-bit value can only toggle"},
        BadLine{"BitOfAByte", "1.7 TF 5.1 toggle 10\n", "s.txt:2: a bit (.0 to .15) of a 16-bit value can only toggle"},
        BadLine{"NoNode", "D 5 toggle 10\n", "s.txt:2: expected NODE AREA ADDRESS[.BIT] KIND ..., NODE as network.node"},
        BadLine{"BeyondTheCap", "1.8 D 5 toggle 10\n", "s.txt:2: more nodes than --max-controllers allows (1)"},
        BadLine{"OutsideTheArea", "1.7 H 512 toggle 10\n", "s.txt:2: H holds 512 values"}),
    [](const auto& p) { return std::string(p.param.name); });

Bytes datagram(std::uint8_t icf, const Bytes& text) {
  Bytes d{icf, 0, 2, 1, 7, 0, 0, 9, 0, 12};
  for (std::uint8_t b : text) d.push_back(b);
  return d;
}

struct TraceCase {
  const char* name;
  Bytes datagram;
  std::optional<Bytes> response;
  const char* line;
};

class ExchangeTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(ExchangeTrace, NamesSourceDestinationCommandAreaAddressCountAndEndCode) {
  EXPECT_EQ(sim::describeExchange(GetParam().datagram, GetParam().response), GetParam().line);
}

const Bytes answered{0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 12, 1, 1, 0x11, 0x04};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeTrace,
    ::testing::Values(
        TraceCase{"Read", datagram(0x80, {1, 1, 0x82, 0, 100, 0, 0, 2}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 01 memory area read, area 0x82 (D) address 0x0064.00 count 2: "
                  "11 04 address range exceeded"},
        TraceCase{"TimersAndCounters", datagram(0x80, {1, 2, 0x09, 0x80, 1, 0, 0, 1, 1}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 02 memory area write, area 0x09 (TF/CF) address 0x8001.00 count 1: "
                  "11 04 address range exceeded"},
        TraceCase{"Transfer", datagram(0x80, {1, 5, 0x82, 0, 1, 0, 0xB1, 0, 2, 0, 0, 3}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 05 memory area transfer, from area 0x82 (D) address 0x0001.00 to area "
                  "0xB1 (W) address 0x0002.00 count 3: 11 04 address range exceeded"},
        TraceCase{"MultipleRead", datagram(0x80, {1, 4, 0x30, 0, 1, 3, 0x42, 0, 0, 0}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 04 multiple memory area read, area 0x30 (CIO) address 0x0001.03; area "
                  "0x42 (no such area) address 0x0000.00: 11 04 address range exceeded"},
        TraceCase{"CutShort", datagram(0x80, {1, 1, 0x82, 0}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 01 01 memory area read, parameters cut short: 11 04 address range exceeded"},
        TraceCase{"Unknown", datagram(0x80, {9, 9}), answered,
                  "0.9.0 -> 1.7.0 sid 12: 09 09 unknown command: 11 04 address range exceeded"},
        TraceCase{"Silent", datagram(0x81, {7, 1}), std::nullopt,
                  "0.9.0 -> 1.7.0 sid 12: 07 01 clock read: carried out, no response asked for"},
        TraceCase{"Short", Bytes{0x80, 0}, std::nullopt,
                  "dropped a datagram of 2 bytes: shorter than a FINS header and command code"},
        TraceCase{"Response", datagram(0xC0, {1, 1, 0, 0}), std::nullopt,
                  "dropped a datagram of 14 bytes: a response, not a request"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
