// Fuzz target of the driver's reply checking: Set_yyy announces max_rec for an
// item, then Check_yyy and Get_yyy take a reply, as the host calls them.
//
// Input: 6 bytes of ItemAddress (UnitID, area index, offset, debug, count byte),
// 1 mode byte (bit 0: the block is a write; bit 1: the receive failed and
// count_rec is -1), then the reply bytes as they arrived. The host's reply
// buffer holds at least max_rec bytes; those that did not arrive are stale.
//
// Properties, checked after every input (abort on a violation):
// - Set_yyy announces max_rec = 4 + n x bytes per value for a read of n values,
//   4 for a write.
// - Check_yyy accepts exactly when count_rec >= 0 and (count_rec >= max_rec or
//   count_rec = 4).
// - A value is good only when the reply is a good reply of exactly the right
//   length for its item: a read reply 01 01 00 00 followed by exactly n values of
//   the area's bytes per value, a write reply 01 02 00 00 and nothing more. End
//   code 00 40 (normal completion, non-fatal CPU unit error flagged) is as good
//   as 00 00; every other end code, any other flag included, is erroneous.
// - A good read stores every value exactly and leaves the statuses of all
//   records but the first as they were; any other read reply marks all n
//   statuses erroneous, gives type_cnv 99 and keeps every value.
// - A write touches the first record's flags only, type_cnv stays 0.
// - An area index beyond the table fails and touches no record.
// AddressSanitizer watches that no byte is read beyond the reply buffer and no
// record beyond the n records is touched.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "driver/area_table.h"
#include "driver/driver_state.h"
#include "fuzz/property.h"
#include "interface/tarvik.h"
#include "wire/bytes.h"

namespace {

constexpr std::size_t headLength = 7;
constexpr std::uint8_t writeMode = 0x01;
constexpr std::uint8_t failedReceiveMode = 0x02;
constexpr std::uint8_t staleByte = 0xEE;
constexpr std::uint8_t untouchedStatus = 0x77;  // neither good (0) nor erroneous (2)
constexpr ItemValue untouchedRecord{{0x11, 0x22, 0x33, 0x44}, {0x55, untouchedStatus, 0x66, 0x00}};

using fuzzing::require;

bool sameRecord(const ItemValue& a, const ItemValue& b) {
  return std::equal(a.V, a.V + 4, b.V) && std::equal(a.F, a.F + 4, b.F);
}

struct Case {
  ItemAddress ia{};
  bool isWrite = false;
  std::int32_t countRec = 0;
  std::span<const std::uint8_t> reply;
  std::size_t n = 0;  // values of the block
};

// 01 subCode followed by end code 00 00, or 00 40 (the non-fatal CPU unit error flag alone).
bool startsGood(std::span<const std::uint8_t> reply, std::uint8_t subCode) {
  return reply.size() >= 4 && reply[0] == 0x01 && reply[1] == subCode && reply[2] == 0x00 &&
         (reply[3] == 0x00 || reply[3] == 0x40);
}

// The records as the host hands them over: the direction in the first one's F[3].
std::vector<ItemValue> presetRecords(const Case& c) {
  std::vector<ItemValue> records(c.n, untouchedRecord);
  records[0].F[3] = c.isWrite ? 1 : 0;
  if (c.isWrite) records[0].F[0] = 64;  // the value form Set_yyy requires of a write
  return records;
}

void checkWrite(const Case& c, const std::vector<ItemValue>& before, const std::vector<ItemValue>& after,
                int typeCnv) {
  const bool good = c.countRec == 4 && startsGood(c.reply, 0x02);
  require(after[0].F[1] == (good ? 0 : 2), "a write is good exactly for the reply 01 02 00 00 or 01 02 00 40 alone");
  require(typeCnv == 0, "a write leaves type_cnv 0");
  require(std::equal(after[0].V, after[0].V + 4, before[0].V), "a write keeps the value of its record");
  for (std::size_t k = 1; k < c.n; ++k) require(sameRecord(after[k], before[k]), "a write touches the first record only");
}

void checkRead(const Case& c, const tarvik::AreaRow& row, const std::vector<ItemValue>& before,
               const std::vector<ItemValue>& after, int typeCnv) {
  const std::size_t expected = 4 + c.n * row.bytesPerValue;
  const bool good = c.countRec >= 0 && static_cast<std::size_t>(c.countRec) == expected && startsGood(c.reply, 0x01);
  if (!good) {
    require(typeCnv == 99, "a refused read gives type_cnv 99");
    for (std::size_t k = 0; k < c.n; ++k) {
      require(after[k].F[1] == 2, "a refused read marks every value erroneous");
      require(std::equal(after[k].V, after[k].V + 4, before[k].V), "a refused read keeps every value");
    }
    return;
  }
  require(typeCnv == 0 && after[0].F[1] == 0, "a good read is marked good");
  for (std::size_t k = 0; k < c.n; ++k) {
    const std::uint8_t* data = c.reply.data() + 4;
    const unsigned value = row.bytesPerValue == 2 ? wire::loadBE16(data + 2 * k) : data[k];
    const float stored = std::bit_cast<float>(wire::loadLE32(after[k].V));
    require(stored == static_cast<float>(value), "a good read stores each value exactly");
    if (k > 0) require(after[k].F[1] == before[k].F[1], "a good read leaves the other statuses as they were");
  }
}

void runCase(const Case& c) {
  const tarvik::AreaRow* row = tarvik::findArea(c.ia.c[1]);
  const std::size_t bytesPerValue = row != nullptr ? row->bytesPerValue : 2;
  const std::int32_t expectedMaxRec = static_cast<std::int32_t>(c.isWrite ? 4 : 4 + c.n * bytesPerValue);

  std::vector<ItemValue> records = presetRecords(c);
  int maxSend = 0;
  int maxRec = expectedMaxRec;
  unsigned char request[264] = {};
  if (Set_yyy(&c.ia, &maxSend, &maxRec, records.data(), request) == 0) {
    require(maxRec == expectedMaxRec, "Set_yyy announces 4 + n x bytes per value, 4 for a write");
  }

  const std::size_t arrived = c.countRec > 0 ? static_cast<std::size_t>(c.countRec) : 0;
  std::vector<unsigned char> buffer(std::max(arrived, static_cast<std::size_t>(maxRec)), staleByte);
  std::copy(c.reply.begin(), c.reply.begin() + static_cast<std::ptrdiff_t>(arrived), buffer.begin());

  const int checked = Check_yyy(&c.ia, &c.countRec, &maxRec, buffer.data());
  const bool accepted = c.countRec >= 0 && (c.countRec >= maxRec || c.countRec == 4);
  require((checked == 0) == accepted, "Check_yyy accepts count_rec >= max_rec or count_rec = 4");

  const std::vector<ItemValue> before = records;
  int qRec = -5;
  int typeCnv = -5;
  const int got = Get_yyy(&c.ia, &c.countRec, &qRec, records.data(), buffer.data(), &typeCnv);
  if (row == nullptr) {
    require(got == -1, "an area index beyond the table fails");
    for (std::size_t k = 0; k < c.n; ++k) require(sameRecord(records[k], before[k]), "a failed Get_yyy touches no record");
    return;
  }
  require(got == 0, "Get_yyy handles every reply of a known area");
  require(qRec == static_cast<int>(c.n), "q_rec is the number of values");
  require(records[0].F[0] == 0, "the value form of the first record is 0");
  if (c.isWrite) {
    checkWrite(c, before, records, typeCnv);
  } else {
    checkRead(c, *row, before, records, typeCnv);
  }
}

}  // namespace

// Every line of the driver's log is formatted, as with level=0, and written to
// /dev/null: the dumps of the reply are part of what is checked.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  const fs::path home = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("fuzz_driver_reply." + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "_logger") << "level=0\nenabled=on\n";
  fs::create_symlink("/dev/null", dir / "tarvik_clk.log");
  fs::current_path(dir);
  tarvik::detachDriver();
  tarvik::attachDriver();
  fs::current_path(home);
  fs::remove_all(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < headLength) return 0;
  Case c;
  std::copy(data, data + 6, c.ia.c);
  const std::uint8_t mode = data[6];
  c.isWrite = (mode & writeMode) != 0;
  c.reply = std::span<const std::uint8_t>(data + headLength, size - headLength);
  c.countRec = (mode & failedReceiveMode) != 0 ? -1 : static_cast<std::int32_t>(c.reply.size());
  c.n = std::size_t{c.ia.c[5]} + 1;
  runCase(c);
  return 0;
}
