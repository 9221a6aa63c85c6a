/*
 * Implements a civil date-time held as signed milliseconds from 1899-12-30 midnight. Dates become
 * day numbers through daysFromCivil, shifted by kEpochOffset and scaled by kMsPerDay. Decoding
 * splits the count with floor division into a day number and a non-negative time of day, so values
 * before the epoch still read forward within their own day. formatDateTime and toRegionalText
 * render through decodeDate and decodeTime. parseIso reads fixed-width text and builds values
 * through encodeDate and encodeTime, so it shares their validation and their ConvertError
 * messages.
 */
#include "time/datetime.h"

#include <cmath>

namespace platform::time {

namespace {

constexpr char kDateEncodeError[] = "Invalid argument to date encode";
constexpr char kTimeEncodeError[] = "Invalid argument to time encode";

// Rounds the quotient toward negative infinity, where built-in division truncates toward zero:
// floorDiv(-1, 400) gives q = 0 with remainder -1 and differing signs, so it returns -1;
// truncation would leave the era at 0 and make the unsigned casts below wrap for years before 1.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts January and February as months 11 and 12 of the previous year, so the leap day is the
    // last day of the shifted year.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: March 1 gives (153*0+2)/5 = 0, January 1 gives m+9 = 10, so
    // (1530+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // Leap days inside the 400-year era are yoe/4 - yoe/100; the 400-year rule is carried by the
    // era itself.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant shifts the count so that 1970-01-01 gives 0, as the static_assert below checks.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Removes the era's leap days before dividing by 365, so the year of the era comes out exact
    // on day 365 of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so mp 10 and 11 become January and February.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Adds the year back for January and February, undoing the shift in daysFromCivil.
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Equals -25569, as checked below; subtracting it turns 1970-based days into epoch-based days.
constexpr std::int64_t kEpochOffset = daysFromCivil(1899, 12, 30);
static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(-kEpochOffset == 25569);

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Indexes with month - 1, so month must already be 1..12; isValidDate checks that before
    // calling here.
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

bool isValidTime(int hour, int minute, int second, int millisecond) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           millisecond >= 0 && millisecond < 1000;
}

// The floor keeps msOfDay in [0, kMsPerDay): ms = -1 gives day -1 and 86399999 ms, which is
// 23:59:59.999 of the previous day.
std::int64_t dayNumber(std::int64_t ms) { return floorDiv(ms, kMsPerDay); }
std::int64_t msOfDay(std::int64_t ms) { return ms - dayNumber(ms) * kMsPerDay; }

// The sign goes before the zeros, and width counts digits only: -5 with width 2 gives "-05".
void appendPadded(std::string& out, long long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

// Each clause must hold before the next runs, so daysInMonth only sees months 1..12.
bool DateTime::isValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

DateTime DateTime::encodeDate(int year, int month, int day) {
    if (!isValidDate(year, month, day)) throw ConvertError(kDateEncodeError);
    // For 2024-05-06, daysFromCivil gives 19849; subtracting -25569 gives 45418, midnight of that
    // day.
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset;
    return fromMs(days * kMsPerDay);
}

DateTime DateTime::encodeTime(int hour, int minute, int second, int millisecond) {
    if (!isValidTime(hour, minute, second, millisecond)) throw ConvertError(kTimeEncodeError);
    // 60LL keeps the arithmetic in 64 bits; the result lies in 0..kMsPerDay-1, a time of day on
    // day 0.
    return fromMs(((hour * 60LL + minute) * 60 + second) * 1000 + millisecond);
}

DateTime DateTime::encodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                  int millisecond) {
    // The date is encoded first, so a bad date reports the date error even when the time is also
    // bad.
    const DateTime date = encodeDate(year, month, day);
    return date.addMs(encodeTime(hour, minute, second, millisecond).ms());
}

// The floating form keeps the time of day as the absolute fraction, also before 1899-12-30:
// -1.25 is 1899-12-29 06:00.
DateTime DateTime::fromDays(double days) {
    // Far beyond the years 1..9999; refused before the conversion to integers overflows.
    if (!std::isfinite(days) || std::fabs(days) > 1e7) throw ConvertError("Invalid floating-point date");
    // Truncation rather than floor: -1.25 gives whole -1 and fraction 0.25, so ms = -86400000 +
    // 21600000 = -64800000, which dayNumber places on day -1 at 06:00. Because of this, -0.5 and
    // 0.5 give the same value.
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    // A fraction that rounds up to a whole day carries into the next day through the addition
    // below.
    auto ms = static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(kMsPerDay)));
    return fromMs(static_cast<std::int64_t>(whole) * kMsPerDay + ms);
}

double DateTime::toDays() const {
    const std::int64_t day = dayNumber(ms_);
    const double fraction = static_cast<double>(msOfDay(ms_)) / static_cast<double>(kMsPerDay);
    // Mirrors fromDays: ms -64800000 is day -1 with fraction 0.25, so the result is -1 - 0.25 =
    // -1.25.
    return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

void DateTime::decodeDate(int& year, int& month, int& day) const {
    // Converts back to the 1970-based count that civilFromDays expects.
    civilFromDays(dayNumber(ms_) + kEpochOffset, year, month, day);
}

void DateTime::decodeTime(int& hour, int& minute, int& second, int& millisecond) const {
    std::int64_t rest = msOfDay(ms_);
    // rest is never negative, so each remainder is a plain digit group.
    millisecond = static_cast<int>(rest % 1000);
    rest /= 1000;
    second = static_cast<int>(rest % 60);
    rest /= 60;
    minute = static_cast<int>(rest % 60);
    hour = static_cast<int>(rest / 60);
}

// Each of these three accessors decodes the whole date; call decodeDate once when several parts
// are needed.
int DateTime::year() const { int y, m, d; decodeDate(y, m, d); return y; }
int DateTime::month() const { int y, m, d; decodeDate(y, m, d); return m; }
int DateTime::day() const { int y, m, d; decodeDate(y, m, d); return d; }
// No modulo is needed: msOfDay is below kMsPerDay, so the hour is 0..23.
int DateTime::hour() const { return static_cast<int>(msOfDay(ms_) / 3'600'000); }
int DateTime::minute() const { return static_cast<int>(msOfDay(ms_) / 60'000 % 60); }
int DateTime::second() const { return static_cast<int>(msOfDay(ms_) / 1000 % 60); }
int DateTime::millisecond() const { return static_cast<int>(msOfDay(ms_) % 1000); }

// Floors to the value's own midnight, also before the epoch: 1899-12-29 06:00 gives -86400000.
DateTime DateTime::datePart() const { return fromMs(dayNumber(ms_) * kMsPerDay); }
DateTime DateTime::timePart() const { return fromMs(msOfDay(ms_)); }
// Milliseconds count here, unlike the midnight test in toRegionalText.
bool DateTime::hasTime() const { return msOfDay(ms_) != 0; }

int DateTime::dayOfWeek() const {
    // Day 0, 1899-12-30, was a Saturday.
    const std::int64_t day = dayNumber(ms_);
    // day % 7 can be -6..6; adding 7 makes it non-negative and adding 6 maps day 0 (Saturday) to
    // 7. Day 1 gives 14 % 7 + 1 = 1 (Sunday); day -1 gives 12 % 7 + 1 = 6 (Friday).
    return static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
}

int DateTime::minutesOfDay() const { return static_cast<int>(msOfDay(ms_) / 60'000); }

std::string formatDateTime(std::string_view format, DateTime value) {
    int year, month, day, hour, minute, second, ms;
    value.decodeDate(year, month, day);
    value.decodeTime(hour, minute, second, ms);
    std::string out;
    out.reserve(format.size() + 8);
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        const char token = lower(c);
        // Counts the following characters with the same case-folded letter; each case then sets
        // how many of them it consumes.
        std::size_t run = 1;
        while (i + run < format.size() && lower(format[i + run]) == token) ++run;
        switch (token) {
            case 'y':
                // "y" and "yy" give two digits, three or more the full year.
                if (run <= 2) appendPadded(out, year % 100, 2);
                else appendPadded(out, year, 4);
                break;
            // Consumes at most two letters, so "mmm" prints "05" and then "5"; the same holds for
            // d, h, n and s.
            case 'm': appendPadded(out, month, run >= 2 ? 2 : 1); run = std::min<std::size_t>(run, 2); break;
            case 'd': appendPadded(out, day, run >= 2 ? 2 : 1); run = std::min<std::size_t>(run, 2); break;
            case 'h': appendPadded(out, hour, run >= 2 ? 2 : 1); run = std::min<std::size_t>(run, 2); break;
            case 'n': appendPadded(out, minute, run >= 2 ? 2 : 1); run = std::min<std::size_t>(run, 2); break;
            case 's': appendPadded(out, second, run >= 2 ? 2 : 1); run = std::min<std::size_t>(run, 2); break;
            // Two z's consume two letters but use width 1, so "zz" prints "5" for 5 ms.
            case 'z': appendPadded(out, ms, run >= 3 ? 3 : 1); run = std::min<std::size_t>(run, 3); break;
            case '"':
            case '\'': {
                // Quoted text is copied without its quotes.
                const std::size_t close = format.find(c, i + 1);
                const std::size_t end = close == std::string_view::npos ? format.size() : close;
                out.append(format.substr(i + 1, end - i - 1));
                // Consumes the text and both quotes: "'at'" at i = 0 has close = 3, so run = 4.
                run = (close == std::string_view::npos ? end : close + 1) - i;
                break;
            }
            default:
                out.push_back(c);
                run = 1;
                break;
        }
        i += run;
    }
    return out;
}

std::string toRegionalText(DateTime value) {
    // Like the platform, the time is left out when hours, minutes and seconds are all zero.
    if (value.hour() == 0 && value.minute() == 0 && value.second() == 0) {
        return formatDateTime("dd/mm/yyyy", value);
    }
    return formatDateTime("dd/mm/yyyy hh:nn:ss", value);
}

namespace {

[[noreturn]] void invalidText(std::string_view text) {
    throw ConvertError("'" + std::string(text) + "' is not a valid date and time");
}

// Needs exactly count ASCII digits with no sign, and fails if they would run past the end; out is
// left untouched on failure.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char c = text[pos + k];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// "hh:nn:ss" with an optional fraction of 1 to 9 digits, of which milliseconds are kept.
DateTime parseTimeText(std::string_view whole, std::string_view text) {
    int hour = 0, minute = 0, second = 0;
    // The short-circuit order keeps every index in range: readDigits at 0 proves two characters
    // exist, and the size test comes before text[2].
    if (!readDigits(text, 0, 2, hour) || text.size() < 8 || text[2] != ':' ||
        !readDigits(text, 3, 2, minute) || text[5] != ':' || !readDigits(text, 6, 2, second)) {
        invalidText(whole);
    }
    int ms = 0;
    if (text.size() > 8) {
        const std::string_view fraction = text.substr(9);
        // Requires '.' followed by 1 to 9 digits; nine digits at most still fit in an int for the
        // check below.
        if (text[8] != '.' || fraction.empty() || fraction.size() > 9) invalidText(whole);
        int ignored = 0;
        // The value is discarded; the call only confirms that every character of the fraction is a
        // digit.
        if (!readDigits(fraction, 0, fraction.size(), ignored)) invalidText(whole);
        // Takes the first three digits and pads with zeros: ".1" gives 100, and ".123999999" gives
        // 123, truncated rather than rounded.
        for (std::size_t k = 0; k < 3; ++k) ms = ms * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
    }
    // Ranges are checked here, so "24:00:00" fails with the time-encode message, not the text
    // message.
    return DateTime::encodeTime(hour, minute, second, ms);
}

}  // namespace

DateTime parseIso(std::string_view text) {
    // A colon at index 2 marks a time alone; "7:08:09" has it at index 1, so it takes the date
    // path and fails there.
    if (text.size() >= 3 && text[2] == ':') return parseTimeText(text, text);
    int year = 0, month = 0, day = 0;
    // The size test comes first, so text[4] and text[7] are in range.
    if (text.size() < 10 || !readDigits(text, 0, 4, year) || text[4] != '-' ||
        !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day)) {
        invalidText(text);
    }
    // Impossible dates such as 2024-02-30 throw the date-encode error from here.
    const DateTime date = DateTime::encodeDate(year, month, day);
    if (text.size() == 10) return date;
    // Only a single space may separate date and time, so "T" is refused.
    if (text[10] != ' ') invalidText(text);
    // The rest must be a full time; "2024-05-06 " leaves empty text, which readDigits refuses.
    return date.addMs(parseTimeText(text, text.substr(11)).ms());
}

}  // namespace platform::time
