#include "tags/items_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

#include "driver/area_table.h"
#include "interface/host_contract.h"
#include "numbers/number_text.h"
#include "text/text.h"
#include "platform/platform.h"

namespace tags {
namespace {

// Valid UTF-8 (text::isUtf8) without control characters.
bool isPrintableText(std::string_view text) {
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  return std::none_of(text.begin(), text.end(), control) && text::isUtf8(text);
}

// A word in double quotes from line[k], which is '"', into word; k moves past
// the closing quote. '"' and '\' inside are escaped with a backslash. False when the quote is not closed.
bool readQuoted(const std::string& line, std::size_t& k, std::string& word) {
  for (++k; k < line.size() && line[k] != '"'; ++k) {
    if (line[k] == '\\' && k + 1 < line.size()) ++k;
    word += line[k];
  }
  return k++ < line.size();
}

// A setting's key: letters only, so no address or number is taken for one.
bool isSettingKey(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// What a word of a line is: after textN a word in double quotes is the text
// to write, never an order word ("hl" is a text).
enum class WordKind : std::uint8_t { plain, quoted, setting };

// The words of a line before its comment; a word in double quotes may hold
// blanks, '#' and, escaped with a backslash, '"' and '\'; so may the value of
// a setting (desc="inlet pressure"). kinds[k] tells what word k is. False
// when a quote is not closed.
bool wordsOf(const std::string& line, std::vector<std::string>& words, std::vector<WordKind>& kinds) {
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
    if (k == line.size() || line[k] == '#') break;
    std::string word;
    bool isSetting = false;
    const bool quoted = line[k] == '"';
    if (quoted) {
      if (!readQuoted(line, k, word)) return false;
    } else {
      while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k])) && line[k] != '#') {
        if (line[k] == '=' && !isSetting && isSettingKey(word)) {
          isSetting = true;
          word += line[k++];
          if (k < line.size() && line[k] == '"' && !readQuoted(line, k, word)) return false;
          continue;
        }
        word += line[k++];
      }
    }
    words.push_back(word);
    kinds.push_back(isSetting ? WordKind::setting : quoted ? WordKind::quoted : WordKind::plain);
  }
  return true;
}

std::string wordsText(const std::vector<std::string>& w) {
  std::string text = w.empty() ? "" : w[0];
  for (std::size_t k = 1; k < w.size(); ++k) text += " " + w[k];
  return text;
}

// A completion flag is a bit: shown as one, unless a format word says otherwise.
const TagFormat completionFlag{Format::bit, WordOrder::lowFirst, 0, 0};

// The location: an address, or an area and an offset. next moves past it;
// byIndex tells a row named by its number, taken as it is.
bool parseLocation(const std::vector<std::string>& w, std::size_t& next, Tag& tag, bool& byIndex, std::string& why) {
  if (const auto area = areaIndexOf(w[2])) {
    long long offset = 0;
    if (w.size() < 4) return why = "expected: name unit area offset [format] [value]; found " + text::quoted(wordsText(w)), false;
    if (!parseInteger(w[3], 0, 65535, offset)) return why = "offset " + text::quoted(w[3]) + " is not 0 to 65535", false;
    tag.areaIndex = *area;
    tag.offset = static_cast<std::uint16_t>(offset);
    tag.location = w[2] + " " + w[3];
    if (holdsCompletionFlags(*area)) tag.format = completionFlag;
    byIndex = areaInfos[*area].name != w[2];
    next = 4;
    return true;
  }
  if (!looksLikeAddress(w[2])) return why = "area " + text::quoted(w[2]) + " is neither 0 to 27, a known area name nor an address", false;
  Address address;
  if (!parseAddress(w[2], address, why)) return false;
  tag.areaIndex = address.areaIndex;
  tag.offset = address.offset;
  tag.location = w[2];
  if (address.bit) tag.format = TagFormat{Format::bit, WordOrder::lowFirst, 0, *address.bit};
  if (holdsCompletionFlags(address.areaIndex)) tag.format = completionFlag;
  next = 3;
  return true;
}

// A word where a format or an order may stand that is no number: no value of
// a number format begins with a letter, so it is a format word misspelt.
bool startsWithLetter(std::string_view word) {
  return !word.empty() && std::isalpha(static_cast<unsigned char>(word[0]));
}

// The format and order words, if any; next moves past them. After textN only
// a bare lh or hl is an order: any other word is the text to write.
bool parseFormatWords(const std::vector<std::string>& w, const std::vector<WordKind>& kinds, std::size_t& next, Tag& tag,
                      std::string& why) {
  TagFormat format;
  const bool isFormat = next < w.size() && parseFormatWord(w[next], format);
  if (next < w.size() && tag.isBitOfWord() && (isFormat || startsWithLetter(w[next]))) {
    return why = "a bit of a word is 0 or 1; it takes no format", false;
  }
  if (!isFormat) {
    if (next < w.size() && startsWithLetter(w[next])) {
      return why = "unknown format " + text::quoted(w[next]) + "; the formats are " + std::string(knownFormatsText), false;
    }
    return true;
  }
  tag.format = format;
  ++next;
  if (!takesOrder(format.format) || next >= w.size()) return true;
  if (format.format == Format::text && kinds[next] == WordKind::quoted) return true;  // the text to write, even "hl"
  if (parseOrderWordFor(w[next], tag.format)) {
    tag.orderGiven = true;
    ++next;
  } else if (isMultiWord(format.format) && startsWithLetter(w[next])) {
    return why = "unknown word order " + text::quoted(w[next]) + "; it is lh (low word first, the default) or hl", false;
  }
  return true;
}

// The format and order words, if any, and whether the tag's words fit its
// row; next moves past the words. A row named by its number is taken as it
// is; named by a prefix or our name, it ends where the next row of its area code begins.
bool parseFormat(const std::vector<std::string>& w, const std::vector<WordKind>& kinds, std::size_t& next, Tag& tag,
                 bool byIndex, std::string& why) {
  if (!parseFormatWords(w, kinds, next, tag, why)) return false;
  if (tag.format.words() > contract::maxBlockValues) {
    // Words of one value taken from two requests could make a value the controller never held.
    return why = formatName(tag.format) + " spans " + std::to_string(tag.format.words()) + " words, more than the " +
                 std::to_string(contract::maxBlockValues) + " one request reads; a tag's words travel in one request",
           false;
  }
  const tarvik::AreaRow& row = tarvik::areaTable[tag.areaIndex];
  const Format f = tag.format.format;
  if (row.bytesPerValue == 1 && f != Format::u16 && f != Format::hex && f != Format::bit) {  // a bit: a completion flag
    return why = "area " + areaName(tag.areaIndex) + " holds one byte a value: only u16 and hex fit it", false;
  }
  if (std::uint32_t{row.base} + tag.offset + tag.format.words() - 1 > 0xFFFF) {
    // The driver's word address is 16 bits; beyond it a request would reach another word.
    const std::size_t last = 0xFFFFu - row.base - (tag.format.words() - 1);
    return why = "offset " + std::to_string(tag.offset) + " lies beyond the driver's 16-bit word addresses in area " +
                 areaName(tag.areaIndex) + ": at most " + std::to_string(last) + " for this tag",
           false;
  }
  if (!byIndex) {
    const std::string location = tag.format.format == Format::bit || tag.format.words() == 1
                                     ? tag.location
                                     : tag.location + " " + formatName(tag.format);
    why = reachIntoAnotherRow(location, tag.areaIndex, tag.offset, static_cast<std::uint32_t>(tag.format.words()));
    if (!why.empty()) return false;
  }
  return true;
}

// The number a setting or a scaled value gives, all of its text; false when it is none.
bool parseDouble(std::string_view text, double& out) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && stop == end && std::isfinite(out);
}

// rate=MS: how often the tag is read, in milliseconds as --interval takes them.
bool parseRate(const std::string& value, Tag& tag, std::string& why) {
  long long ms = 0;
  if (!parseInteger(value, minRateMs, maxRateMs, ms)) {
    return why = "rate " + text::quoted(value) + " is not milliseconds from " + std::to_string(minRateMs) + " to " +
                 std::to_string(maxRateMs),
           false;
  }
  tag.rateMs = static_cast<std::int64_t>(ms);
  return true;
}

// One key=value word of a line into tag; false with the reason.
bool applySetting(const std::string& word, Tag& tag, std::set<std::string>& seen, std::string& why) {
  const std::size_t equals = word.find('=');
  const std::string key = word.substr(0, equals);
  const std::string value = word.substr(equals + 1);
  if (key != "unit" && key != "desc" && key != "scale" && key != "deadband" && key != "rate") {
    return why = "unknown setting " + text::quoted(key) + "; the settings are unit=, desc=, scale=, deadband= and rate=",
           false;
  }
  if (!seen.insert(key).second) return why = "setting " + text::quoted(key) + " is given twice", false;
  if (key == "rate") return parseRate(value, tag, why);
  if (key == "scale") {
    if (!parseDouble(value, tag.scale) || tag.scale == 0.0) {
      return why = "scale " + text::quoted(value) + " is not a number other than 0", false;
    }
    return true;
  }
  if (key == "deadband") {
    if (!parseDouble(value, tag.deadband) || tag.deadband < 0.0) {
      return why = "deadband " + text::quoted(value) + " is not a number of 0 or more", false;
    }
    return true;
  }
  if (value.empty() || !isPrintableText(value)) {
    return why = key + "= wants printable text; found " + text::quoted(value), false;
  }
  (key == "unit" ? tag.engUnit : tag.description) = value;
  return true;
}

// The settings among the words after the address into tag, the other words (and their kinds) into rest.
bool takeSettings(const std::vector<std::string>& w, const std::vector<WordKind>& kinds, Tag& tag,
                  std::vector<std::string>& rest, std::vector<WordKind>& restKinds, std::string& why) {
  std::set<std::string> seen;
  for (std::size_t k = 0; k < w.size(); ++k) {
    if (k < 3 || kinds[k] != WordKind::setting) rest.push_back(w[k]), restKinds.push_back(kinds[k]);
    else if (!applySetting(w[k], tag, seen, why)) return false;
  }
  return true;
}

// One tag from the words of a line; false with the reason.
bool parseTag(const std::vector<std::string>& words, const std::vector<WordKind>& kinds, Tag& tag, std::string& why) {
  std::vector<std::string> w;
  std::vector<WordKind> wordKinds;
  if (!takeSettings(words, kinds, tag, w, wordKinds, why)) return false;
  if (w.size() < 3) return why = "expected: name unit address [format] [value]; found " + text::quoted(wordsText(w)), false;
  tag.name = w[0];
  if (!isPrintableText(tag.name) || tag.name.find('=') != std::string::npos) {
    return why = "name " + text::quoted(w[0]) + " must be printable text without '='", false;
  }
  long long unit = 0;
  if (!parseInteger(w[1], 0, 255, unit)) return why = "unit " + text::quoted(w[1]) + " is not 0 to 255", false;
  tag.unitId = static_cast<std::uint8_t>(unit);
  std::size_t next = 0;
  bool byIndex = false;
  if (!parseLocation(w, next, tag, byIndex, why) || !parseFormat(w, wordKinds, next, tag, byIndex, why)) return false;
  if (next + 1 < w.size()) {
    return why = "expected: name unit address [format] [value]; found " + text::quoted(wordsText(w)), false;
  }
  if (tag.scaled() && !scalable(tag.format.format)) {
    return why = "a scale fits a number format (" + std::string(numberFormatsText) + "), not " + formatName(tag.format), false;
  }
  if (tag.deadband > 0.0 && !scalable(tag.format.format)) {
    return why = "a deadband fits a number format (" + std::string(numberFormatsText) + "), not " + formatName(tag.format),
           false;
  }
  return next == w.size() || setWriteValue(tag, w[next], why);
}

// A scaled tag's value to write as the raw value's text; false with the reason.
bool rawTextOf(const Tag& tag, std::string_view text, std::string& raw, std::string& why) {
  double shown = 0;
  if (!parseDouble(text, shown)) return why = "value " + text::quoted(text) + " is not a number", false;
  const double exact = shown / tag.scale;
  if (tag.format.format == Format::f32 || tag.format.format == Format::f64) return raw = numbers::shortestText(exact), true;
  const double whole = std::round(exact);
  // Within rounding of the division itself: 12.3 / 0.1 is 122.99999999999999.
  if (std::fabs(exact - whole) > 1e-9 * std::max(1.0, std::fabs(exact)) || std::fabs(whole) > 1e15) {
    raw = numbers::shortestText(exact);
    return why = "value " + text::quoted(text) + " divided by the scale is " + raw + ", not a whole number as " +
                 formatName(tag.format) + " holds",
           false;
  }
  raw = std::to_string(static_cast<long long>(whole));
  return true;
}

}  // namespace

bool Tag::isBitOfWord() const noexcept { return format.format == Format::bit && !holdsCompletionFlags(areaIndex); }

std::uint16_t maxWordOf(std::uint8_t areaIndex) {
  const tarvik::AreaRow* row = tarvik::findArea(areaIndex);
  if (holdsCompletionFlags(areaIndex)) return 1;
  return row != nullptr && row->bytesPerValue == 1 ? 0xFF : 0xFFFF;
}

bool scalable(Format format) noexcept { return format != Format::hex && format != Format::text && format != Format::bit; }

bool setWriteValue(Tag& tag, std::string_view text, std::string& why) {
  std::string raw(text);
  if (tag.scaled() && !rawTextOf(tag, text, raw, why)) return false;
  if (!encodeValue(tag.format, raw, maxWordOf(tag.areaIndex), areaName(tag.areaIndex), tag.writeWords, why)) {
    if (tag.scaled()) why = "value " + text::quoted(text) + " divided by the scale is " + raw + ": " + why;
    return false;
  }
  tag.writeText = std::string(text);
  return true;
}

void scaleValue(const Tag& tag, DecodedValue& value) {
  if (!tag.scaled() || !value.valid) return;
  double raw = 0;
  if (const auto* u = std::get_if<std::uint64_t>(&value.typed)) raw = static_cast<double>(*u);
  else if (const auto* i = std::get_if<std::int64_t>(&value.typed)) raw = static_cast<double>(*i);
  else if (const auto* d = std::get_if<double>(&value.typed)) raw = *d;
  else return;  // no number: a scale fits number formats only
  const double shown = raw * tag.scale;
  if (!std::isfinite(shown)) return;  // NaN and infinities read as they are
  char digits[32];
  // Twelve digits: 1234 * 0.1 shows as 123.4, not as the double nearest to it.
  const int n = std::snprintf(digits, sizeof digits, "%.12g", shown);
  value.text.assign(digits, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof digits) - 1)));
  value.shown = value.json = value.text;
  // Typed as the number shown, 123.4: what the table says is what travels.
  double typed = shown;
  std::from_chars(value.text.data(), value.text.data() + value.text.size(), typed);
  value.typed = typed;
  // These texts are no longer the words' own: the same words read again are decoded anew.
  value.fromWords.clear();
}

void applyWordOrder(std::vector<Tag>& tags, WordOrder order) {
  for (Tag& tag : tags) {
    if (tag.orderGiven || !isMultiWord(tag.format.format)) continue;
    tag.format.order = order;
    std::string why;
    if (tag.writeText) setWriteValue(tag, *tag.writeText, why);  // the order changes no value's validity
  }
}

ItemsFile parseItemsFile(const std::string& text) {
  ItemsFile file;
  std::set<std::string> names;
  std::istringstream in{std::string(text::withoutByteOrderMark(text))};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::vector<std::string> w;
    std::vector<WordKind> kinds;
    std::string why;
    Tag tag;
    if (!wordsOf(line, w, kinds)) why = "a value in double quotes is not closed";
    else if (w.empty()) continue;
    else if (parseTag(w, kinds, tag, why) && !names.insert(tag.name).second) why = "tag " + text::quoted(tag.name) + " is defined twice";
    if (why.empty()) {
      tag.line = number;
      file.tags.push_back(std::move(tag));
      continue;
    }
    if (file.errors.size() < maxKeptErrors) file.errors.push_back({number, why});
    ++file.errorCount;
  }
  return file;
}

bool readItemsText(const std::string& path, std::string& text, std::string& why) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return why = path + " is a directory, not an items file.", false;
  std::FILE* file = platform::openFileForReading(path);
  if (file == nullptr) return why = "cannot open the items file " + path + ".", false;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return true;
}

std::string itemsErrorReport(const std::string& fileName, const ItemsFile& file) {
  std::string out;
  for (const auto& e : file.errors) out += fileName + ":" + std::to_string(e.line) + ": " + e.message + "\n";
  if (file.errorCount > file.errors.size()) {
    out += fileName + ": " + std::to_string(file.errorCount - file.errors.size()) + " further bad line(s) not shown\n";
  }
  return out;
}

}  // namespace tags
