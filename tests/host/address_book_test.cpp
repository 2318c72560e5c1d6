// The host reads omron_clk_addr_tab by the media library's own rules, so that
// --scan asks exactly the entries the media library sends to.

#include "host/address_book.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

TEST(AddressBook, HoldsTheEntriesTheMediaLibraryHolds) {
  testsupport::TempDir dir;
  dir.write("omron_clk_addr_tab",
            "; UnitID  network.node.unit\r\n"
            "0\t0.1.0\r\n"
            "  2 x1.8.0\n"
            "1 -1.7.0\n"
            "2\t9.9.9\n"           // the first entry of a UnitID wins
            "3 1.9.0 remark\n"     // nothing may follow the unit
            "4 1.256.0\n"          // each number at most 255
            "5 1.10.0");           // the last line is used only with its line feed
  const auto book = host::readAddressBook(dir.path().string() + "/");
  ASSERT_EQ(book.size(), 3u);
  EXPECT_EQ(book[0].unitId, 0);
  EXPECT_EQ(book[0].address, "0.1.0");
  EXPECT_EQ(book[1].unitId, 1);
  EXPECT_EQ(book[1].address, "1.7.0");
  EXPECT_EQ(book[2].unitId, 2);
  EXPECT_EQ(book[2].address, "1.8.0");
  EXPECT_EQ(host::addressOf(book, 2), "1.8.0");
  EXPECT_EQ(host::addressOf(book, 3), "");
}

TEST(AddressBook, IsEmptyWithoutTheFile) {
  testsupport::TempDir dir;
  EXPECT_TRUE(host::readAddressBook(dir.path().string() + "/").empty());
}

}  // namespace
