// The host's polling path through the loaded driver allocates nothing when
// logging is off. This program replaces the global allocation functions and
// exports them, so the library's own allocations are counted too.

#include <gtest/gtest.h>

#include <vector>

#include "interface/tarvik.h"
#include "tests/driver/counting_allocator.h"
#include "tests/driver/driver_fixture.h"

namespace {

using drivertest::allocationCount;

class DriverWithoutLogging : public drivertest::DriverFixture {
 protected:
  DriverWithoutLogging() : DriverFixture("") {}  // no "_logger": logging off

  // Set_yyy, Check_yyy and Get_yyy of one block, as the host polls it; the
  // allocations counted during the three calls.
  long pollBlock(const ItemAddress& ia, std::vector<ItemValue>& values, const std::vector<unsigned char>& reply) {
    unsigned char frame[11];
    int maxSend = 0, maxRec = 0, qRec = 0, typeCnv = 0;
    const long before = allocationCount();
    const int setResult = set(&ia, &maxSend, &maxRec, values.data(), frame);
    const int countRec = maxRec;
    const int checkResult = check(&ia, &countRec, &maxRec, reply.data());
    const int getResult = get(&ia, &countRec, &qRec, values.data(), reply.data(), &typeCnv);
    const long counted = allocationCount() - before;
    EXPECT_EQ(setResult, 0);
    EXPECT_EQ(checkResult, 0);
    EXPECT_EQ(getResult, 0);
    return counted;
  }
};

TEST_F(DriverWithoutLogging, CountsTheLibrarysOwnAllocations) {
  // Open_yyy builds path strings: the count must see them, or a zero below proves nothing.
  std::int32_t media = 0, qIn = 0, qOut = 0, qData = 0;
  char name[16];
  const long before = allocationCount();
  open(&media, name, &qIn, &qOut, &qData);
  EXPECT_GT(allocationCount() - before, 0);
}

TEST_F(DriverWithoutLogging, PollingAReadBlockAllocatesNothing) {
  ItemAddress ia{};
  ia.c[0] = 1;
  ia.c[1] = 10;  // 2 bytes per value
  ia.c[5] = 127;
  std::vector<ItemValue> values(128, ItemValue{{0, 0, 0, 0}, {0, 0, 0, 0}});
  std::vector<unsigned char> reply(4 + 2 * 128, 0x5A);
  reply[0] = 0x01;
  reply[1] = 0x01;
  reply[2] = 0x00;
  reply[3] = 0x00;
  for (int round = 0; round < 3; ++round) EXPECT_EQ(pollBlock(ia, values, reply), 0) << "round " << round;
}

TEST_F(DriverWithoutLogging, PollingAWriteAllocatesNothing) {
  ItemAddress ia{};
  ia.c[1] = 6;  // 1 byte per value
  std::vector<ItemValue> values{ItemValue{{7, 0, 0, 0}, {64, 0, 0, 1}}};
  const std::vector<unsigned char> reply{0x01, 0x02, 0x00, 0x00};
  for (int round = 0; round < 3; ++round) {
    values[0].F[0] = 64;  // Get_yyy clears the form of the first record
    EXPECT_EQ(pollBlock(ia, values, reply), 0) << "round " << round;
  }
}

}  // namespace
