#pragma once
// The items file: one tag a line, "name unit area offset [value]". The area is
// an index of the driver's area table (0 to 27) or one of our area names; a
// value makes the tag one that is written, and must fit the area. "#" starts
// a comment.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Tag {
  std::string name;
  std::uint8_t unitId = 0;
  std::uint8_t areaIndex = 0;
  std::uint16_t offset = 0;
  std::optional<std::uint16_t> writeValue;  // as the driver sends it: a word, a byte or a flag
};

struct ItemsFileError {
  int line;
  std::string message;
};

// A file of garbage gives an error a line; only the first few are kept.
inline constexpr std::size_t maxKeptErrors = 20;

struct ItemsFile {
  std::vector<Tag> tags;
  std::vector<ItemsFileError> errors;  // the first maxKeptErrors
  std::size_t errorCount = 0;          // all of them
};

ItemsFile parseItemsFile(const std::string& text);

// The value to write to a tag of areaIndex, from its text (decimal, or 0x
// hexadecimal, a word also from -32768); false with the reason when it does
// not fit the area: 0 or 1 for completion flags, 0 to 255 for an area of one
// byte per value, a 16-bit word otherwise.
bool parseWriteValue(std::string_view text, std::uint8_t areaIndex, std::uint16_t& out, std::string& why);

// The area index of a well-known area name or a number 0 to 27.
std::optional<std::uint8_t> areaIndexOf(std::string_view word);
// The well-known name of an area index, or its number.
std::string areaName(std::uint8_t areaIndex);

// A word from a file as it may be shown: printable characters as they are,
// other bytes escaped (\x00), cut short when long.
std::string visible(std::string_view word);

// The error lines for standard error: the first maxKeptErrors as
// "file:line: message", then one line with the number of further errors.
std::string itemsErrorReport(const std::string& fileName, const ItemsFile& file);

}  // namespace host
