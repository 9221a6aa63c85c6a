/*
 * GoogleTest cases for DateTime and its text functions, built only through the public API. They
 * check known day numbers and a long day-by-day round trip, validation and its exact error
 * messages, and part decoding on both sides of the epoch. Further cases cover day of week, the
 * floating form, exact arithmetic, format tokens, regional text, and which texts parseIso accepts
 * or refuses.
 */
#include "time/datetime.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::time {
namespace {

TEST(DateTimeEncode, KnownDaysFromTheEpoch) {
    // Day numbers of the platform's floating form.
    const struct { int y, m, d; std::int64_t days; } cases[] = {
        {1899, 12, 30, 0}, {1899, 12, 31, 1}, {1900, 1, 1, 2}, {1899, 12, 29, -1},
        {1900, 3, 1, 61}, {1970, 1, 1, 25569}, {2000, 2, 29, 36585}, {2024, 5, 6, 45418},
        {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1600, 3, 1, -109511},
    };
    for (const auto& c : cases) {
        const DateTime d = DateTime::encodeDate(c.y, c.m, c.d);
        // Every encoded date must be exactly midnight of its day number.
        EXPECT_EQ(d.ms(), c.days * kMsPerDay) << c.y << "-" << c.m << "-" << c.d;
        int y, m, dd;
        d.decodeDate(y, m, dd);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(dd, c.d);
    }
}

TEST(DateTimeEncode, EveryDayRoundTripsAcrossCenturies) {
    // Walk day by day through the leap-year rules around 1700-2100 and before the epoch.
    DateTime d = DateTime::encodeDate(1695, 1, 1);
    // Starts at the day before 1695-01-01, so the first step must match the new-year case.
    int prevYear = 1694, prevMonth = 12, prevDay = 31;
    for (int i = 0; i < 160'000; ++i, d = d.addDays(1)) {
        int y, m, dd;
        d.decodeDate(y, m, dd);
        const bool nextDay = (y == prevYear && m == prevMonth && dd == prevDay + 1);
        const bool nextMonth = (y == prevYear && m == prevMonth + 1 && dd == 1);
        // A new year is accepted only directly after December 31.
        const bool nextYear = (y == prevYear + 1 && m == 1 && dd == 1 && prevMonth == 12 && prevDay == 31);
        ASSERT_TRUE(nextDay || nextMonth || nextYear) << y << "-" << m << "-" << dd;
        // Re-encoding the decoded parts must give back the same millisecond count.
        ASSERT_EQ(DateTime::encodeDate(y, m, dd), d);
        prevYear = y; prevMonth = m; prevDay = dd;
    }
}

TEST(DateTimeEncode, RejectsImpossibleDates) {
    // Covers the leap rules, month lengths, month and day zero, and years just outside 1..9999.
    const struct { int y, m, d; bool valid; } cases[] = {
        {2024, 2, 29, true}, {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
        {2024, 4, 31, false}, {2024, 4, 30, true}, {2024, 13, 1, false}, {2024, 0, 1, false},
        {2024, 1, 0, false}, {2024, 1, 32, false}, {0, 1, 1, false}, {1, 1, 1, true},
        {9999, 12, 31, true}, {10000, 1, 1, false}, {-5, 1, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTime::isValidDate(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
        if (c.valid) {
            EXPECT_NO_THROW(DateTime::encodeDate(c.y, c.m, c.d));
        } else {
            // The try block checks the message as well as the type, which EXPECT_THROW alone would
            // not.
            try {
                DateTime::encodeDate(c.y, c.m, c.d);
                ADD_FAILURE() << "no error for " << c.y << "-" << c.m << "-" << c.d;
            } catch (const ConvertError& e) {
                EXPECT_STREQ(e.what(), "Invalid argument to date encode");
            }
        }
    }
}

TEST(DateTimeEncode, RejectsImpossibleTimes) {
    const struct { int h, n, s, z; bool valid; } cases[] = {
        {0, 0, 0, 0, true}, {23, 59, 59, 999, true}, {24, 0, 0, 0, false}, {10, 60, 0, 0, false},
        {10, 0, 60, 0, false}, {10, 0, 0, 1000, false}, {-1, 0, 0, 0, false}, {0, -1, 0, 0, false},
    };
    for (const auto& c : cases) {
        if (c.valid) {
            // A valid time sits on day 0, so its count equals its milliseconds since midnight.
            EXPECT_EQ(DateTime::encodeTime(c.h, c.n, c.s, c.z).ms(), ((c.h * 60LL + c.n) * 60 + c.s) * 1000 + c.z);
        } else {
            try {
                DateTime::encodeTime(c.h, c.n, c.s, c.z);
                ADD_FAILURE() << "no error for " << c.h << ":" << c.n << ":" << c.s << "." << c.z;
            } catch (const ConvertError& e) {
                EXPECT_STREQ(e.what(), "Invalid argument to time encode");
            }
        }
    }
    // encodeDateTime fails for a bad date and for a bad time alike.
    EXPECT_THROW(DateTime::encodeDateTime(2024, 2, 30, 10, 0, 0), ConvertError);
    EXPECT_THROW(DateTime::encodeDateTime(2024, 2, 3, 24, 0, 0), ConvertError);
}

TEST(DateTimeParts, DecodeBeforeAndAfterTheEpoch) {
    // Values on both sides of the epoch and at both ends of the range, with time parts that must
    // come back unchanged.
    const struct { int y, mo, d, h, mi, s, ms; } cases[] = {
        {2024, 5, 6, 7, 8, 9, 5}, {1899, 12, 29, 6, 0, 0, 0}, {1899, 12, 30, 23, 59, 59, 999},
        {1, 1, 1, 0, 0, 0, 1}, {9999, 12, 31, 23, 59, 59, 999}, {987, 3, 4, 12, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const DateTime v = DateTime::encodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
        EXPECT_EQ(v.year(), c.y);
        EXPECT_EQ(v.month(), c.mo);
        EXPECT_EQ(v.day(), c.d);
        EXPECT_EQ(v.hour(), c.h);
        EXPECT_EQ(v.minute(), c.mi);
        EXPECT_EQ(v.second(), c.s);
        EXPECT_EQ(v.millisecond(), c.ms);
        EXPECT_EQ(v.datePart(), DateTime::encodeDate(c.y, c.mo, c.d));
        EXPECT_EQ(v.timePart(), DateTime::encodeTime(c.h, c.mi, c.s, c.ms));
        EXPECT_EQ(v.minutesOfDay(), c.h * 60 + c.mi);
    }
}

TEST(DateTimeParts, HasTimeOnlyOffMidnight) {
    EXPECT_FALSE(DateTime::encodeDate(2024, 5, 6).hasTime());
    EXPECT_TRUE(DateTime::encodeDateTime(2024, 5, 6, 0, 0, 0, 1).hasTime());
    // 1899-12-01 has a negative count, yet its midnight still has no time, because the time of day
    // uses floor division.
    EXPECT_FALSE(DateTime::encodeDate(1899, 12, 1).hasTime());
    EXPECT_TRUE(DateTime::encodeDateTime(1899, 12, 1, 0, 0, 1).hasTime());
}

TEST(DateTimeParts, DayOfWeekStartsOnSunday) {
    const struct { int y, m, d, dow; } cases[] = {
        {1899, 12, 30, 7}, {1899, 12, 31, 1}, {1899, 12, 29, 6}, {2024, 5, 5, 1},
        {2024, 5, 6, 2}, {2024, 5, 11, 7}, {2000, 1, 1, 7}, {1, 1, 1, 2},
    };
    for (const auto& c : cases) {
        // The 13:00 time checks that the time of day does not shift the weekday; 1899-12-30 must
        // give 7 (Saturday).
        EXPECT_EQ(DateTime::encodeDateTime(c.y, c.m, c.d, 13, 0, 0).dayOfWeek(), c.dow) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(DateTimeDays, FloatingFormKeepsAbsoluteFractionBeforeTheEpoch) {
    // The negative rows check the forward-counting fraction: -2.5 is 1899-12-28 at 12:00, not
    // 1899-12-27.
    const struct { double days; int y, m, d, h, n; } cases[] = {
        {0.0, 1899, 12, 30, 0, 0}, {0.25, 1899, 12, 30, 6, 0}, {1.5, 1899, 12, 31, 12, 0},
        {-1.25, 1899, 12, 29, 6, 0}, {-1.0, 1899, 12, 29, 0, 0}, {45418.75, 2024, 5, 6, 18, 0},
        {-2.5, 1899, 12, 28, 12, 0},
    };
    for (const auto& c : cases) {
        const DateTime v = DateTime::fromDays(c.days);
        EXPECT_EQ(v, DateTime::encodeDateTime(c.y, c.m, c.d, c.h, c.n, 0)) << c.days;
        // These fractions are exact in binary, so an exact double comparison is valid.
        EXPECT_DOUBLE_EQ(v.toDays(), c.days);
    }
    // Milliseconds survive the trip through the floating form.
    const DateTime precise = DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9, 5);
    // 07:08:09.005 must survive the double and come back to the same millisecond.
    EXPECT_EQ(DateTime::fromDays(precise.toDays()), precise);
    // 1e300 is beyond the accepted size and must throw rather than overflow.
    EXPECT_THROW(DateTime::fromDays(1e300), ConvertError);
}

TEST(DateTimeArithmetic, StepsAreExact) {
    const DateTime base = DateTime::encodeDateTime(2024, 2, 28, 23, 30, 0);
    // Crossing midnight from 23:30 must land on the leap day.
    EXPECT_EQ(base.addMinutes(30), DateTime::encodeDate(2024, 2, 29));
    EXPECT_EQ(base.addDays(2), DateTime::encodeDateTime(2024, 3, 1, 23, 30, 0));
    EXPECT_EQ(base.addSeconds(-1), DateTime::encodeDateTime(2024, 2, 28, 23, 29, 59));
    EXPECT_EQ(base.addMs(1).millisecond(), 1);
    DateTime d = DateTime::encodeDateTime(2024, 1, 1, 8, 0, 0);
    for (int i = 0; i < 100'000; ++i) d = d.addMinutes(15);
    // 100000 steps of 15 minutes are 1041 days (96 per day) plus 64 steps, that is 16 hours; any
    // drift would show here.
    EXPECT_EQ(d, DateTime::encodeDateTime(2024, 1, 1, 8, 0, 0).addDays(100'000 / 96).addMinutes(15 * (100'000 % 96)));
    // Ordering comes from the millisecond count, so one millisecond after midnight compares
    // greater.
    EXPECT_LT(DateTime::encodeDate(2024, 1, 1), DateTime::encodeDateTime(2024, 1, 1, 0, 0, 0, 1));
}

TEST(FormatDateTime, Tokens) {
    const DateTime v = DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9, 5);
    // The rows cover padded and unpadded tokens, upper case, quoted text, brackets copied as plain
    // characters, and an empty format.
    const struct { const char* format; const char* text; } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-05-06 07:08:09.005"},
        {"dd/mm/yy", "06/05/24"},
        {"hh:mm", "07:05"},  // mm is always the month
        {"hh:nn", "07:08"},
        {"d/m/yyyy h:n:s z", "6/5/2024 7:8:9 5"},
        {"YYYYMMDDHHNNSS", "20240506070809"},
        {"'at' hh\"h\"", "at 07h"},
        {"[yyyy]", "[2024]"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDateTime(c.format, v), c.text) << c.format;
    // The full year is zero-padded to four digits.
    EXPECT_EQ(formatDateTime("yyyy", DateTime::encodeDate(987, 1, 1)), "0987");
}

TEST(FormatDateTime, RegionalText) {
    // DateTime() is count 0, the epoch; the 500 ms row shows that milliseconds alone do not add
    // the time.
    const struct { DateTime value; const char* text; } cases[] = {
        {DateTime::encodeDate(2024, 5, 6), "06/05/2024"},
        {DateTime::encodeDateTime(2024, 5, 6, 0, 0, 1), "06/05/2024 00:00:01"},
        {DateTime::encodeDateTime(2024, 5, 6, 18, 30, 0), "06/05/2024 18:30:00"},
        {DateTime::encodeDateTime(2024, 5, 6, 0, 0, 0, 500), "06/05/2024"},
        {DateTime(), "30/12/1899"},
    };
    for (const auto& c : cases) EXPECT_EQ(toRegionalText(c.value), c.text);
}

TEST(ParseIso, DriverTexts) {
    // A fraction is padded or cut to milliseconds: ".1" gives 100, and nine digits keep only the
    // first three.
    const struct { const char* text; DateTime value; } cases[] = {
        {"2024-05-06", DateTime::encodeDate(2024, 5, 6)},
        {"2024-05-06 07:08:09", DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9)},
        {"2024-05-06 07:08:09.1", DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9, 100)},
        {"2024-05-06 07:08:09.123", DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9, 123)},
        {"2024-05-06 07:08:09.123999999", DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9, 123)},
        {"0987-01-02 00:00:00", DateTime::encodeDate(987, 1, 2)},
        {"07:08:09", DateTime::encodeTime(7, 8, 9)},
        {"23:59:59.999", DateTime::encodeTime(23, 59, 59, 999)},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIso(c.text), c.value) << c.text;
}

TEST(ParseIso, RejectsEverythingElse) {
    // The rows cover unpadded fields, wrong separators, "T", missing seconds, an empty or
    // ten-digit fraction, trailing characters, impossible dates and times, and a trailing space.
    // EXPECT_THROW checks only the type, so the rows refused by encodeDate or encodeTime pass as
    // well.
    for (const char* text : {"", "2024-5-6", "2024/05/06", "2024-05-06T07:08:09", "2024-05-06 07:08",
                             "2024-05-06 07:08:09.", "2024-05-06 07:08:09.1234567890", "2024-05-06 07:08:09x",
                             "2024-02-30", "2024-05-06 24:00:00", "7:08:09", "abcd-ef-gh", "2024-05-06 "}) {
        EXPECT_THROW(parseIso(text), ConvertError) << text;
    }
}

}  // namespace
}  // namespace platform::time
