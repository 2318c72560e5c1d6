// Check_yyy and Get_yyy: is the reply long enough, and what does it say.

#include <algorithm>

#include "driver/area_table.h"
#include "driver/driver_state.h"
#include "driver/export_checks.h"
#include "driver/frame.h"
#include "fins/fins_end_codes.h"
#include "interface/tarvik.h"
#include "log/hexdump.h"
#include "log/log_scope.h"
#include "log/log_stream.h"

namespace tarvik {
namespace {

using diag::lineEnd;
using diag::setBase;

constexpr std::int32_t erroneousReadConversion = 99;

std::int32_t widen(std::uint8_t b) noexcept { return b; }

void markErroneous(ItemValue* p, std::size_t n) noexcept {
  for (std::size_t k = 0; k < n; ++k) p[k].F[records::statusFlag] = records::statusErroneous;
}

// The bytes of [from, from + count) that arrived, for a log dump.
void dumpArrived(diag::Logger& log, const unsigned char* rbuf, std::size_t received, std::size_t from, std::size_t count) {
  if (received <= from) return;
  diag::hexdump(log, rbuf + from, static_cast<std::uint32_t>(std::min(count, received - from)));
}

// How a reply's command code and end code answer the request.
enum class Verdict { good, goodNonFatal, erroneous };

// 01 subCode 00 00 is good; so are the data of a reply whose end code is
// good with the non-fatal CPU unit error flag (fins::isGoodEndCode).
Verdict judgeHeader(bool hasHeader, std::span<const std::uint8_t> header, std::uint8_t subCode) {
  if (!hasHeader) return Verdict::erroneous;
  if (frame::isGoodReply(header, subCode)) return Verdict::good;
  const bool answersRequest = header[0] == frame::finsMainCode && header[1] == subCode;
  return answersRequest && fins::isGoodEndCode(wire::loadBE16(&header[2])) ? Verdict::goodNonFatal : Verdict::erroneous;
}

// The line that names the flag of a reply taken as good with it.
void logNonFatal(diag::Logger& log) {
  log.level(diag::warning) << "end code 00 40: normal completion, non-fatal CPU unit error flagged" << lineEnd;
  log.level(diag::info);
}

// What the reply holds, as far as it arrived.
struct Reply {
  const unsigned char* bytes;
  std::size_t received;
};

// Only a reply of exactly the block's length answers its request: fewer bytes
// would decode stale buffer bytes, more belong to some other request.
void logWrongLength(diag::Logger& log, const Reply& reply, std::size_t expected) {
  log.level(diag::error) << (reply.received < expected ? "reply too short: received " : "reply too long: received ")
                         << static_cast<std::int32_t>(reply.received) << " of " << static_cast<std::int32_t>(expected)
                         << " bytes" << lineEnd;
}

// The two lines every Get_yyy begins with: the block's counts and the reply's bytes.
void logReply(diag::Logger& log, std::size_t n, std::int32_t typeCnv, const AreaRow& row, const Reply& reply) {
  log.level(diag::info);
  if (!log.gateOpen()) return;  // neither line would be written
  log << "q_rec=" << static_cast<std::int32_t>(n) << " type_cnv=" << typeCnv
                        << " no_of_bytes=" << widen(row.bytesPerValue) << lineEnd;
  log << "rbuf: ";
  diag::hexdump(log, reply.bytes, static_cast<std::uint32_t>(reply.received));
  log << lineEnd;
}

// A write block: the reply says whether the value was written; its status goes to the first record.
void judgeWriteReply(diag::Logger& log, Verdict verdict, bool nothingMore, ItemValue& first, const Reply& reply) {
  const bool goodHeader = verdict != Verdict::erroneous;
  if (goodHeader && nothingMore) {
    if (verdict == Verdict::goodNonFatal) logNonFatal(log);
    log << "channel written ok" << lineEnd;
    return;
  }
  first.F[records::statusFlag] = records::statusErroneous;
  if (goodHeader) {
    logWrongLength(log, reply, static_cast<std::size_t>(frame::replyHeaderLength));
    return;
  }
  log.level(diag::error) << "erroneous response=";
  dumpArrived(log, reply.bytes, reply.received, 0, 4);
  log << lineEnd;
}

// A read block whose reply refused it: every record is marked, no value is stored.
void refuseRead(diag::Logger& log, ItemValue* p, std::size_t n, int& typeCnv, const Reply& reply) {
  markErroneous(p, n);
  typeCnv = erroneousReadConversion;
  log.level(diag::error) << "erroneous response code=";
  dumpArrived(log, reply.bytes, reply.received, 2, 2);
  log << lineEnd;
}

// The two trace lines of a 2-byte value; the base is back at 10 when the second ends.
void traceValue(diag::Logger& log, std::size_t i, std::uint8_t hi, std::uint8_t lo, std::uint16_t value) {
  log << setBase(16) << "hibyte=" << widen(hi) << " lobyte=" << widen(lo) << lineEnd;
  log << "p[" << static_cast<std::int32_t>(i) << "]=" << std::int32_t{value} << setBase(10) << lineEnd;
}

// Stores the n values of data into the records, tracing 2-byte values when the log would show them.
void storeValues(diag::Logger& log, std::span<const std::uint8_t> data, std::uint8_t bytesPerValue, ItemValue* p,
                 std::size_t n) {
  if (bytesPerValue == 2 && log.gateOpen()) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t value = frame::valueAt(data, 2, i);
      frame::storeReadValue(p[i], value);
      traceValue(log, i, data[2 * i], data[2 * i + 1], value);
    }
    return;
  }
  frame::storeReadValues(data, bytesPerValue, p, n);
}

// A read block with a good header: exactly n values follow, or the reply is refused.
int decodeRead(diag::Logger& log, const AreaRow& row, Verdict verdict, wire::ByteReader& values, ItemValue* p,
               std::size_t n, int& typeCnv, const Reply& reply) {
  if (row.bytesPerValue != 1 && row.bytesPerValue != 2) {
    log.level(diag::error) << "no. of bytes > 2" << lineEnd;
    return -1;
  }
  std::span<const std::uint8_t> data;
  if (!values.getBytes(n * row.bytesPerValue, data) || !values.atEnd()) {
    markErroneous(p, n);
    typeCnv = erroneousReadConversion;
    logWrongLength(log, reply, static_cast<std::size_t>(frame::replyHeaderLength) + n * row.bytesPerValue);
    return 0;
  }
  if (verdict == Verdict::goodNonFatal) logNonFatal(log);
  storeValues(log, data, row.bytesPerValue, p, n);
  return 0;
}

}  // namespace
}  // namespace tarvik

int Check_yyy(const ItemAddress* ia, const int* count_rec, const int* max_rec, const unsigned char* rbuf) {
  using namespace tarvik;
  return diag::runExport(driverLog(), "Check_yyy", -1, [&](diag::Logger& log) -> int {
    log.level(diag::info);
    if (!argumentsPresent(log, ia, count_rec, max_rec, rbuf)) return -1;
    const std::int32_t received = *count_rec;
    const std::int32_t expected = *max_rec;
    log << "ia.c[0]=" << widen(ia->c[records::unitIdByte]) << " count_rec=" << received << " max_rec=" << expected
        << lineEnd;
    // A negative count means nothing arrived, whatever max_rec says.
    if (received >= 0 && (received >= expected || received == frame::replyHeaderLength)) return 0;
    log.level(diag::error) << "received " << received << " of " << expected << " expected" << lineEnd;
    log << "rbuf: ";
    diag::hexdump(log, rbuf, static_cast<std::uint32_t>(frame::receivedLength(received)));
    log << lineEnd;
    return -1;
  });
}

int Get_yyy(const ItemAddress* ia, const int* count_rec, int* q_rec, ItemValue* p, const unsigned char* rbuf,
            int* type_cnv) {
  using namespace tarvik;
  return diag::runExport(driverLog(), "Get_yyy", -1, [&](diag::Logger& log) -> int {
    if (!argumentsPresent(log, ia, count_rec, q_rec, p, rbuf, type_cnv)) return -1;
    const frame::Item item = frame::readItem(*ia);
    const AreaRow* row = areaOrError(log, item.areaIndex);
    if (row == nullptr) return -1;
    const std::size_t n = std::size_t{item.countByte} + 1;
    const Reply reply{rbuf, frame::receivedLength(*count_rec)};
    *q_rec = static_cast<int>(n);
    *type_cnv = 0;
    p[0].F[records::valueFormFlag] = 0;
    p[0].F[records::statusFlag] = records::statusGood;
    logReply(log, n, *type_cnv, *row, reply);

    wire::ByteReader in(reply.bytes, reply.received);
    std::span<const std::uint8_t> header;
    const bool hasHeader = frame::getReplyHeader(in, header);
    if (p[0].F[records::directionFlag] == records::directionOutput) {
      judgeWriteReply(log, judgeHeader(hasHeader, header, frame::areaWriteCode), in.atEnd(), p[0], reply);
      return 0;
    }
    const Verdict verdict = judgeHeader(hasHeader, header, frame::areaReadCode);
    if (verdict == Verdict::erroneous) {
      refuseRead(log, p, n, *type_cnv, reply);
      return 0;
    }
    return decodeRead(log, *row, verdict, in, p, n, *type_cnv, reply);
  });
}
