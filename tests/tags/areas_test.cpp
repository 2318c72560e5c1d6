// Addresses as the controller's own tools write them, each mapped to a row of
// the driver's area table; an area without a row is refused, not guessed.

#include "tags/areas.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "driver/area_table.h"

namespace {

struct GoodAddress {
  const char* text;
  std::uint8_t row;
  std::uint16_t offset;
  int bit;  // -1: none
};

void PrintTo(const GoodAddress& c, std::ostream* os) { *os << c.text; }

class Addresses : public ::testing::TestWithParam<GoodAddress> {};

TEST_P(Addresses, MapToTheirRowOfTheDriversAreaTable) {
  tags::Address a;
  std::string why;
  ASSERT_TRUE(tags::parseAddress(GetParam().text, a, why)) << why;
  EXPECT_EQ(a.areaIndex, GetParam().row);
  EXPECT_EQ(a.offset, GetParam().offset);
  EXPECT_EQ(a.bit ? int{*a.bit} : -1, GetParam().bit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Addresses,
    ::testing::Values(GoodAddress{"D100", 10, 100, -1}, GoodAddress{"dm100", 10, 100, -1},
                      GoodAddress{"CIO10", 0, 10, -1}, GoodAddress{"CIO10.03", 0, 10, 3},
                      GoodAddress{"cio0.15", 0, 0, 15}, GoodAddress{"H5", 16, 5, -1}, GoodAddress{"HR5", 16, 5, -1},
                      GoodAddress{"A20", 5, 20, -1}, GoodAddress{"AR20", 17, 20, -1}, GoodAddress{"LR3", 15, 3, -1},
                      GoodAddress{"G10", 3, 10, -1}, GoodAddress{"IR0", 13, 0, -1}, GoodAddress{"DR2", 14, 2, -1},
                      GoodAddress{"T0", 7, 0, -1}, GoodAddress{"TIM7", 7, 7, -1}, GoodAddress{"C0", 9, 0, -1},
                      GoodAddress{"TF3", 6, 3, -1}, GoodAddress{"cf2047", 8, 2047, -1},
                      GoodAddress{"E0_100", 18, 100, -1}, GoodAddress{"e7_1", 25, 1, -1},
                      GoodAddress{"E100", 26, 100, -1}, GoodAddress{"D65535", 10, 65535, -1},
                      GoodAddress{"E0_8191", 18, 8191, -1}),
    [](const auto& p) {
      std::string name;
      for (const char c : std::string(p.param.text)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

struct BadAddress {
  const char* name;
  const char* text;
  const char* why;
};

void PrintTo(const BadAddress& c, std::ostream* os) { *os << c.text; }

class BadAddresses : public ::testing::TestWithParam<BadAddress> {};

TEST_P(BadAddresses, AreRefusedWithASentence) {
  tags::Address a;
  std::string why;
  EXPECT_FALSE(tags::parseAddress(GetParam().text, a, why));
  EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadAddresses,
    ::testing::Values(
        BadAddress{"WorkAreaHasNoRow", "W3",
                   "the driver cannot reach the work area W: its area table holds CV-mode area codes, and CV mode has "
                   "no W area; on a CS/CJ-mode controller W is a memory of its own, apart from CIO, that no row of the "
                   "table reaches"},
        BadAddress{"WorkAreaLongSpelling", "WR20",
                   "the driver cannot reach the work area W: its area table holds CV-mode area codes, and CV mode has "
                   "no W area; on a CS/CJ-mode controller W is a memory of its own, apart from CIO, that no row of the "
                   "table reaches"},
        BadAddress{"UnknownPrefix", "X3",
                   "'X' is no area prefix the driver has a row for (CIO, D, H, A, AR, LR, G, IR, DR, T, C, TF, CF, "
                   "E0_ to E7_, E)"},
        BadAddress{"NoSuchBank", "E8_1",
                   "'E8_' is no area prefix the driver has a row for (CIO, D, H, A, AR, LR, G, IR, DR, T, C, TF, CF, "
                   "E0_ to E7_, E)"},
        BadAddress{"WordTooLarge", "D65536", "D65536: its word number is not 0 to 65535"},
        BadAddress{"PastTheDriversWordAddresses", "E0_8192",
                   "E0_8192: word 8192 lies beyond the driver's 16-bit word addresses for this area"},
        BadAddress{"BitSixteen", "CIO1.16", "CIO1.16: the bit number after '.' must be two digits, 00 to 15"},
        BadAddress{"BitOneDigit", "CIO1.3", "CIO1.3: the bit number after '.' must be two digits, 00 to 15"},
        BadAddress{"Garbage", "D1x", "D1x: its word number is not 0 to 65535"}),
    [](const auto& p) { return std::string(p.param.name); });

struct RowReach {
  std::uint8_t row;
  std::uint32_t words;
};

void PrintTo(const RowReach& c, std::ostream* os) { *os << "row " << int{c.row}; }

class RowReaches : public ::testing::TestWithParam<RowReach> {};

// A row ends where the next row of its area code begins in the driver's table.
TEST_P(RowReaches, EndWhereTheNextRowOfTheirAreaCodeBegins) {
  EXPECT_EQ(tags::rowWordCount(GetParam().row), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowReaches,
                         ::testing::Values(RowReach{0, 1000}, RowReach{2, 1}, RowReach{3, 256}, RowReach{5, 0xF500},
                                           RowReach{6, 2048}, RowReach{7, 2048}, RowReach{9, 0xF800},
                                           RowReach{10, 0x10000}, RowReach{13, 3}, RowReach{15, 64},
                                           RowReach{16, 100}, RowReach{17, 1395}, RowReach{18, 0x2000},
                                           RowReach{27, 0x5400}),
                         [](const auto& p) { return "Row" + std::to_string(p.param.row); });

TEST(AreaNames, OneForEachRowAndOurNamesStayAsTheyWere) {
  ASSERT_EQ(tags::areaInfos.size(), tarvik::areaTable.size());
  for (std::size_t k = 0; k < tags::areaInfos.size(); ++k) EXPECT_EQ(tags::areaInfos[k].index, k);
  EXPECT_EQ(tags::areaIndexOf("dm"), 10);
  EXPECT_EQ(tags::areaIndexOf("tim-flag"), 6);
  EXPECT_EQ(tags::areaIndexOf("em8"), 26);
  EXPECT_EQ(tags::areaIndexOf("27"), 27);
  EXPECT_FALSE(tags::areaIndexOf("28"));
  EXPECT_EQ(tags::areaName(11), "11");
  EXPECT_TRUE(tags::looksLikeAddress("D100"));
  EXPECT_FALSE(tags::looksLikeAddress("em0"));  // our area name, not an address
  EXPECT_FALSE(tags::looksLikeAddress("dm"));
}

}  // namespace
