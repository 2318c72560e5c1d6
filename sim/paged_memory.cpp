/*
 * Stores a memory sparsely: pages_ maps a page number (index / pageValues) to an allocated block
 * of pageValues values, and a missing page stands for zeros. write allocates only for a non-zero
 * value, read and pageOrZeros fall back to zero, and resize drops and clears whatever lies past
 * the new size.
 */
#include "sim/paged_memory.h"

#include <algorithm>

namespace sim {

void PagedMemory::resize(std::uint32_t size) {
  size_ = size;
  // Example: size 300 gives firstUnused 2, so pages 2 and up are freed, and page 1 is cleared from
  // offset 44.
  const std::uint32_t firstUnused = (size + pageValues - 1) / pageValues;
  pages_.erase(pages_.lower_bound(firstUnused), pages_.end());
  // A value past the end must not come back when the memory widens again.
  const auto last = pages_.find(size / pageValues);
  // When the size is a multiple of pageValues, this page number equals firstUnused, which is
  // already erased, so find misses and nothing is cleared.
  if (last != pages_.end()) std::fill(last->second->begin() + size % pageValues, last->second->end(), std::uint16_t{0});
}

std::uint16_t PagedMemory::read(std::uint32_t index) const {
  const auto it = pages_.find(index / pageValues);
  return it == pages_.end() ? std::uint16_t{0} : (*it->second)[index % pageValues];
}

const PagedMemory::Page& PagedMemory::pageOrZeros(std::uint32_t number) const {
  // One shared page of zeros stands in for every unallocated page number.
  static constexpr Page zeros{};
  const auto it = pages_.find(number);
  return it == pages_.end() ? zeros : *it->second;
}

void PagedMemory::write(std::uint32_t index, std::uint16_t value) {
  auto it = pages_.find(index / pageValues);
  if (it == pages_.end()) {
    if (value == 0) return;  // an unallocated page reads 0 already
    it = pages_.emplace(index / pageValues, std::make_unique<Page>()).first;
  }
  (*it->second)[index % pageValues] = value;
}

void PagedMemory::forEachPage(const std::function<void(std::uint32_t, const Page&)>& visit) const {
  // The first index is the page number times pageValues; for example, page 3 starts at 768.
  for (const auto& [number, page] : pages_) visit(number * pageValues, *page);
}

}  // namespace sim
