/*
 * Converts between TDateTime day counts, Unix epoch milliseconds and time zones, and parses ISO
 * 8601 and dd/mm/yyyy texts. Calendar arithmetic goes through DaysFromCivil and CivilFromDays,
 * which count days from 1970-01-01 in the proleptic Gregorian calendar. Every zone conversion asks
 * one global ITimeZoneSource. That source is the C library zone unless SetTimeZoneSource installed
 * another, such as a RuleTimeZone built from Windows-form standard and daylight rules. The
 * TDateTime helpers turn days into milliseconds, ask the source and turn the answer back into
 * days, keeping the input when the source fails. ParseIsoDateTimeMillis scans text with IsoReader
 * and resolves a text without a zone by the current zone bias.
 */
#include <algorithm>
#include "json_datetime.h"

#include <cmath>
#include <ctime>

#include "json_text.h"

namespace jsonobject {

namespace {

// Returned by CurrentTimeZoneSource whenever gZone is null.
const CLibraryTimeZone kCLibraryZone;
// Not owned: an installed source must outlive every conversion that uses it.
const ITimeZoneSource* gZone = nullptr;

// Rounds toward negative infinity where C++ division truncates: FloorDiv(-1500, 1000) truncates to
// -1, the remainder -500 is non-zero and the signs differ, so it returns -2. b must be non-zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Years outside this range cannot be represented by the C library's broken-down time.
constexpr std::int64_t kMaxAbsMs = 8'000'000'000'000'000LL;

}  // namespace

// Gregorian rule: 2000 and 2024 are leap years, 1900 and 2021 are not.
bool IsLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, since it indexes kDays directly; only February depends on the year.
unsigned DaysInMonth(std::int64_t y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Shifts the year to begin on 1 March so the leap day falls last. era counts 400-year cycles of
// 146097 days, yoe is the year within the cycle and doy the day within the March-based year.
// 719468 is the day number of 1970-01-01 counted from 0000-03-01. Example 1970-01-01: y becomes
// 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Floor division for negative years keeps yoe within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil. It splits the shifted day count into era and day of era, then removes
// the leap days at 4, 100 and 400 years to find the year of era. Example z = 0: doe 135080, yoe
// 369, doy 306, mp 10, so d = 1, m = 1 and y = 1969 + 1 = 1970.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// ---- C library zone ----

bool CLibraryTimeZone::UtcToLocal(std::int64_t utcMs, std::int64_t& localMs) const {
    // Limits the range before narrowing to time_t.
    if (utcMs > kMaxAbsMs || utcMs < -kMaxAbsMs) return false;
    // Flooring puts -1 ms in second -1, the second that contains it. The millisecond part survives
    // because the offset is added to utcMs itself.
    std::time_t t = static_cast<std::time_t>(FloorDiv(utcMs, 1000));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return false;
    // tm_gmtoff is seconds east of UTC: at UTC-3 it is -10800, so local = utc - 10,800,000.
    localMs = utcMs + static_cast<std::int64_t>(tm.tm_gmtoff) * 1000;
    return true;
}

bool CLibraryTimeZone::LocalToUtc(std::int64_t localMs, std::int64_t& utcMs) const {
    if (localMs > kMaxAbsMs || localMs < -kMaxAbsMs) return false;
    // msPart stays within 0..999 even for negative input: -1500 gives secs -2 and msPart 500.
    std::int64_t secs = FloorDiv(localMs, 1000);
    std::int64_t msPart = localMs - secs * 1000;
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    // Reading the local milliseconds as UTC yields the wall-clock fields that mktime then
    // interprets as local time.
    if (!gmtime_r(&t, &tm)) return false;
    tm.tm_isdst = -1;
    // mktime normalises its argument, so it gets a copy and tm keeps the requested fields for the
    // comparisons below.
    std::tm probe = tm;
    std::time_t u = mktime(&probe);
    if (u == static_cast<std::time_t>(-1)) {
        // -1 is also a valid moment; check it by converting back.
        std::tm back{};
        if (!localtime_r(&u, &back) || back.tm_sec != tm.tm_sec || back.tm_min != tm.tm_min) return false;
    }
    // A wall time the clock skipped (spring forward) has no instant of its own; like the
    // zone rules, read it with the offset in force after the change.
    std::tm back{};
    // An instant whose hour, minute or day differs from the request means that wall time does not
    // exist in this zone.
    if (localtime_r(&u, &back) && (back.tm_hour != tm.tm_hour || back.tm_min != tm.tm_min || back.tm_mday != tm.tm_mday)) {
        auto offsetAt = [](std::time_t at, long& off) {
            std::tm x{};
            if (!localtime_r(&at, &x)) return false;
            off = x.tm_gmtoff;
            return true;
        };
        long first = 0, second = 0, after = 0;
        // first is the offset at mktime's guess, and second is the offset at the instant that
        // guess implies. The later of the two candidates lies after the change, and its offset is
        // applied. Example: CET 2021-03-28 02:30 has offsets +3600 and +7200, giving candidates
        // 01:30 and 00:30 UTC. The later, 01:30 UTC, has offset +7200, so u becomes 00:30 UTC
        // whichever offset mktime tried first.
        if (!offsetAt(u, first) || !offsetAt(static_cast<std::time_t>(secs - first), second)) return false;
        const std::time_t later = static_cast<std::time_t>(std::max(secs - first, secs - second));
        if (!offsetAt(later, after)) return false;
        u = static_cast<std::time_t>(secs - after);
    }
    utcMs = static_cast<std::int64_t>(u) * 1000 + msPart;
    return true;
}

// Negates tm_gmtoff and converts it to minutes, so -10800 gives 180; 0 if localtime_r fails.
int CLibraryTimeZone::CurrentBias() const {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return 0;
    return static_cast<int>(-tm.tm_gmtoff / 60);
}

// ---- Windows-form rules ----

namespace {

// Day of month of the rule in year y: absolute, or the n-th weekday (5 = last existing).
unsigned RuleDay(const TSystemTime& r, std::int64_t y) {
    // With wYear set the rule is a fixed date and wDay is its day of month.
    if (r.wYear != 0) return r.wDay;
    std::int64_t first = DaysFromCivil(y, r.wMonth, 1);
    int wdFirst = static_cast<int>(((first % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday (4)
    // day is the month's first wDayOfWeek; wDay - 1 weeks are then added, and a week is taken back
    // while past the month's end. Example: 1 November 2018 was a Thursday (4), so the first Sunday
    // is 1 + (0 - 4 + 7) % 7 = 4. The fifth Sunday of February 2021 is 7 + 28 = 35, cut back to
    // 28.
    unsigned day = 1 + static_cast<unsigned>((r.wDayOfWeek - wdFirst + 7) % 7);
    day += 7 * (r.wDay - 1u);
    while (day > DaysInMonth(y, r.wMonth)) day -= 7;
    return day;
}

// <0, 0, >0 as the wall time stands to the rule's moment in the same year.
int CompareWithRule(std::int64_t ms, const TSystemTime& r) {
    // The rule is taken in the year of ms itself; floor division keeps pre-1970 times on their own
    // day.
    std::int64_t days = FloorDiv(ms, kMsPerDay);
    std::int64_t secs = (ms - days * kMsPerDay) / 1000;
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    // Compares month, then day, then hour and minute; the rule's wSecond and wMilliseconds play no
    // part.
    if (m != r.wMonth) return m < r.wMonth ? -1 : 1;
    unsigned rd = RuleDay(r, y);
    if (d != rd) return d < rd ? -1 : 1;
    std::int64_t rs = r.wHour * 3600 + r.wMinute * 60;
    return secs < rs ? -1 : secs == rs ? 0 : 1;
}

bool RuleValid(const TSystemTime& r) {
    if (r.wMonth < 1 || r.wMonth > 12) return false;
    // Weekday form: week 1..5 and weekday 0..6. Absolute form: only a day of 1..31 is required.
    if (r.wYear == 0) return r.wDay >= 1 && r.wDay <= 5 && r.wDayOfWeek <= 6;
    return r.wDay >= 1 && r.wDay <= 31;
}

std::int64_t SystemNowMs() { return static_cast<std::int64_t>(std::time(nullptr)) * 1000; }

}  // namespace

bool RuleTimeZone::ZoneStateAt(std::int64_t ms, bool isUtc, int& bias) const {
    // Without a daylight rule the bias is Bias alone; StandardBias is not added.
    if (FTzi.DaylightDate.wMonth == 0) {
        bias = FTzi.Bias;
        return true;
    }
    // A daylight rule needs a standard rule too, and both must pass RuleValid.
    if (FTzi.StandardDate.wMonth == 0 || !RuleValid(FTzi.StandardDate) || !RuleValid(FTzi.DaylightDate))
        return false;
    std::int64_t forStandard = ms, forDaylight = ms;
    // Each rule moment is a wall time on the clock in force just before it, so a UTC instant is
    // shifted by that season's bias. Example Southern (Bias 180, DaylightBias -60): 2018-11-04
    // 03:00 UTC gives forDaylight 00:00 local, the rule's moment, so daylight begins.
    if (isUtc) {
        forStandard = ms - static_cast<std::int64_t>(FTzi.Bias + FTzi.DaylightBias) * 60000;
        forDaylight = ms - static_cast<std::int64_t>(FTzi.Bias + FTzi.StandardBias) * 60000;
    }
    const bool afterDaylight = CompareWithRule(forDaylight, FTzi.DaylightDate) >= 0;
    const bool beforeStandard = CompareWithRule(forStandard, FTzi.StandardDate) < 0;
    bool daylight;
    // A daylight start in the same or a later month than the standard start means summer spans the
    // new year, so either condition suffices. Otherwise daylight lies between the two rules and
    // both must hold.
    if (FTzi.DaylightDate.wMonth >= FTzi.StandardDate.wMonth) daylight = afterDaylight || beforeStandard;
    else daylight = afterDaylight && beforeStandard;
    bias = FTzi.Bias + (daylight ? FTzi.DaylightBias : FTzi.StandardBias);
    return true;
}

bool RuleTimeZone::UtcToLocal(std::int64_t utcMs, std::int64_t& localMs) const {
    int bias;
    if (!ZoneStateAt(utcMs, true, bias)) return false;
    // bias 180 turns 21:00 UTC into 18:00 local.
    localMs = utcMs - static_cast<std::int64_t>(bias) * 60000;
    return true;
}

bool RuleTimeZone::LocalToUtc(std::int64_t localMs, std::int64_t& utcMs) const {
    int bias;
    // Local input is compared with the rules unshifted, so a skipped wall time at or after the
    // daylight moment gets the daylight bias.
    if (!ZoneStateAt(localMs, false, bias)) return false;
    utcMs = localMs + static_cast<std::int64_t>(bias) * 60000;
    return true;
}

int RuleTimeZone::CurrentBias() const {
    int bias;
    // FNow lets callers fix the present moment; the system clock has whole-second precision.
    // Invalid rules give 0.
    return ZoneStateAt(FNow ? FNow() : SystemNowMs(), true, bias) ? bias : 0;
}

void SetTimeZoneSource(const ITimeZoneSource* source) { gZone = source; }
const ITimeZoneSource& CurrentTimeZoneSource() { return gZone ? *gZone : kCLibraryZone; }

namespace {
std::int64_t DaysToMs(double days) {
    // Example: 25569.5 days becomes 0.5 * 86,400,000 = 43,200,000 ms.
    return RoundToInt64((days - kUnixDateDelta) * static_cast<double>(kMsPerDay));
}
double MsToDays(std::int64_t ms) { return static_cast<double>(ms) / kMsPerDay + kUnixDateDelta; }
}  // namespace

TDateTime UtcToLocalTime(TDateTime utc) {
    std::int64_t local;
    // Non-finite values are returned before the integer conversion; a failing source also leaves
    // the value as given.
    if (!std::isfinite(utc.value) || !CurrentTimeZoneSource().UtcToLocal(DaysToMs(utc.value), local)) return utc;
    return TDateTime{MsToDays(local)};
}

TDateTime LocalToUtcTime(TDateTime local) {
    std::int64_t utc;
    if (!std::isfinite(local.value) || !CurrentTimeZoneSource().LocalToUtc(DaysToMs(local.value), utc)) return local;
    return TDateTime{MsToDays(utc)};
}

int CurrentZoneBias() { return CurrentTimeZoneSource().CurrentBias(); }

std::int64_t LocalDateTimeToMillis(TDateTime d) {
    std::int64_t local = DaysToMs(d.value);
    std::int64_t utc = local;
    // On failure the local milliseconds are returned as if already UTC, so under invalid rules
    // 25569.0 gives 0.
    if (!CurrentTimeZoneSource().LocalToUtc(local, utc)) utc = local;
    return utc;
}

TDateTime MillisToLocalDateTime(std::int64_t ms) {
    std::int64_t local = ms;
    if (!CurrentTimeZoneSource().UtcToLocal(ms, local)) local = ms;
    return TDateTime{MsToDays(local)};
}

// ---- ISO 8601 ----

namespace {

// Forward-only cursor over UTF-16 text. Peek returns 0 past the end, so character tests fail there
// without their own bounds checks. A failed Digits may already have consumed digits, so callers
// abandon the parse rather than retry.
class IsoReader {
public:
    explicit IsoReader(std::u16string_view s) : s_(s) {}
    bool End() const { return p_ >= s_.size(); }
    char16_t Peek(std::size_t ahead = 0) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : 0; }
    bool IsDigitAt(std::size_t ahead) const {
        char16_t c = Peek(ahead);
        return c >= u'0' && c <= u'9';
    }
    bool Digits(int count, int& v) {
        v = 0;
        for (int i = 0; i < count; ++i) {
            if (!IsDigitAt(0)) return false;
            v = v * 10 + (s_[p_++] - u'0');
        }
        return true;
    }
    bool Take(char16_t c) {
        // Checking End stops Take(0) from matching the 0 that Peek returns past the end.
        if (Peek() != c || End()) return false;
        ++p_;
        return true;
    }
    std::size_t DigitRun() const {
        std::size_t n = 0;
        while (IsDigitAt(n)) ++n;
        return n;
    }
    void Skip() { ++p_; }

private:
    std::u16string_view s_;
    std::size_t p_ = 0;
};

// hh[[:]mm[[:]ss]][(.|,)digits]; returns ms of day.
bool ReadTime(IsoReader& r, std::int64_t& msOfDay) {
    int hh, mm = 0, ss = 0, ms = 0;
    if (!r.Digits(2, hh)) return false;
    // The first separator fixes the form: 1 for hh:mm:ss, 0 for hhmmss, and the seconds must
    // follow it. So 18:0000 stops after the minutes, and 1800:00 leaves :00 for the caller to
    // reject.
    int sep = -1;  // unknown
    auto part = [&](int& out) -> bool {
        if (sep == -1) {
            if (r.Peek() == u':') sep = 1;
            else if (r.IsDigitAt(0)) sep = 0;
            else return false;
        }
        if (sep == 1) {
            if (r.Peek() != u':') return false;
            r.Skip();
        } else if (!r.IsDigitAt(0)) {
            return false;
        }
        return r.Digits(2, out);
    };
    // Minutes and seconds are optional, so a bare hour such as 18 is read.
    if (r.Peek() == u':' || r.IsDigitAt(0)) {
        if (!part(mm)) return false;
        if ((sep == 1 && r.Peek() == u':') || (sep == 0 && r.IsDigitAt(0))) {
            if (!part(ss)) return false;
        }
    }
    if (r.Peek() == u'.' || r.Peek() == u',') {
        r.Skip();
        // The digits are a whole number of milliseconds, however many there are.
        if (!r.IsDigitAt(0)) return false;
        // .5 gives 5 ms, .500 gives 500 and .0005 gives 5; .5000 reaches 5000 and fails.
        while (r.IsDigitAt(0)) {
            ms = ms * 10 + (r.Peek() - u'0');
            if (ms > 999) return false;
            r.Skip();
        }
    }
    if (hh > 23 || mm > 59 || ss > 59 || ms > 999) return false;
    msOfDay = ((hh * 60LL + mm) * 60 + ss) * 1000 + ms;
    return true;
}

}  // namespace

bool ParseIsoDateTimeMillis(std::u16string_view text, std::int64_t& result) {
    IsoReader r(text);
    std::int64_t days = 0;
    std::int64_t msOfDay = 0;
    bool haveDate = false;
    bool haveTime = false;
    // A leading T, or two digits and a colon, start a time-only text dated 1970-01-01, since days
    // stays 0. Anything else must open with a four-digit year.
    const char16_t c0 = r.Peek();
    if (c0 == u'T' || c0 == u't') {
        r.Skip();
        if (!ReadTime(r, msOfDay)) return false;
        haveTime = true;
    } else if (r.IsDigitAt(0) && r.IsDigitAt(1) && r.Peek(2) == u':') {
        if (!ReadTime(r, msOfDay)) return false;
        haveTime = true;
    } else {
        int year;
        if (!r.Digits(4, year)) return false;
        haveDate = true;
        unsigned month = 1, day = 1;
        std::int64_t dayOfYear = 0;  // ordinal and week forms
        bool ordinal = false;
        const char16_t next = r.Peek();
        // After the year '-' separates date parts, so it is not a zone start: 2021-03 is a month,
        // 2021+03 a zone.
        const bool zoneNext = next == u'Z' || next == u'z' || next == u'+';
        if (!r.End() && next != u'T' && next != u't' && next != u' ' && !zoneNext) {
            bool sep = r.Peek() == u'-';
            if (sep) r.Skip();
            if (r.Peek() == u'W' || r.Peek() == u'w') {
                r.Skip();
                int week, wd;
                if (!r.Digits(2, week)) return false;
                if (sep && !r.Take(u'-')) return false;
                if (!r.Digits(1, wd)) return false;
                if (week > 53) return false;
                std::int64_t jan1 = DaysFromCivil(year, 1, 1);
                // Day 0 (1970-01-01, Thursday) gives 4. Week 1 holds the year's first Thursday, so
                // if 1 January falls Monday to Thursday seven days are taken back. 2021-W01-1:
                // Friday (5) gives 7 + 1 - 5 + 1 = 4, 4 January. 2020W011: Wednesday (3) gives 6 -
                // 7 = -1, 30 December 2019.
                int jan1wd = static_cast<int>(((jan1 % 7) + 7 + 3) % 7) + 1;  // ISO: Monday 1 .. Sunday 7
                dayOfYear = week * 7 + wd - jan1wd + 1;
                if (jan1wd <= 4) dayOfYear -= 7;
                ordinal = true;
            } else {
                // The digit count picks the form. After '-', three digits make an ordinal day and
                // two a month with optional -DD. Without '-', two digits make a month and four a
                // month and day, so 2021-0301 fails.
                std::size_t run = r.DigitRun();
                int v;
                if (sep && run == 3) {
                    if (!r.Digits(3, v)) return false;
                    dayOfYear = v;
                    ordinal = true;
                } else if (sep && run == 2) {
                    r.Digits(2, v);
                    month = static_cast<unsigned>(v);
                    if (r.Peek() == u'-') {
                        r.Skip();
                        if (r.DigitRun() != 2) return false;
                        r.Digits(2, v);
                        day = static_cast<unsigned>(v);
                    }
                } else if (!sep && (run == 2 || run == 4)) {
                    r.Digits(2, v);
                    month = static_cast<unsigned>(v);
                    if (run == 4) {
                        r.Digits(2, v);
                        day = static_cast<unsigned>(v);
                    }
                } else {
                    return false;
                }
                if (!ordinal && (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))) return false;
            }
        }
        // Ordinal and week days count from 1 January, so day 60 of 2021 is 1 March and a negative
        // day lands in the previous year.
        days = ordinal ? DaysFromCivil(year, 1, 1) + dayOfYear - 1 : DaysFromCivil(year, month, day);
        if (r.Peek() == u'T' || r.Peek() == u't' || (r.Peek() == u' ' && !r.End())) {
            r.Skip();
            if (!ReadTime(r, msOfDay)) return false;
            haveTime = true;
        }
    }
    (void)haveTime;
    std::int64_t offsetMs = 0;
    bool zoned = false;
    // Trailing text must be a zone and needs a date before it, so T10:30Z fails.
    if (!r.End()) {
        if (!haveDate) return false;
        char16_t z = r.Peek();
        if (z == u'Z' || z == u'z') {
            r.Skip();
            zoned = true;
        } else if (z == u'+' || z == u'-') {
            r.Skip();
            int hh, mm = 0;
            if (!r.Digits(2, hh)) return false;
            if (r.Peek() == u':') {
                r.Skip();
                if (!r.Digits(2, mm)) return false;
            } else if (r.IsDigitAt(0)) {
                if (!r.Digits(2, mm)) return false;
            }
            if (hh > 23 || mm > 59) return false;
            // East-positive: +01:30 gives 5,400,000 ms, so 18:00 becomes 16:30 UTC; -03:00 turns
            // 18:00 into 21:00 UTC.
            offsetMs = (hh * 60LL + mm) * 60000 * (z == u'-' ? -1 : 1);
            zoned = true;
        }
        if (!r.End()) return false;
    }
    std::int64_t local = days * kMsPerDay + msOfDay;
    if (zoned) result = local - offsetMs;
    else result = local + static_cast<std::int64_t>(CurrentZoneBias()) * 60000;
    return true;
}

// Needs two-digit day and month and a four-digit year. The time is optional; when given, the
// minutes are required and the seconds optional. d is written only on success and holds wall time
// with no zone conversion. Example 01/03/2021 18:00: 18687 + 25569 + 64800 / 86400 = 44256.75.
bool HostTextToDateTime(std::u16string_view text, TDateTime& d) {
    IsoReader r(text);
    int dd, mm, yyyy, hh = 0, nn = 0, ss = 0;
    if (!r.Digits(2, dd) || !r.Take(u'/') || !r.Digits(2, mm) || !r.Take(u'/') || !r.Digits(4, yyyy)) return false;
    if (!r.End()) {
        if (!r.Take(u' ') || !r.Digits(2, hh) || !r.Take(u':') || !r.Digits(2, nn)) return false;
        if (!r.End() && (!r.Take(u':') || !r.Digits(2, ss))) return false;
        if (!r.End()) return false;
    }
    if (mm < 1 || mm > 12 || dd < 1 || static_cast<unsigned>(dd) > DaysInMonth(yyyy, static_cast<unsigned>(mm)) ||
        hh > 23 || nn > 59 || ss > 59)
        return false;
    std::int64_t days = DaysFromCivil(yyyy, static_cast<unsigned>(mm), static_cast<unsigned>(dd));
    d.value = static_cast<double>(days) + kUnixDateDelta + (hh * 3600.0 + nn * 60 + ss) / 86400.0;
    return true;
}

}  // namespace jsonobject
