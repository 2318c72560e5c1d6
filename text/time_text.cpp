/*
 * Formats moments given as milliseconds since 1970, either as UTC with a trailing Z or as local
 * time with a signed offset. Each formatter splits the moment into a day with floor<days> and a
 * time of day with hh_mm_ss. Years 0 to 9999 are written digit by digit by putDate and putDigits;
 * any other year goes through snprintf, and its length is clamped to the buffer. The overloads
 * without an offset take it from utcOffsetSeconds, which compares the platform's local calendar
 * fields with the moment. The *Text functions wrap the *Chars ones in a std::string.
 */
#include "text/time_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/platform.h"

namespace text {
namespace {

// n decimal digits of value, leading zeros kept, at p; p moves past them.
void putDigits(char*& p, unsigned value, int n) {
  // Digits are written from the right, so value 7 with n 2 gives "07", and a value with more than
  // n digits keeps only its low n digits.
  for (int k = n - 1; k >= 0; --k, value /= 10) p[k] = static_cast<char>('0' + value % 10);
  p += n;
}

// The years the time texts write without printf, which a cycle line felt; others go through it.
bool dateOfFourDigits(const std::chrono::year_month_day& date) {
  // A year in this range always fits putDigits' four digits; a negative year would wrap when cast
  // to unsigned, so it goes through printf instead.
  return static_cast<int>(date.year()) >= 0 && static_cast<int>(date.year()) <= 9999;
}

// "2026-12-13" then between, then "05:21:59.248", at p; p moves past them.
void putDate(char*& p, const std::chrono::year_month_day& date, char between,
             const std::chrono::hh_mm_ss<std::chrono::milliseconds>& clock) {
  putDigits(p, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  *p++ = '-';
  putDigits(p, static_cast<unsigned>(date.month()), 2);
  *p++ = '-';
  putDigits(p, static_cast<unsigned>(date.day()), 2);
  *p++ = between;
  putDigits(p, static_cast<unsigned>(clock.hours().count()), 2);
  *p++ = ':';
  putDigits(p, static_cast<unsigned>(clock.minutes().count()), 2);
  *p++ = ':';
  putDigits(p, static_cast<unsigned>(clock.seconds().count()), 2);
  *p++ = '.';
  putDigits(p, static_cast<unsigned>(clock.subseconds().count()), 3);
}

}  // namespace

std::size_t localTimeChars(char (&text)[localTimeCapacity], std::int64_t millisecondsSince1970,
                           std::int32_t offsetSeconds) {
  using namespace std::chrono;
  // The offset is added before the split, so the day and the clock are both local.
  const sys_time<milliseconds> local{milliseconds(millisecondsSince1970) + seconds(offsetSeconds)};
  // floor, not truncation: -1 ms gives 1969-12-31 with a clock of 23:59:59.999, not a negative
  // time of day.
  const auto day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss clock{local - day};
  // The offset's size is in whole minutes, and the sign is written on its own: -19800 seconds
  // gives 330 minutes, written as "-05:30".
  const std::int32_t offsetMinutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  // Offset hours must also fit the two digits putDigits writes.
  if (dateOfFourDigits(date) && offsetMinutes / 60 < 100) {
    char* p = text;
    putDate(p, date, ' ', clock);
    *p++ = ' ';
    *p++ = offsetSeconds < 0 ? '-' : '+';
    putDigits(p, static_cast<unsigned>(offsetMinutes / 60), 2);
    *p++ = ':';
    putDigits(p, static_cast<unsigned>(offsetMinutes % 60), 2);
    return static_cast<std::size_t>(p - text);
  }
  const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d %c%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()),
                offsetSeconds < 0 ? '-' : '+', static_cast<int>(offsetMinutes / 60), static_cast<int>(offsetMinutes % 60));
  // snprintf gives a negative value on error and the full length when it truncates; the clamp
  // keeps the count between 0 and the characters actually in the buffer.
  return static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1));
}

std::size_t localTimeChars(char (&text)[localTimeCapacity], std::int64_t millisecondsSince1970) {
  // Floor division to whole seconds: -1 ms gives -1 s, where plain division would give 0 and so
  // the offset of the wrong second.
  const auto seconds = static_cast<std::time_t>(millisecondsSince1970 / 1000 - (millisecondsSince1970 % 1000 < 0 ? 1 : 0));
  return localTimeChars(text, millisecondsSince1970, utcOffsetSeconds(seconds));
}

std::string localTimeText(std::int64_t millisecondsSince1970, std::int32_t offsetSeconds) {
  char text[localTimeCapacity];
  return std::string(text, localTimeChars(text, millisecondsSince1970, offsetSeconds));
}

std::string localTimeText(std::int64_t millisecondsSince1970) {
  char text[localTimeCapacity];
  return std::string(text, localTimeChars(text, millisecondsSince1970));
}

std::int32_t utcOffsetSeconds(std::time_t t) {
  using namespace std::chrono;
  const std::tm local = platform::localTime(t);
  // The local calendar time read as if it were UTC, less the moment itself.
  const sys_days date{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                     day{static_cast<unsigned>(local.tm_mday)}};
  // At UTC+1 and t = 0, the local fields read 1970-01-01 01:00:00; read as UTC that is 3600
  // seconds, so the offset is 3600.
  const sys_seconds asUtc = date + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
  return static_cast<std::int32_t>(asUtc.time_since_epoch().count() - static_cast<std::int64_t>(t));
}

std::size_t utcTimeChars(char (&text)[utcTimeCapacity], std::int64_t millisecondsSince1970) {
  using namespace std::chrono;
  // Works like the local form with no offset added, so day and clock are in UTC.
  const sys_time<milliseconds> now{milliseconds(millisecondsSince1970)};
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss clock{now - day};
  if (dateOfFourDigits(date)) {
    char* p = text;
    putDate(p, date, 'T', clock);
    *p++ = 'Z';
    return static_cast<std::size_t>(p - text);
  }
  const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  // Clamped for the same reasons as in localTimeChars.
  return static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1));
}

std::string utcTimeText(std::int64_t millisecondsSince1970) {
  char text[utcTimeCapacity];
  return std::string(text, utcTimeChars(text, millisecondsSince1970));
}

}  // namespace text
