#pragma once
// Finding the media library: which "media?.dll" beside the host's executable
// carries the media identifier. The file is streamed in fixed chunks with white
// space skipped, so memory stays constant whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "interface/host_contract.h"

namespace tarvik {

// Bytes read from a candidate file at a time.
inline constexpr std::size_t discoveryChunkSize = 64 * 1024;

// What the limit of an IdentifierScanner counts.
enum class LimitCounts {
  // The bytes that are stored and searched: white space is skipped and not counted.
  nonWhiteSpaceBytes,
  // Every byte. The same search wherever the input is no longer than the
  // limit, with no white space to count; stoppedAtLimit() tells when it was longer.
  allBytes,
};

// Looks for needle among the first `limit` bytes fed to it (as counts says),
// white space skipped, across the borders of the pieces fed. White space:
// 0x09 to 0x0D and 0x20.
class IdentifierScanner {
 public:
  IdentifierScanner(std::string_view needle, std::uint64_t limit,
                    LimitCounts counts = LimitCounts::nonWhiteSpaceBytes);

  // Feeds the next raw bytes of the file. Returns true while more input may
  // change the outcome (not found yet and the limit not reached).
  bool feed(const std::uint8_t* data, std::size_t size);
  bool found() const noexcept { return found_; }
  // Input went on past the limit of every byte counted (allBytes only).
  bool stoppedAtLimit() const noexcept { return stoppedAtLimit_; }

 private:
  std::size_t takeWithinLimit(const std::uint8_t* data, std::size_t size);
  bool foundAcrossBorder(const std::uint8_t* data, std::size_t size);
  bool foundWithin(const std::uint8_t* data, std::size_t size) const;
  void keepTail(const std::uint8_t* data, std::size_t size);

  std::string_view needle_;
  std::uint64_t limit_;
  LimitCounts counts_;
  std::uint64_t taken_ = 0;            // bytes counted against the limit so far
  bool searchable_;                    // a needle holding white space is never among the kept bytes
  std::vector<std::uint8_t> tail_;     // the last non-white-space bytes so far, fewer than the needle's
  std::vector<std::uint8_t> scratch_;  // the border's bytes, and the tail being rebuilt
  bool found_ = false;
  bool stoppedAtLimit_ = false;
};

// Searches file for needle among its first listedSize non-white-space bytes,
// in chunks of discoveryChunkSize. A file longer than listed (grown since the
// directory was listed) is read a second time, counting its white space.
bool fileContainsIdentifier(std::FILE* file, std::uint64_t listedSize, std::string_view needle = contract::mediaIdentifier);

}  // namespace tarvik
