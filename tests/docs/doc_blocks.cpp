#include "tests/docs/doc_blocks.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>

#include "tests/support/test_support.h"

namespace docs {
namespace {

// The indentation and info text of a fence line; false for any other line.
bool isFence(const std::string& line, std::size_t& indent, std::string& info) {
  indent = line.find_first_not_of(' ');
  if (indent == std::string::npos || line.compare(indent, 3, "```") != 0) return false;
  info = line.substr(indent + 3);
  return info.find('`') == std::string::npos;
}

std::size_t headingLevel(const std::string& line) {
  const std::size_t hashes = line.find_first_not_of('#');
  return hashes != std::string::npos && hashes > 0 && line[hashes] == ' ' ? hashes : 0;
}

}  // namespace

std::string Block::text() const {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

std::vector<Block> fencedBlocks(const std::string& markdown) {
  const std::vector<std::string> lines = testsupport::splitLines(markdown);
  std::vector<Block> blocks;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::size_t indent = 0;
    std::string info;
    if (!isFence(lines[k], indent, info)) continue;
    Block block{static_cast<int>(k + 1), info, {}};
    std::size_t closeIndent = 0;
    std::string closeInfo;
    for (++k; k < lines.size() && !(isFence(lines[k], closeIndent, closeInfo) && closeInfo.empty()); ++k) {
      block.lines.push_back(lines[k].substr(std::min(indent, lines[k].find_first_not_of(' ') == std::string::npos
                                                                 ? lines[k].size()
                                                                 : lines[k].find_first_not_of(' '))));
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::string sourcePath(const std::string& document) { return std::string(TARVIK_SOURCE_DIR) + "/" + document; }

std::vector<std::string> documents() {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(sourcePath("docs"))) {
    if (entry.path().extension() == ".md") found.push_back("docs/" + entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  found.insert(found.begin(), {"README.md", "CONTRIBUTING.md"});
  return found;
}

std::string testNameOf(const std::string& document) {
  const std::string stem = std::filesystem::path(document).stem().string();
  std::string name;
  bool wordStart = true;
  for (const char c : stem) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      wordStart = true;
      continue;
    }
    name += static_cast<char>(wordStart ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    wordStart = false;
  }
  return name;
}

std::vector<Block> documentBlocks(const std::string& document) {
  return fencedBlocks(testsupport::readFile(sourcePath(document)));
}

std::vector<std::string> section(const std::string& document, const std::string& heading) {
  const std::vector<std::string> lines = testsupport::splitLines(testsupport::readFile(sourcePath(document)));
  std::vector<std::string> found;
  const std::size_t level = headingLevel(heading);
  bool inFence = false;
  for (const std::string& line : lines) {
    std::size_t indent = 0;
    std::string info;
    if (isFence(line, indent, info)) inFence = !inFence;
    const std::size_t at = inFence ? 0 : headingLevel(line);
    if (!found.empty() && at > 0 && at <= level) break;
    if (found.empty() && line != heading) continue;
    found.push_back(line);
  }
  return found;
}

Block blockAfter(const std::string& document, const std::string& heading, const std::string& first) {
  std::string text;
  for (const std::string& line : section(document, heading)) text += line + "\n";
  for (const Block& block : fencedBlocks(text)) {
    if (!block.lines.empty() && block.lines.front().starts_with(first)) return block;
  }
  return {};
}

}  // namespace docs
