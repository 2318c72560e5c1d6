// Moments as text: local time with its offset for a person, UTC for programs.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "text/time_text.h"

namespace {

struct LocalTime {
  std::int64_t ms;
  std::int32_t offset;
  const char* text;
};

void PrintTo(const LocalTime& c, std::ostream* os) { *os << c.text; }

class LocalTimes : public ::testing::TestWithParam<LocalTime> {};

// The table gives local time with its offset from UTC, as a person reads a clock; JSON and CSV keep UTC.
TEST_P(LocalTimes, CarryTheirOffsetFromUtc) {
  EXPECT_EQ(text::localTimeText(GetParam().ms, GetParam().offset), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalTimes,
                         ::testing::Values(LocalTime{1700000000123, 0, "2023-11-14 22:13:20.123 +00:00"},
                                           LocalTime{1700000000123, 3600, "2023-11-14 23:13:20.123 +01:00"},
                                           LocalTime{1700000000123, 7200, "2023-11-15 00:13:20.123 +02:00"},
                                           LocalTime{1700000000123, -19800, "2023-11-14 16:43:20.123 -05:30"},
                                           LocalTime{1700000000007, 20700, "2023-11-15 03:58:20.007 +05:45"},
                                           LocalTime{-1, 0, "1969-12-31 23:59:59.999 +00:00"},
                                           LocalTime{0, -36000, "1969-12-31 14:00:00.000 -10:00"},
                                           LocalTime{253402300799999, 0, "9999-12-31 23:59:59.999 +00:00"},
                                           LocalTime{253402300800000, 0, "10000-01-01 00:00:00.000 +00:00"},
                                           LocalTime{-62167219200001, 0, "-001-12-31 23:59:59.999 +00:00"}));

struct UtcTime {
  std::int64_t ms;
  const char* text;
};

void PrintTo(const UtcTime& c, std::ostream* os) { *os << c.text; }

class UtcTimes : public ::testing::TestWithParam<UtcTime> {};

// JSON and CSV give UTC, milliseconds always three digits, a year of four digits or more.
TEST_P(UtcTimes, AreWrittenWithMillisecondsAndZ) { EXPECT_EQ(text::utcTimeText(GetParam().ms), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, UtcTimes,
                         ::testing::Values(UtcTime{1700000000123, "2023-11-14T22:13:20.123Z"},
                                           UtcTime{1700000000007, "2023-11-14T22:13:20.007Z"},
                                           UtcTime{0, "1970-01-01T00:00:00.000Z"},
                                           UtcTime{-1, "1969-12-31T23:59:59.999Z"},
                                           UtcTime{253402300800000, "10000-01-01T00:00:00.000Z"}));

}  // namespace
