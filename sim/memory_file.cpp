/*
 * Reads and writes finsim's memory text files against a FinsServer. loadMemoryFile splits each
 * line into fields, and loadLine turns a NODE AREA ADDRESS VALUE... line into writes on that
 * node's controller, creating it through controllerAt. The first bad line stops the load with a
 * file:line reason; lines before it stay written. saveMemoryFile walks every controller, every
 * memory and every allocated page, and saveRuns writes each run of non-zero values, so zeros are
 * never written and loading the file into a fresh server gives the same values.
 */
#include "sim/memory_file.h"

#include "sim/memory_target.h"
#include "sim/text_fields.h"

namespace sim {
namespace {

constexpr std::size_t valuesPerLine = 16;

// One line's values into memory; the reason in why when it is refused.
bool loadLine(const std::vector<std::string_view>& fields, FinsServer& server, std::string& why) {
  // Four fields at least: node, area, address and one value.
  if (fields.size() < 4) {
    why = "expected NODE AREA ADDRESS VALUE...";
    return false;
  }
  const auto node = parseNode(fields[0]);
  if (!node) {
    why = "node '" + std::string(fields[0]) + "' is not network.node";
    return false;
  }
  SimulatedController* controller = server.controllerAt(*node);
  if (controller == nullptr) {
    why = "more nodes than --max-controllers allows (" + std::to_string(server.maxControllers()) + ")";
    return false;
  }
  // Every field after the address is a value, and resolveTarget checks that this many values fit
  // from the address on.
  const auto count = static_cast<std::uint32_t>(fields.size() - 3);
  const auto target = resolveTarget(fields[1], fields[2], count, controller->memory(), why);
  if (!target) return false;
  PagedMemory& memory = controller->memory()[target->memory];
  // Each value is bounded by the maxValue of the memory it goes to.
  const std::uint16_t maxValue = memoryInfo(target->memory).maxValue;
  for (std::uint32_t k = 0; k < count; ++k) {
    const auto value = parseNumber(fields[3 + k], maxValue);
    if (!value) {
      why = "value '" + std::string(fields[3 + k]) + "' is not a number from 0 to " + std::to_string(maxValue);
      return false;
    }
    // Values are written one by one, so when a later value on the line is bad, the earlier ones
    // are already stored.
    memory.write(target->index + k, static_cast<std::uint16_t>(*value));
  }
  return true;
}

void saveRuns(NodeAddress node, MemoryId id, std::uint32_t first, const PagedMemory::Page& page, std::ostream& out) {
  std::size_t k = 0;
  // A run ends at a zero, at valuesPerLine values, or at the page end. For example, a page
  // starting at 256 that holds 5, 0, 7, 8 gives one line at 256 with 5, and one at 258 with 7 8.
  while (k < page.size()) {
    if (page[k] == 0) {
      ++k;
      continue;
    }
    // The address is the page's first index plus the offset in the page, counted in the memory's
    // own values.
    out << nodeText(node) << ' ' << memoryInfo(id).name << ' ' << first + k;
    for (std::size_t n = 0; n < valuesPerLine && k < page.size() && page[k] != 0; ++n, ++k) out << ' ' << page[k];
    out << '\n';
  }
}

}  // namespace

std::string nodeText(NodeAddress node) { return std::to_string(node.network) + "." + std::to_string(node.node); }

bool loadMemoryFile(std::istream& in, std::string_view fileName, FinsServer& server, std::string& error) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto fields = splitFields(line);
    std::string why;
    // getline ends at the end of the file only when the last line has no line end.
    if (in.eof()) why = "the last line has no line end, so the file may be cut short (a whole file ends with one)";
    // Blank and comment-only lines have no fields and are skipped.
    if (!why.empty() || (!fields.empty() && !loadLine(fields, server, why))) {
      error = std::string(fileName) + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

void saveMemoryFile(const FinsServer& server, std::ostream& out) {
  out << "# finsim memory: NODE AREA ADDRESS VALUE...\n";
  server.forEachController([&](NodeAddress node, const SimulatedController& controller) {
    for (std::size_t m = 0; m < memoryCount; ++m) {
      const auto id = static_cast<MemoryId>(m);
      controller.memory()[id].forEachPage(
          [&](std::uint32_t first, const PagedMemory::Page& page) { saveRuns(node, id, first, page, out); });
    }
  });
}

}  // namespace sim
