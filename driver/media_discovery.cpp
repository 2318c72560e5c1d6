#include "driver/media_discovery.h"

#include <algorithm>
#include <cstring>

namespace tarvik {
namespace {

constexpr bool isWhiteSpace(std::uint8_t c) noexcept { return c == 0x20 || static_cast<std::uint8_t>(c - 0x09) < 5; }

// White-space bytes among size bytes, counted in blocks of a fixed length that
// the compiler turns into vector code; a block's count fits a byte.
std::size_t countWhiteSpace(const std::uint8_t* data, std::size_t size) noexcept {
  constexpr std::size_t block = 128;
  std::size_t count = 0;
  std::size_t pos = 0;
  for (; pos + block <= size; pos += block) {
    std::uint8_t inBlock = 0;
    for (std::size_t k = 0; k < block; ++k) inBlock = static_cast<std::uint8_t>(inBlock + isWhiteSpace(data[pos + k]));
    count += inBlock;
  }
  for (; pos < size; ++pos) count += isWhiteSpace(data[pos]);
  return count;
}

const std::uint8_t* bytesOf(std::string_view text) noexcept { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

IdentifierScanner::IdentifierScanner(std::string_view needle, std::uint64_t limit, LimitCounts counts)
    : needle_(needle),
      limit_(limit),
      counts_(counts),
      searchable_(std::none_of(bytesOf(needle), bytesOf(needle) + needle.size(), isWhiteSpace)) {
  if (needle_.empty()) found_ = true;  // the empty text stands everywhere
  tail_.reserve(needle_.size());
  scratch_.reserve(2 * needle_.size());
}

bool IdentifierScanner::feed(const std::uint8_t* data, std::size_t size) {
  if (found_ || stoppedAtLimit_ || (counts_ == LimitCounts::nonWhiteSpaceBytes && taken_ == limit_)) return false;
  const std::size_t usable = takeWithinLimit(data, size);
  if (searchable_) {
    found_ = foundAcrossBorder(data, usable) || foundWithin(data, usable);
    if (!found_) keepTail(data, usable);
  }
  const bool limitReached = stoppedAtLimit_ || (counts_ == LimitCounts::nonWhiteSpaceBytes && taken_ == limit_);
  return !found_ && !limitReached;
}

// How many of the size bytes lie within the limit; counts them against it.
std::size_t IdentifierScanner::takeWithinLimit(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t room = limit_ - taken_;
  if (counts_ == LimitCounts::allBytes) {
    const std::size_t usable = size <= room ? size : static_cast<std::size_t>(room);
    stoppedAtLimit_ = usable < size;
    taken_ += usable;
    return usable;
  }
  const std::size_t kept = size - countWhiteSpace(data, size);
  if (kept <= room) {
    taken_ += kept;
    return size;
  }
  // The limit falls inside this piece: up to the last byte that still counts.
  std::uint64_t left = room;
  std::size_t pos = 0;
  for (; left > 0; ++pos) {
    if (!isWhiteSpace(data[pos])) --left;
  }
  taken_ = limit_;
  return pos;
}

// A match that begins in the tail of the earlier input and ends in this piece.
bool IdentifierScanner::foundAcrossBorder(const std::uint8_t* data, std::size_t size) {
  if (tail_.empty()) return false;
  scratch_.assign(tail_.begin(), tail_.end());
  const std::size_t wanted = tail_.size() + needle_.size() - 1;
  for (std::size_t k = 0; k < size && scratch_.size() < wanted; ++k) {
    if (!isWhiteSpace(data[k])) scratch_.push_back(data[k]);
  }
  const std::string_view border(reinterpret_cast<const char*>(scratch_.data()), scratch_.size());
  return border.find(needle_) != std::string_view::npos;
}

// A match that begins in this piece: each place of the needle's first byte
// (found with memchr), then the rest compared with white space skipped. A
// match cut off by the piece's end is found with the next piece.
bool IdentifierScanner::foundWithin(const std::uint8_t* data, std::size_t size) const {
  const std::uint8_t* const end = data + size;
  const std::uint8_t* const rest = bytesOf(needle_) + 1;
  const std::size_t restLength = needle_.size() - 1;
  for (const std::uint8_t* p = data; p < end; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, needle_.front(), static_cast<std::size_t>(end - p)));
    if (p == nullptr) return false;
    const std::uint8_t* q = p + 1;
    std::size_t j = 0;
    for (; j < restLength; ++j, ++q) {
      while (q < end && isWhiteSpace(*q)) ++q;
      if (q == end || *q != rest[j]) break;
    }
    if (j == restLength) return true;
  }
  return false;
}

// Keeps the last non-white-space bytes of all input so far, one fewer than the
// needle's: every match that can still begin before this piece's end.
void IdentifierScanner::keepTail(const std::uint8_t* data, std::size_t size) {
  const std::size_t wanted = needle_.size() - 1;
  scratch_.clear();
  for (std::size_t k = size; k > 0 && scratch_.size() < wanted; --k) {
    if (!isWhiteSpace(data[k - 1])) scratch_.push_back(data[k - 1]);
  }
  const std::size_t fromEarlier = std::min(tail_.size(), wanted - scratch_.size());
  tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(fromEarlier));
  tail_.insert(tail_.end(), scratch_.rbegin(), scratch_.rend());
}

namespace {

void feedFile(std::FILE* file, IdentifierScanner& scanner, std::vector<std::uint8_t>& chunk) {
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got == 0) break;  // end of file or a read error
    if (!scanner.feed(chunk.data(), got)) break;
  }
}

}  // namespace

bool fileContainsIdentifier(std::FILE* file, std::uint64_t listedSize, std::string_view needle) {
  std::vector<std::uint8_t> chunk(discoveryChunkSize);
  // Every byte counted first: the rule's own outcome for a file no longer
  // than listed, found without counting its white space.
  IdentifierScanner bounded(needle, listedSize, LimitCounts::allBytes);
  feedFile(file, bounded, chunk);
  if (bounded.found() || !bounded.stoppedAtLimit()) return bounded.found();
  // The file has grown since it was listed: its white space, not counted
  // towards the limit, lets the search reach further. Read it again, counting.
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  IdentifierScanner counted(needle, listedSize);
  feedFile(file, counted, chunk);
  return counted.found();
}

}  // namespace tarvik
