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
#include <span>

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
  // Visits values [first, first + count) a page at a time, as spans of
  // values (zeros where no page is allocated); callers keep the range within size().
  template <class Visit>
  void forEachRun(std::uint32_t first, std::uint32_t count, Visit&& visit) const {
    while (count > 0) {
      const std::uint32_t offset = first % pageValues;
      const std::uint32_t n = count < pageValues - offset ? count : pageValues - offset;
      visit(std::span<const std::uint16_t>(pageOrZeros(first / pageValues).data() + offset, n));
      first += n;
      count -= n;
    }
  }

  std::size_t allocatedPages() const noexcept { return pages_.size(); }
  // Visits the allocated pages in address order: first index, values.
  void forEachPage(const std::function<void(std::uint32_t, const Page&)>& visit) const;

 private:
  const Page& pageOrZeros(std::uint32_t number) const;

  std::uint32_t size_;
  std::map<std::uint32_t, std::unique_ptr<Page>> pages_;  // by page number
};

}  // namespace sim
