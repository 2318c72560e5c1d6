#pragma once
// What a host must know to use the driver and the media library, stated once:
// the file names, the media identifier, the buffers the host provides and the
// rule on overlapping calls. The libraries and our own host take these from here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fins/fins_commands.h"

namespace contract {

// The text the driver looks for in media?.dll files; the media library carries
// it in the exported name of its marker function.
inline constexpr std::string_view mediaIdentifier = "16428EE8_9A10_4363_82D5_153286869221";
// The media id that OpenMedia writes: the identifier's first group.
inline constexpr std::int32_t mediaId = 0x16428EE8;
// Files matching this beside the host's executable are media library candidates.
inline constexpr std::string_view mediaFileMask = "media?.dll";
// Where the media number's digit stands in such a file's name.
inline constexpr std::size_t mediaDigitIndex = mediaFileMask.find('?');

// Beside the host's executable.
inline constexpr std::string_view addressTableFileName = "omron_clk_addr_tab";
// In the current directory.
inline constexpr std::string_view loggerConfigFileName = "_logger";
inline constexpr std::string_view driverLogFileName = "tarvik_clk.log";
inline constexpr std::string_view mediaLogFileName = "quellon.log";

// Buffers the host provides. A request frame is at most a write of one
// 2-byte value: UnitID, 8 command bytes, 2 data bytes.
inline constexpr std::size_t requestFrameCapacity = 11;
// Values per read block that the driver supports (q_data) and the largest
// reply such a block gets: command code, end code and 2 bytes per value.
inline constexpr std::size_t maxBlockValues = 128;
inline constexpr std::size_t replyCapacity = fins::responseHeadLength + 2 * maxBlockValues;

// The whole wait of one ReadMedia, in the receive call's unit (milliseconds):
// the timeout the media library passes the link library's receive. A host
// that tells a person why a reply did not come names it from here.
inline constexpr std::int32_t receiveTimeoutMs = 1000;

// The sizes Open_yyy reports besides q_data (maxBlockValues): q_in and q_out.
// What a host does with them is its own choice; clkhost sizes its buffers by
// the constants above.
inline constexpr std::int32_t reportedInSize = 264;   // q_in
inline constexpr std::int32_t reportedOutSize = 264;  // q_out

// Calls into one library must not overlap in time: neither library takes a
// lock. A host that polls from several threads serialises its calls per library.

// Every text above is a whole string literal, so data() of each view is the
// NUL-terminated text that file and log functions take.
constexpr bool isWholeLiteral(std::string_view text) { return text.data()[text.size()] == '\0'; }
static_assert(isWholeLiteral(mediaIdentifier) && isWholeLiteral(mediaFileMask) &&
              isWholeLiteral(addressTableFileName) && isWholeLiteral(loggerConfigFileName) &&
              isWholeLiteral(driverLogFileName) && isWholeLiteral(mediaLogFileName));
static_assert(mediaIdentifier.size() == 36);

// The exported name of the media library's marker function: "media_guid"
// followed by the identifier, NUL-terminated.
inline constexpr std::string_view mediaMarkerPrefix = "media_guid";
inline constexpr auto mediaMarkerNameText = [] {
  std::array<char, mediaMarkerPrefix.size() + mediaIdentifier.size() + 1> text{};
  std::size_t k = 0;
  for (char c : mediaMarkerPrefix) text[k++] = c;
  for (char c : mediaIdentifier) text[k++] = c;
  return text;
}();
inline constexpr std::string_view mediaMarkerName{mediaMarkerNameText.data(), mediaMarkerNameText.size() - 1};

}  // namespace contract
