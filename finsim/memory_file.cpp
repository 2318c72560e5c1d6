#include "finsim/memory_file.h"

#include <vector>

#include "finsim/memory_target.h"
#include "finsim/text_fields.h"
#include "tags/value_format.h"
#include "text/text.h"

namespace finsim {
namespace {

constexpr std::size_t valuesPerLine = 16;
constexpr std::string_view lineForm = "expected NODE ADDRESS [FORMAT [ORDER]] VALUE...";

using Fields = std::span<const std::string_view>;

// The words of the values, as the format and the memory take them.
bool encodeValues(Fields values, const tags::TagFormat& format, sim::MemoryId id, std::vector<std::uint16_t>& words,
                  std::string& why) {
  const sim::MemoryInfo& info = sim::memoryInfo(id);
  if (info.maxValue != 0xFFFF && format.format != tags::Format::u16 && format.format != tags::Format::hex) {
    return why = std::string(info.name) + " holds one byte a value: u16 or hex only", false;
  }
  for (const std::string_view text : values) {
    std::vector<std::uint16_t> one;
    if (!tags::valueWords(format, text, info.maxValue, info.name, one, why)) {
      return why = "value " + text::quoted(text) + " does not fit " + why, false;
    }
    words.insert(words.end(), one.begin(), one.end());
  }
  return true;
}

// A bit address takes one value, 0 or 1.
bool writeBit(const MemoryTarget& target, Fields values, bool formatGiven, sim::PagedMemory& memory, std::string& why) {
  if (formatGiven || values.size() != 1 || !(values[0] == "0" || values[0] == "1")) {
    return why = "a bit address takes one value, 0 or 1, and no format", false;
  }
  const auto mask = static_cast<std::uint16_t>(1u << *target.bit);
  const std::uint16_t word = memory.read(target.index);
  memory.write(target.index, static_cast<std::uint16_t>(values[0] == "1" ? word | mask : word & ~mask));
  return true;
}

// One line's values into memory; the reason in why when it is refused.
bool loadLine(const std::vector<std::string_view>& line, FinsServer& server, std::string& why) {
  if (line.size() < 3) return why = lineForm, false;
  const auto node = parseNode(line[0]);
  if (!node) {
    why = "node " + text::quoted(line[0]) + " is not network.node";
    return false;
  }
  sim::SimulatedController* controller = server.controllerAt(*node);
  if (controller == nullptr) {
    why = "more nodes than --max-controllers allows (" + std::to_string(server.maxControllers()) + ")";
    return false;
  }
  MemoryTarget target{};
  Fields rest = Fields(line).subspan(1);
  const std::size_t used = readTarget(rest, controller->memory(), target, why);
  if (used == 0) return false;
  tags::TagFormat format;
  bool formatGiven = false;
  rest = readFormat(rest.subspan(used), format, formatGiven);
  if (rest.empty()) return why = lineForm, false;
  sim::PagedMemory& memory = controller->memory()[target.memory];
  if (target.bit) return writeBit(target, rest, formatGiven, memory, why);
  std::vector<std::uint16_t> words;
  if (!encodeValues(rest, format, target.memory, words, why)) return false;
  if (!targetFits(target, static_cast<std::uint32_t>(words.size()), why)) return false;
  for (std::size_t k = 0; k < words.size(); ++k) memory.write(target.index + static_cast<std::uint32_t>(k), words[k]);
  return true;
}

void saveRuns(NodeAddress node, sim::MemoryId id, std::uint32_t first, const sim::PagedMemory::Page& page, std::ostream& out) {
  std::size_t k = 0;
  while (k < page.size()) {
    if (page[k] == 0) {
      ++k;
      continue;
    }
    out << nodeText(node) << ' ' << spellTarget(id, first + static_cast<std::uint32_t>(k));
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
    if (!why.empty() || (!fields.empty() && !loadLine(fields, server, why))) {
      error = std::string(fileName) + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

void saveMemoryFile(const FinsServer& server, std::ostream& out) {
  out << "# finsim memory: NODE ADDRESS VALUE...\n";
  server.forEachController([&](NodeAddress node, const sim::SimulatedController& controller) {
    for (std::size_t m = 0; m < sim::memoryCount; ++m) {
      const auto id = static_cast<sim::MemoryId>(m);
      controller.memory()[id].forEachPage(
          [&](std::uint32_t first, const sim::PagedMemory::Page& page) { saveRuns(node, id, first, page, out); });
    }
  });
}

}  // namespace finsim
