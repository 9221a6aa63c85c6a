#pragma once
// Date-time value counted from 1899-12-30 00:00:00 in whole milliseconds, civil time,
// no time zone. Exact, so "the same moment" comparisons and day steps never drift.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::time {

// Raised for an impossible date or time (month 13, 31 April, hour 24).
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr std::int64_t kMsPerDay = 86'400'000;

class DateTime {
public:
    constexpr DateTime() = default;
    static constexpr DateTime fromMs(std::int64_t ms) { DateTime d; d.ms_ = ms; return d; }
    // The platform's floating form: days since 1899-12-30, fraction = time of day (before
    // 1899-12-30 the fraction still counts forward: -1.25 is 1899-12-29 06:00). Rounds to
    // the millisecond; throws ConvertError for a non-finite or far out-of-range number.
    static DateTime fromDays(double days);

    // Validating compositions; throw ConvertError.
    static DateTime encodeDate(int year, int month, int day);
    static DateTime encodeTime(int hour, int minute, int second, int millisecond = 0);
    static DateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                   int millisecond = 0);
    static bool isValidDate(int year, int month, int day);

    constexpr std::int64_t ms() const { return ms_; }
    double toDays() const;

    void decodeDate(int& year, int& month, int& day) const;
    void decodeTime(int& hour, int& minute, int& second, int& millisecond) const;
    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int millisecond() const;

    DateTime datePart() const;
    DateTime timePart() const;       // time of day only, on 1899-12-30
    bool hasTime() const;            // false exactly at midnight
    int dayOfWeek() const;           // 1 = Sunday ... 7 = Saturday
    int minutesOfDay() const;

    DateTime addDays(std::int64_t days) const { return fromMs(ms_ + days * kMsPerDay); }
    DateTime addMinutes(std::int64_t minutes) const { return fromMs(ms_ + minutes * 60'000); }
    DateTime addSeconds(std::int64_t seconds) const { return fromMs(ms_ + seconds * 1000); }
    DateTime addMs(std::int64_t ms) const { return fromMs(ms_ + ms); }

    friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

private:
    std::int64_t ms_ = 0;
};

// Formats with the tokens the system uses: yyyy, yy, mm, dd, hh, nn, ss, zzz (any case;
// single letters d, m, h, n, s, z give no leading zero); "mm" right after "hh" still means
// month, so minutes are always "nn". Text in single or double quotes is copied without the
// quotes; other characters are copied.
std::string formatDateTime(std::string_view format, DateTime value);

// The host's regional short date and long time ("dd/mm/yyyy hh:nn:ss"); the date alone
// when hours, minutes and seconds are zero, as the platform's date-time-to-text conversion
// does (it ignores milliseconds there).
std::string toRegionalText(DateTime value);

// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss[.f]" (the form ODBC drivers deliver; a fraction
// of 1 to 9 digits, milliseconds kept, the rest dropped) and "hh:nn:ss[.f]". Throws
// ConvertError on anything else.
DateTime parseIso(std::string_view text);

}  // namespace platform::time
