#include "driver/frame.h"

#include <bit>
#include <cstring>

namespace tarvik::frame {
namespace {

// Values are decoded in groups of this many: a loop of a fixed count over a
// local copy of the reply's bytes, which the compiler turns into vector code
// even at -O2 (no test for overlapping buffers, no remainder loop).
constexpr std::size_t groupSize = 32;

// F's half of an 8-byte record read as a little-endian word.
constexpr std::uint64_t flagHalf = 0xFFFFFFFF00000000u;

std::uint32_t singleBits(std::uint16_t value) noexcept { return std::bit_cast<std::uint32_t>(static_cast<float>(value)); }

// Sets V of a record to bits, F unchanged. On a little-endian machine the
// record is rewritten whole, V in its low half and F as it was: stores of
// whole records are what the compiler can vectorise.
void storeValueBits(ItemValue& record, std::uint32_t bits) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t whole;
    std::memcpy(&whole, &record, sizeof whole);
    whole = (whole & flagHalf) | bits;
    std::memcpy(&record, &whole, sizeof whole);
  } else {
    wire::storeLE32(record.V, bits);
  }
}

template <std::size_t bytesPerValue>
std::uint16_t valueIn(const std::uint8_t* data, std::size_t i) noexcept {
  if constexpr (bytesPerValue == 2) {
    return wire::loadBE16(&data[2 * i]);
  } else {
    return data[i];
  }
}

template <std::size_t bytesPerValue>
void storeGroup(const std::uint8_t* data, ItemValue* p) noexcept {
  std::uint8_t bytes[groupSize * bytesPerValue];
  std::memcpy(bytes, data, sizeof bytes);
  for (std::size_t k = 0; k < groupSize; ++k) storeValueBits(p[k], singleBits(valueIn<bytesPerValue>(bytes, k)));
}

template <std::size_t bytesPerValue>
void storeAll(const std::uint8_t* data, ItemValue* p, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + groupSize <= n; i += groupSize) storeGroup<bytesPerValue>(data + i * bytesPerValue, p + i);
  for (; i < n; ++i) storeValueBits(p[i], singleBits(valueIn<bytesPerValue>(data, i)));
}

}  // namespace


bool putWriteValue(wire::ByteWriter& out, std::uint8_t bytesPerValue, const ItemValue& value) noexcept {
  if (bytesPerValue == 2) return out.putBE16(wire::loadLE16(value.V));
  return out.putU8(value.V[0]);
}


std::uint16_t valueAt(std::span<const std::uint8_t> data, std::uint8_t bytesPerValue, std::size_t i) noexcept {
  if (bytesPerValue == 2) return wire::loadBE16(&data[2 * i]);
  return data[i];
}

void storeReadValue(ItemValue& record, std::uint16_t value) noexcept {
  wire::storeLE32(record.V, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

void storeReadValues(std::span<const std::uint8_t> data, std::uint8_t bytesPerValue, ItemValue* p,
                     std::size_t n) noexcept {
  // One loop per width, without a branch or a log call per value.
  if (bytesPerValue == 2) {
    storeAll<2>(data.data(), p, n);
  } else {
    storeAll<1>(data.data(), p, n);
  }
}

}  // namespace tarvik::frame
