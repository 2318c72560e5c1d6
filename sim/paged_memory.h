#pragma once
// One memory of a simulated controller: `size` 16-bit values that read 0 until
// written. Values live in pages that are allocated on the first non-zero
// write, so a controller that is written in a few places costs a few pages,
// not the whole area.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace sim {

class PagedMemory {
 public:
  static constexpr std::uint32_t pageValues = 256;
  using Page = std::array<std::uint16_t, pageValues>;

  explicit PagedMemory(std::uint32_t size = 0) : size_(size) {}

  std::uint32_t size() const noexcept { return size_; }
  // Narrows or widens the memory; pages wholly beyond the new end are freed.
  void resize(std::uint32_t size);

  // Callers keep index below size(); the memory does not check again.
  std::uint16_t read(std::uint32_t index) const;
  void write(std::uint32_t index, std::uint16_t value);

  std::size_t allocatedPages() const noexcept { return pages_.size(); }
  // Visits the allocated pages in address order: first index, values.
  void forEachPage(const std::function<void(std::uint32_t, const Page&)>& visit) const;

 private:
  std::uint32_t size_;
  std::map<std::uint32_t, std::unique_ptr<Page>> pages_;  // by page number
};

}  // namespace sim
