#pragma once
// The fenced code blocks of a markdown document, as a reader sees them: a
// block inside a list item keeps the item's indentation on its fences, which
// is taken off its lines too.

#include <string>
#include <vector>

namespace docs {

struct Block {
  int line = 0;                    // the line of its opening fence, from 1
  std::string info;                // what follows the opening fence ("sh"), or empty
  std::vector<std::string> lines;  // without the fences and the fences' indentation
  std::string text() const;        // the lines, each with its line end
};

std::vector<Block> fencedBlocks(const std::string& markdown);

// The documents, as paths from the source folder: README.md, CONTRIBUTING.md and every docs/*.md.
std::vector<std::string> documents();
// A test's name for a document: "Readme", "Contributing", "HostFolder" for docs/host-folder.md.
std::string testNameOf(const std::string& document);

// The blocks of a document of the source folder ("README.md", "docs/clkhost.md").
std::vector<Block> documentBlocks(const std::string& document);

// The first block of the heading's section whose first line begins with first; empty when none does.
Block blockAfter(const std::string& document, const std::string& heading, const std::string& first);

// The lines of the document from the heading line to the next heading of its level or above, the heading included.
std::vector<std::string> section(const std::string& document, const std::string& heading);

std::string sourcePath(const std::string& document);

}  // namespace docs
