#pragma once
// FINS memory area read/write requests as the driver writes them, replies as
// it reads them, and the host record fields they come from and go to. All
// byte access goes through wire/bytes.h; nothing here logs.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fins/fins_commands.h"
#include "interface/host_contract.h"
#include "interface/host_records.h"
#include "wire/bytes.h"

namespace tarvik::frame {

inline constexpr std::uint8_t finsMainCode = fins::command::memoryAreaRead.mrc;
static_assert(fins::command::memoryAreaWrite.mrc == finsMainCode, "read and write share their main code");
inline constexpr std::uint8_t areaReadCode = fins::command::memoryAreaRead.src;
inline constexpr std::uint8_t areaWriteCode = fins::command::memoryAreaWrite.src;

// UnitID, command code (2), area code, word address (2), bit, item count (2).
inline constexpr std::int32_t requestHeadLength = 9;
// The host's request buffer holds at least this: the head and one 2-byte value.
inline constexpr std::size_t requestCapacity = contract::requestFrameCapacity;
static_assert(requestCapacity == requestHeadLength + 2);
// Command code and end code; a write reply is exactly this.
inline constexpr auto replyHeaderLength = static_cast<std::int32_t>(fins::responseHeadLength);

// The six bytes of the host's ItemAddress that the driver reads.
struct Item {
  std::uint8_t unitId;
  std::uint8_t areaIndex;
  std::uint16_t offset;  // i[1], little-endian in the record
  std::uint8_t debug;
  std::uint8_t countByte;  // number of values minus one
};
inline Item readItem(const ItemAddress& ia) noexcept {
  return Item{ia.c[records::unitIdByte], ia.c[records::areaIndexByte], wire::loadLE16(&ia.c[records::offsetLowByte]),
              ia.c[records::debugByte], ia.c[records::countByte]};
}

// Frame bytes 0 to 8: UnitID, 01, subCode, area code, word address, bit 0, item count.
struct RequestHead {
  std::uint8_t unitId;
  std::uint8_t subCode;
  std::uint8_t areaCode;
  std::uint16_t wordAddress;
  std::uint8_t itemCount;
};
inline bool putRequestHead(wire::ByteWriter& out, const RequestHead& head) noexcept {
  constexpr std::uint8_t bitAddress = 0x00;
  constexpr std::uint8_t itemCountHigh = 0x00;
  return out.putU8(head.unitId) && out.putU8(finsMainCode) && out.putU8(head.subCode) && out.putU8(head.areaCode) &&
         out.putBE16(head.wordAddress) && out.putU8(bitAddress) && out.putU8(itemCountHigh) &&
         out.putU8(head.itemCount);
}

// The write data of one value: V holds it as a little-endian integer; the
// frame carries its low 2 bytes high first, or its low byte alone.
bool putWriteValue(wire::ByteWriter& out, std::uint8_t bytesPerValue, const ItemValue& value) noexcept;

// The reply's command code and end code (bytes 0 to 3).
inline bool getReplyHeader(wire::ByteReader& in, std::span<const std::uint8_t>& header) noexcept {
  return in.getBytes(static_cast<std::size_t>(replyHeaderLength), header);
}
// 01 subCode 00 00: the controller did what was asked.
inline bool isGoodReply(std::span<const std::uint8_t> header, std::uint8_t subCode) noexcept {
  return header.size() == static_cast<std::size_t>(replyHeaderLength) && header[0] == finsMainCode &&
         header[1] == subCode && header[2] == 0x00 && header[3] == 0x00;
}

// Value i of a reply's data of values of bytesPerValue (1 or 2) bytes, high byte
// first; data must hold (i + 1) * bytesPerValue bytes.
std::uint16_t valueAt(std::span<const std::uint8_t> data, std::uint8_t bytesPerValue, std::size_t i) noexcept;

// Stores a received value into V as an IEEE 754 single, little-endian bytes.
void storeReadValue(ItemValue& record, std::uint16_t value) noexcept;

// Stores the n values of data (bytesPerValue 1 or 2, high byte first) into the
// records from p on; data must hold n * bytesPerValue bytes.
void storeReadValues(std::span<const std::uint8_t> data, std::uint8_t bytesPerValue, ItemValue* p,
                     std::size_t n) noexcept;

// Bytes of a reply that may be read: a negative count means none arrived.
constexpr std::size_t receivedLength(std::int32_t countRec) noexcept {
  return countRec > 0 ? static_cast<std::size_t>(countRec) : 0;
}

}  // namespace tarvik::frame
