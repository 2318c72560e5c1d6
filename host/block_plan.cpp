#include "host/block_plan.h"

#include <algorithm>
#include <numeric>

#include "common/bytes.h"

namespace host {

ItemAddress itemAddressOf(const WordRef& word, std::uint8_t countByte) {
  ItemAddress ia{};
  ia.c[records::unitIdByte] = word.unitId;
  ia.c[records::areaIndexByte] = word.areaIndex;
  wire::storeLE16(&ia.c[records::offsetLowByte], word.offset);
  ia.c[records::debugByte] = 0;
  ia.c[records::countByte] = countByte;
  return ia;
}

std::vector<Block> planReadBlocks(const std::vector<WordRef>& words, const JoinQuery& mayJoin, bool firstPass,
                                  std::uint32_t maxValues) {
  std::vector<std::size_t> order(words.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return words[a] < words[b]; });
  std::vector<Block> blocks;
  for (std::size_t k : order) {
    if (!blocks.empty()) {
      Block& open = blocks.back();
      const WordRef& first = words[open.words.front()];
      const WordRef& next = words[k];
      const auto gathered = static_cast<std::uint32_t>(open.words.size());
      const bool sameTarget = first.unitId == next.unitId && first.areaIndex == next.areaIndex;
      if (sameTarget && gathered < maxValues &&
          mayJoin(itemAddressOf(first), itemAddressOf(next), firstPass ? gathered - 1 : gathered)) {
        open.words.push_back(k);
        continue;
      }
    }
    blocks.push_back(Block{{k}});
  }
  return blocks;
}

}  // namespace host
