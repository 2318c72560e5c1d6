// The classes of end codes the commissioning tools tell apart, from literal
// codes: the network's (or a relay's) answer for a destination out of reach,
// and a refused area code.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "fins/fins_end_codes.h"

namespace {

struct ClassCase {
  const char* name;
  std::uint16_t code;
  bool network;
  bool refusesAreaCode;
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class EndCodeClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(EndCodeClasses, AreToldFromTheCodeAndItsFlags) {
  EXPECT_EQ(fins::isNetworkEndCode(GetParam().code), GetParam().network);
  EXPECT_EQ(fins::refusesAreaCode(GetParam().code), GetParam().refusesAreaCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndCodeClasses,
    ::testing::Values(ClassCase{"LocalNodeNotInNetwork", 0x0101, true, false},
                      ClassCase{"RetriesFailed", 0x0103, true, false},
                      ClassCase{"DestinationNotInNetwork", 0x0201, true, false},
                      ClassCase{"ResponseTimeoutReportedByARelay", 0x8205, true, false},
                      ClassCase{"RoutingTableError", 0x0503, true, false},
                      ClassCase{"AnyCodeAReportedByARelay", 0x9101, true, true},
                      ClassCase{"NormalCompletion", 0x0000, false, false},
                      ClassCase{"NonFatalFlagOnNormal", 0x0040, false, false},
                      ClassCase{"NotSupportedByModel", 0x0402, false, false},
                      ClassCase{"HeaderError", 0x1005, false, true},
                      ClassCase{"AreaClassificationMissing", 0x1101, false, true},
                      ClassCase{"AreaClassificationMissingFlagged", 0x11C1, false, true},
                      ClassCase{"AddressRangeError", 0x1103, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
