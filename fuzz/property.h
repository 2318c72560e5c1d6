#pragma once
// What every fuzz target shares: how it reports a property of its decoder
// that does not hold (the property's words on standard error, then an abort,
// which libFuzzer keeps as a crashing input), and how it reads its input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace fuzzing {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

// The input, read from its start; a read past the end gives zeros and ends the run.
struct Cursor {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  bool more() const { return pos < bytes.size(); }
  std::uint8_t byte() { return pos < bytes.size() ? bytes[pos++] : 0; }
  // The next n bytes, fewer where the input ends.
  std::span<const std::uint8_t> take(std::size_t n) {
    n = std::min(n, bytes.size() - std::min(pos, bytes.size()));
    const auto part = bytes.subspan(pos, n);
    pos += n;
    return part;
  }
};

}  // namespace fuzzing
