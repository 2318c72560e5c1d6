// A host polls the same block again and again: once the first requests have
// taken their room, a request through the embedded simulator (ClkSendMessage
// and the ClkReceiveMessage calls it takes) allocates nothing. The program
// replaces the global allocation functions, so every allocation of the link
// library and the simulated controller is counted.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clk/api/clk_api.h"
#include "tests/clk/link_sessions.h"
#include "tests/driver/counting_allocator.h"
#include "tests/support/param_print.h"

namespace {

using drivertest::allocationCount;
using Bytes = std::vector<std::uint8_t>;

struct SteadyCase {
  const char* name;
  const char* config;
  Bytes request;
  std::int32_t replyLength;  // of the answer, the last message of a request
  int messages;              // the receives a request takes
};

using testsupport::PrintTo;

class SteadyRequest : public clktest::LinkSessions, public ::testing::WithParamInterface<SteadyCase> {
 protected:
  void SetUp() override { useSettableClock(); }

  // One request as a host makes it; false when a call did not do what it should.
  static bool request(std::int32_t handle, const SteadyCase& c, Bytes& buffer) {
    const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
    if (ClkSendMessage(handle, &to, c.request.data(), static_cast<std::int32_t>(c.request.size())) != 0) return false;
    std::int32_t got = -1;
    for (int k = 0; k < c.messages; ++k) {
      ClkMessageHeader from{};
      got = ClkReceiveMessage(handle, &from, buffer.data(), static_cast<std::int32_t>(buffer.size()), 200);
      if (got < 0) return false;
    }
    return got == c.replyLength;
  }
};

TEST_P(SteadyRequest, AfterTheFirstRequestsARequestAllocatesNothing) {
  const SteadyCase& c = GetParam();
  const std::int32_t handle = open(c.config);
  ASSERT_GT(handle, 0);
  Bytes buffer(2048);
  for (int warm = 0; warm < 3; ++warm) ASSERT_TRUE(request(handle, c, buffer));
  const long before = allocationCount();
  bool ok = true;
  for (int k = 0; k < 300 && ok; ++k) ok = request(handle, c, buffer);
  const long counted = allocationCount() - before;
  EXPECT_TRUE(ok);
  EXPECT_EQ(counted, 0) << "allocations in 300 requests";
}

// The count must see the library's allocations, or the zeros above prove nothing.
TEST_F(SteadyRequest, OpeningASessionIsCounted) {
  const long before = allocationCount();
  ASSERT_GT(open("backend sim\n"), 0);
  EXPECT_GT(allocationCount() - before, 0);
}

// 128 words: the block a host reads most; the others cover the item kinds, a
// write, and the faults that keep a request good (a delay, a stray before the answer).
const SteadyCase cases[] = {
    {"OneWord", "backend sim\n", {1, 1, 0x82, 0, 100, 0, 0, 1}, 2 + 2 + 2, 1},
    {"BlockOf128Words", "backend sim\n", {1, 1, 0x82, 0, 100, 0, 0, 128}, 2 + 2 + 256, 1},
    {"MostWordsOneReadTakes", "backend sim\n", {1, 1, 0x82, 0, 0, 0, 0x03, 0xE7}, 2 + 2 + 1998, 1},
    {"Bits", "backend sim\n", {1, 1, 0x00, 0, 10, 3, 0, 20}, 2 + 2 + 20, 1},
    {"DoubleWords", "backend sim\n", {1, 1, 0xDC, 0x01, 0, 0, 0, 4}, 2 + 2 + 16, 1},
    {"WordWrite", "backend sim\n", {1, 2, 0x82, 0, 100, 0, 0, 2, 0x12, 0x34, 0x56, 0x78}, 4, 1},
    {"DelayedAnswer", "fault 1.7.0 delay 50\n", {1, 1, 0x82, 0, 100, 0, 0, 128}, 2 + 2 + 256, 1},
    {"StrayBeforeTheAnswer", "fault 1.7.0 stray\n", {1, 1, 0x82, 0, 100, 0, 0, 128}, 2 + 2 + 256, 2},
    {"EndCodeInsteadOfData", "fault 1.7.0 end-code 1103\n", {1, 1, 0x82, 0, 100, 0, 0, 128}, 4, 1},
};

INSTANTIATE_TEST_SUITE_P(EmbeddedSimulator, SteadyRequest, ::testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
