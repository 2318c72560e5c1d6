/*
 * Turns the text of an items file into tags, one a line, and the bad lines into numbered messages.
 * Each line is cut at '#' and split into words; parseTag checks name, unit, area and offset, and
 * parseWriteValue checks an optional fifth word against the kind of value its area holds. Areas
 * are named by our short names or by their index in the driver's area table, and areaName maps
 * back. Words shown in messages pass through visible, so that a bad byte cannot garble the report.
 */
#include "host/items_file.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <set>
#include <sstream>

#include "driver/area_table.h"

namespace host {
namespace {

// One past the highest area index that areaIndexOf accepts as a number.
constexpr auto areaCount = static_cast<std::uint8_t>(tarvik::areaTable.size());
// Timer and counter completion flags: one bit a value.
constexpr std::uint8_t completionFlagArea = 0x01;
constexpr std::size_t maxShownWordLength = 40;

struct AreaName {
  std::string_view name;
  std::uint8_t index;
};

// Our names for the rows of the driver's area table that an engineer asks for most.
constexpr std::array<AreaName, 18> areaNames{{
    {"cio", 0}, {"tim-flag", 6}, {"tim", 7}, {"cnt-flag", 8}, {"cnt", 9}, {"dm", 10},
    {"lr", 15}, {"hr", 16}, {"ar", 17}, {"em0", 18}, {"em1", 19}, {"em2", 20},
    {"em3", 21}, {"em4", 22}, {"em5", 23}, {"em6", 24}, {"em7", 25}, {"em8", 26},
}};

// A decimal or 0x-hexadecimal number with an optional minus sign.
bool parseNumber(std::string_view word, long long& out) {
  const bool negative = !word.empty() && word[0] == '-';
  if (negative) word.remove_prefix(1);
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
  // A bare "0x" has no more than two characters, so it is read in base 10: from_chars stops after
  // the "0", end falls short, and the word is refused. The bound of 2^40 keeps the negation below
  // within long long. Example: "-0x1F" gives base 16, magnitude 31, out -31.
  if (word.empty() || ec != std::errc() || end != word.data() + word.size() || magnitude > (1ull << 40)) return false;
  out = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

template <class T>
bool parseUnsigned(std::string_view word, T max, T& out) {
  long long value = 0;
  if (!parseNumber(word, value) || value < 0 || value > static_cast<long long>(max)) return false;
  out = static_cast<T>(value);
  return true;
}

// UTF-8 without control characters (lead and continuation bytes checked).
bool isPrintableText(std::string_view text) {
  for (std::size_t k = 0; k < text.size();) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c < 0x20 || c == 0x7F) return false;
    // A byte that cannot lead a sequence (0x80 to 0xC1, or 0xF5 and above) gets follow =
    // text.size(), which the next check always refuses.
    const std::size_t follow = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2
                             : (c >= 0xF0 && c <= 0xF4) ? 3 : text.size();
    // Refuses a sequence cut off by the end of the text: a two-byte lead as the last byte gives
    // follow 1 >= 1.
    if (follow >= text.size() - k) return false;
    for (std::size_t f = 1; f <= follow; ++f) {
      if ((static_cast<unsigned char>(text[k + f]) & 0xC0) != 0x80) return false;
    }
    k += follow + 1;
  }
  return true;
}

std::string quoted(std::string_view word) { return "'" + visible(word) + "'"; }

// The words of a line before its comment.
std::vector<std::string> wordsOf(std::string line) {
  if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
  std::istringstream words(line);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  return w;
}

// One tag from the words of a line; false with the reason.
bool parseTag(const std::vector<std::string>& w, Tag& tag, std::string& why) {
  // The caller drops empty lines, so w[0] exists here.
  if (w.size() < 4 || w.size() > 5) {
    std::string words = w[0];
    for (std::size_t k = 1; k < w.size(); ++k) words += " " + w[k];
    return why = "expected: name unit area offset [value]; found " + quoted(words), false;
  }
  tag.name = w[0];
  if (!isPrintableText(tag.name) || tag.name.find('=') != std::string::npos) {
    return why = "name " + quoted(w[0]) + " must be printable text without '='", false;
  }
  // Hex is accepted too: "0xFF" is unit 255.
  if (!parseUnsigned<std::uint8_t>(w[1], 255, tag.unitId)) return why = "unit " + quoted(w[1]) + " is not 0 to 255", false;
  const auto area = areaIndexOf(w[2]);
  if (!area) return why = "area " + quoted(w[2]) + " is neither 0 to 27 nor a known area name", false;
  tag.areaIndex = *area;
  if (!parseUnsigned<std::uint16_t>(w[3], 65535, tag.offset)) {
    return why = "offset " + quoted(w[3]) + " is not 0 to 65535", false;
  }
  if (w.size() == 5) {
    std::uint16_t value = 0;
    if (!parseWriteValue(w[4], tag.areaIndex, value, why)) return false;
    tag.writeValue = value;
  }
  return true;
}

}  // namespace

bool parseWriteValue(std::string_view text, std::uint8_t areaIndex, std::uint16_t& out, std::string& why) {
  const tarvik::AreaRow* row = tarvik::findArea(areaIndex);
  long long value = 0;
  const bool number = row != nullptr && parseNumber(text, value);
  const std::string area = areaName(areaIndex);
  // Tried before the byte check, so a completion flag area takes only 0 or 1 whatever its
  // bytesPerValue. When findArea knows no row, number stays false and the word message below is
  // given.
  if (row != nullptr && row->areaCode == completionFlagArea) {
    if (number && (value == 0 || value == 1)) return out = static_cast<std::uint16_t>(value), true;
    return why = "value " + quoted(text) + " does not fit area " + area + ": a completion flag is 0 or 1", false;
  }
  if (row != nullptr && row->bytesPerValue == 1) {
    if (number && value >= 0 && value <= 255) return out = static_cast<std::uint16_t>(value), true;
    return why = "value " + quoted(text) + " does not fit area " + area + ": it holds one byte a value, 0 to 255",
           false;
  }
  if (number && value >= -32768 && value <= 65535) {
    // Example: -1 is stored as 65535, and -32768 as 32768.
    out = static_cast<std::uint16_t>(value < 0 ? value + 65536 : value);  // two's complement word
    return true;
  }
  return why = "value " + quoted(text) + " does not fit area " + area + ": a word is 0 to 65535, or -32768 to 32767",
         false;
}

std::optional<std::uint8_t> areaIndexOf(std::string_view word) {
  for (const auto& a : areaNames) {
    if (a.name == word) return a.index;
  }
  std::uint8_t index = 0;
  // Only when no name matches; "0x0A" and "10" both give index 10.
  if (parseUnsigned<std::uint8_t>(word, areaCount - 1, index)) return index;
  return std::nullopt;
}

std::string areaName(std::uint8_t areaIndex) {
  for (const auto& a : areaNames) {
    // The first name with this index wins; an index without a name is shown in decimal.
    if (a.index == areaIndex) return std::string(a.name);
  }
  return std::to_string(areaIndex);
}

std::string visible(std::string_view word) {
  std::string out;
  for (const char c : word.substr(0, maxShownWordLength)) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so each "\x" in the output stands for one escaped byte.
    // Each byte of a multibyte character is escaped alone.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(b));
      out += escaped;
    }
  }
  if (word.size() > maxShownWordLength) out += "...";
  return out;
}

ItemsFile parseItemsFile(const std::string& text) {
  ItemsFile file;
  std::set<std::string> names;
  std::istringstream in(text);
  std::string line;
  // Line numbers count blank and comment lines too, so they match the file as an editor shows it.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string> w = wordsOf(line);
    if (w.empty()) continue;
    Tag tag;
    std::string why;
    // The name is recorded only after the line parses, so a bad line does not make a later good
    // line with that name a duplicate. Of two good lines with one name, the first is kept.
    if (parseTag(w, tag, why) && !names.insert(tag.name).second) why = "tag " + quoted(tag.name) + " is defined twice";
    if (why.empty()) {
      file.tags.push_back(std::move(tag));
      continue;
    }
    // Past maxKeptErrors the lines are still counted, so that the report can tell how many were
    // left out.
    if (file.errors.size() < maxKeptErrors) file.errors.push_back({number, why});
    ++file.errorCount;
  }
  return file;
}

std::string itemsErrorReport(const std::string& fileName, const ItemsFile& file) {
  std::string out;
  // Each kept error as "file:line: message".
  for (const auto& e : file.errors) out += fileName + ":" + std::to_string(e.line) + ": " + e.message + "\n";
  if (file.errorCount > file.errors.size()) {
    out += fileName + ": " + std::to_string(file.errorCount - file.errors.size()) + " further bad line(s) not shown\n";
  }
  return out;
}

}  // namespace host
