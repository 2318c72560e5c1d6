#pragma once
// Moments as text: UTC for programs (JSON, CSV, the gateway), local time with
// its offset for a person (the table).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace text {

// 2026-01-02T03:04:05.678Z
std::string utcTimeText(std::int64_t millisecondsSince1970);
// 2026-12-13 05:21:59.248 +01:00: the local time of a moment that lies offsetSeconds from UTC.
std::string localTimeText(std::int64_t millisecondsSince1970, std::int32_t offsetSeconds);
// The same in the system's time zone.
std::string localTimeText(std::int64_t millisecondsSince1970);
// The same texts into a buffer of the caller's; their lengths.
inline constexpr std::size_t utcTimeCapacity = 40;
inline constexpr std::size_t localTimeCapacity = 48;
std::size_t utcTimeChars(char (&text)[utcTimeCapacity], std::int64_t millisecondsSince1970);
std::size_t localTimeChars(char (&text)[localTimeCapacity], std::int64_t millisecondsSince1970, std::int32_t offsetSeconds);
std::size_t localTimeChars(char (&text)[localTimeCapacity], std::int64_t millisecondsSince1970);
// How far the system's local time is ahead of UTC at t, in seconds.
std::int32_t utcOffsetSeconds(std::time_t t);

}  // namespace text
