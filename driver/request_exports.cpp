// Set_yyy and zCompare_yyy: one FINS memory area request per block of items,
// and whether an item may join a block.

#include "driver/area_table.h"
#include "driver/driver_state.h"
#include "driver/export_checks.h"
#include "driver/frame.h"
#include "interface/host_contract.h"
#include "interface/tarvik.h"
#include "log/hexdump.h"
#include "log/log_scope.h"
#include "log/log_stream.h"

namespace tarvik {
namespace {

using diag::lineEnd;

// A read request carries its item count in one byte; 128 values is the largest block the host sends.
constexpr std::uint8_t unencodableCountByte = 255;
constexpr auto blockLimit = static_cast<std::uint32_t>(contract::maxBlockValues);

std::int32_t widen(std::uint8_t b) noexcept { return b; }

// The five lines that describe every block.
void logBlock(diag::Logger& log, const frame::Item& item, const AreaRow& row, std::uint16_t address,
              std::uint8_t numOfValues) {
  log.level(diag::info);
  if (!log.gateOpen()) return;  // none of the five would be written
  log << "UnitID(ia.c[0])=" << widen(item.unitId) << " debug=" << widen(item.debug) << lineEnd;
  log << "area code=" << widen(row.areaCode) << lineEnd;
  log << "offset=" << std::int32_t{address} << lineEnd;
  log << "no. of bytes=" << widen(row.bytesPerValue) << lineEnd;
  log << "num_of_values=" << widen(numOfValues) << lineEnd;
}

// False, with an error line, when a put did not fit the host's frame buffer;
// the host's buffer is never written past the contract's frame size.
bool putFitted(diag::Logger& log, bool fitted) {
  if (!fitted) {
    log.level(diag::error) << "request frame does not fit " << static_cast<std::int32_t>(frame::requestCapacity)
                           << " bytes" << lineEnd;
  }
  return fitted;
}

// A write of the first value record: head, then the value, which must be in hex form.
bool buildWrite(diag::Logger& log, wire::ByteWriter& out, const frame::Item& item, const AreaRow& row,
                std::uint16_t address, const ItemValue& value) {
  log << "p[0].V=";
  diag::hexdump(log, value.V, 4);
  log << lineEnd << "p[0].F=";
  diag::hexdump(log, value.F, 4);
  log << lineEnd;
  // A write always carries exactly one value, whatever the count byte says.
  if (!putFitted(log, frame::putRequestHead(out, {item.unitId, frame::areaWriteCode, row.areaCode, address, 1}))) {
    return false;
  }
  if (value.F[records::valueFormFlag] != records::hexValueForm) {
    log.level(diag::error) << "value must be hex for output" << lineEnd;
    return false;
  }
  return putFitted(log, frame::putWriteValue(out, row.bytesPerValue, value));
}

// A read of numOfValues values; a count byte of 255 cannot travel.
bool buildRead(diag::Logger& log, wire::ByteWriter& out, const frame::Item& item, const AreaRow& row,
               std::uint16_t address, std::uint8_t numOfValues) {
  if (item.countByte == unencodableCountByte) {
    // The count would travel as 0 while the reply is decoded as 256 values.
    log.level(diag::error) << "count byte 255 refused: a read request holds at most 255 values" << lineEnd;
    return false;
  }
  return putFitted(log, frame::putRequestHead(out, {item.unitId, frame::areaReadCode, row.areaCode, address, numOfValues}));
}

}  // namespace
}  // namespace tarvik

int Set_yyy(const ItemAddress* ia, int* max_send, int* max_rec, const ItemValue* p, unsigned char* frame) {
  using namespace tarvik;
  return diag::runExport(driverLog(), "Set_yyy", -1, [&](diag::Logger& log) -> int {
    setFirstPass(false);
    if (!argumentsPresent(log, ia, max_send, max_rec, p, frame)) return -1;
    const frame::Item item = frame::readItem(*ia);
    const AreaRow* row = areaOrError(log, item.areaIndex);
    if (row == nullptr) return -1;
    const bool isWrite = p->F[records::directionFlag] == records::directionOutput;
    if (!wordsFitOrError(log, *row, item.offset, isWrite ? 1u : item.countByte + 1u)) return -1;
    const auto numOfValues = static_cast<std::uint8_t>(item.countByte + 1);
    const std::uint16_t address = wordAddress(*row, item.offset);
    logBlock(log, item, *row, address, numOfValues);

    wire::ByteWriter out(frame, frame::requestCapacity);
    if (!(isWrite ? buildWrite(log, out, item, *row, address, *p) : buildRead(log, out, item, *row, address, numOfValues))) {
      return -1;
    }
    *max_send = static_cast<int>(out.size());
    *max_rec = frame::replyHeaderLength + (isWrite ? 0 : numOfValues * row->bytesPerValue);
    log.level(diag::info) << "max_send=" << std::int32_t{*max_send} << " max_rec=" << std::int32_t{*max_rec} << lineEnd;
    return 0;
  });
}

int zCompare_yyy(const ItemAddress* ia0, const ItemAddress* ia1, const unsigned int* count) {
  using namespace tarvik;
  return diag::runExport(driverLog(), "zCompare_yyy", 0, [&](diag::Logger& log) -> int {
    log.level(diag::info);
    if (!argumentsPresent(log, ia0, ia1, count)) return 0;
    const frame::Item first = frame::readItem(*ia0);
    const frame::Item next = frame::readItem(*ia1);
    const std::uint32_t held = *count;
    // The first pass is the second-pass rule applied to count + 1; sums in 32 bits, no wrap at 65536.
    const bool isFirstPass = firstPass();
    const std::uint32_t effective = isFirstPass ? held + 1u : held;
    const int result = (effective < blockLimit && std::uint32_t{first.offset} + effective == std::uint32_t{next.offset}) ? 1 : 0;
    log << (isFirstPass ? "first_pass " : "second_pass ") << "count=" << held << " ia0.i[1]=" << std::int32_t{first.offset}
        << " ia1.i[1]=" << std::int32_t{next.offset} << " debug0=" << widen(first.debug) << " debug1=" << widen(next.debug)
        << " retval=" << std::int32_t{result} << lineEnd;
    return result;
  });
}
