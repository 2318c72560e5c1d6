#pragma once
// A byte stream's buffer: bytes are added at the back and taken from the
// front. Taking only moves an offset; the taken front is dropped once it is
// at least half of the buffer, so every byte is moved at most about once,
// however the stream is cut: the work stays linear in the bytes that pass.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wire {

class ByteQueue {
 public:
  std::span<const std::uint8_t> pending() const noexcept {
    return std::span<const std::uint8_t>(bytes_).subspan(start_);
  }
  std::size_t size() const noexcept { return bytes_.size() - start_; }
  bool empty() const noexcept { return size() == 0; }

  void append(std::span<const std::uint8_t> more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }

  // Takes count bytes (at most size()) from the front.
  void take(std::size_t count) {
    start_ += count < size() ? count : size();
    if (start_ == bytes_.size()) {
      clear();
    } else if (2 * start_ >= bytes_.size()) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
  }

  void clear() noexcept {
    bytes_.clear();
    start_ = 0;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t start_ = 0;  // bytes at the front already taken
};

}  // namespace wire
