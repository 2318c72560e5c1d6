#pragma once
// The items file: one tag a line,
//   name unit ADDRESS [FORMAT [ORDER]] [value]      D100, CIO10.03, TF3, E0_100 ...
//   name unit area offset [FORMAT [ORDER]] [value]  area: 0 to 27 or our name
// A value makes the tag one that is written; it must fit the area and the
// format. "#" starts a comment; a value in double quotes may hold blanks.
// Settings may follow the address: unit=bar desc="inlet pressure" scale=0.1
// (an engineering unit, a description, and what a raw number is multiplied by
// to show it), deadband=0.5 (how far a value must move before the gateway
// publishes it). rate=100 reads the tag every 100 ms instead of every
// --interval. A text value holding '=' goes in double quotes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tags/areas.h"
#include "tags/value_format.h"
#include "text/text.h"

namespace tags {

struct Tag {
  std::string name;
  std::string location;                // as typed: "D1004", "dm 100", "CIO10.03"
  int line = 0;                        // its line in the items file
  std::uint8_t unitId = 0;
  std::uint8_t areaIndex = 0;
  std::uint16_t offset = 0;            // of the first word
  TagFormat format;
  bool orderGiven = false;             // the items file chose the word order
  std::optional<std::string> writeText;  // the value to write, as given
  std::vector<std::uint16_t> writeWords; // ... as words (a bit: one word, 0 or 1)
  std::string engUnit;                 // "bar"; none: empty
  std::string description;             // "inlet pressure"; none: empty
  double scale = 1.0;                  // shown = raw * scale; a value to write is divided by it
  // A change published (Sparkplug) only when the value moved more than this
  // from the last one published, in the shown unit; 0: every change.
  double deadband = 0.0;
  std::int64_t rateMs = 0;             // read every rateMs milliseconds; 0: every --interval

  bool writes() const noexcept { return writeText.has_value(); }
  // A bit of a word (CIO10.03), written by reading the word and writing it
  // back; a completion flag is a bit too, but a value of its own.
  bool isBitOfWord() const noexcept;
  bool scaled() const noexcept { return scale != 1.0; }
};

// The rates rate= takes, in milliseconds: a day at most, as --interval.
inline constexpr long long minRateMs = 1;
inline constexpr long long maxRateMs = 86400000;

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

// A leading UTF-8 byte-order mark is skipped.
ItemsFile parseItemsFile(const std::string& text);
// The whole items file at path; false with a sentence when it cannot serve as one.
bool readItemsText(const std::string& path, std::string& text, std::string& why);

// Sets the value a tag is to write, from its text; false with the reason when
// it does not fit the tag's area and format. A scaled tag's text is in its
// engineering unit: divided by the scale it must give a raw value the format
// holds, for an integer format a whole number.
bool setWriteValue(Tag& tag, std::string_view text, std::string& why);
// A value read from a scaled tag in its engineering unit: its texts become
// raw * scale. Values of unscaled tags and invalid values are left as they are.
void scaleValue(const Tag& tag, DecodedValue& value);
// Whether a format may carry a scale or a deadband: the number formats (not hex, text or a bit).
bool scalable(Format format) noexcept;
inline constexpr std::string_view numberFormatsText = "u16 s16 bcd u32 s32 f32 u64 s64 f64";

// Gives tags without an order of their own this one, and encodes their values anew.
void applyWordOrder(std::vector<Tag>& tags, WordOrder order);

// The largest word a tag of areaIndex may hold: 1 for completion flags, 255
// for an area of one byte per value, 65535 for a word.
std::uint16_t maxWordOf(std::uint8_t areaIndex);

// The error lines for standard error: the first maxKeptErrors as
// "file:line: message", then one line with the number of further errors.
std::string itemsErrorReport(const std::string& fileName, const ItemsFile& file);

}  // namespace tags
