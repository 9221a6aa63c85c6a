#pragma once
// Date-times as JSON: epoch milliseconds, ISO 8601 texts and the host's time-zone rules.
#include <cstdint>
#include <string>
#include <string_view>

namespace jsonobject {

// Days since 1899-12-30 (day 25569 is 1970-01-01), local wall time.
struct TDateTime {
    double value = 0;
    friend constexpr bool operator==(TDateTime, TDateTime) = default;
};

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr double kUnixDateDelta = 25569;

// The time-zone rules of the host. The real one reads the C library (TZ); tests may
// install fixed rules.
class ITimeZoneSource {
public:
    virtual ~ITimeZoneSource() = default;
    // Wall-clock milliseconds since 1970-01-01 on each side; false leaves the time unconverted.
    virtual bool UtcToLocal(std::int64_t utcMs, std::int64_t& localMs) const = 0;
    virtual bool LocalToUtc(std::int64_t localMs, std::int64_t& utcMs) const = 0;
    // Minutes, UTC = local + bias, at this moment; 0 when unknown.
    virtual int CurrentBias() const = 0;
};

class CLibraryTimeZone final : public ITimeZoneSource {
public:
    bool UtcToLocal(std::int64_t utcMs, std::int64_t& localMs) const override;
    bool LocalToUtc(std::int64_t localMs, std::int64_t& utcMs) const override;
    int CurrentBias() const override;
};

// Windows-form zone information: UTC = local + bias; the standard and daylight biases are
// added in their seasons; the rules give month, week of month 1..5 (5 = last), weekday
// (0 = Sunday), hour and minute, or an absolute date when wYear is set.
struct TSystemTime {
    std::uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0,
                  wMilliseconds = 0;
};
struct TTimeZoneInformation {
    std::int32_t Bias = 0;
    TSystemTime StandardDate;
    std::int32_t StandardBias = 0;
    TSystemTime DaylightDate;
    std::int32_t DaylightBias = 0;
};

class RuleTimeZone final : public ITimeZoneSource {
public:
    explicit RuleTimeZone(TTimeZoneInformation tzi, std::int64_t (*nowUtcMs)() = nullptr)
        : FTzi(tzi), FNow(nowUtcMs) {}
    // Bias in minutes at an instant given as UTC or as local time; false for invalid rules.
    bool ZoneStateAt(std::int64_t ms, bool isUtc, int& bias) const;
    bool UtcToLocal(std::int64_t utcMs, std::int64_t& localMs) const override;
    bool LocalToUtc(std::int64_t localMs, std::int64_t& utcMs) const override;
    int CurrentBias() const override;

private:
    TTimeZoneInformation FTzi;
    std::int64_t (*FNow)();
};

// The source the conversions use; nullptr restores the C library one. Not thread-safe:
// set it at start-up or in tests.
void SetTimeZoneSource(const ITimeZoneSource* source);
const ITimeZoneSource& CurrentTimeZoneSource();

TDateTime UtcToLocalTime(TDateTime utc);
TDateTime LocalToUtcTime(TDateTime local);
int CurrentZoneBias();

std::int64_t LocalDateTimeToMillis(TDateTime d);
TDateTime MillisToLocalDateTime(std::int64_t ms);

// ISO 8601 date, time and zone forms into epoch milliseconds.
bool ParseIsoDateTimeMillis(std::u16string_view text, std::int64_t& ms);

// Civil calendar helpers (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d);
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d);
bool IsLeapYear(std::int64_t y);
unsigned DaysInMonth(std::int64_t y, unsigned m);

// "dd/mm/yyyy[ hh:nn[:ss]]", the host's short date format, as the last fallback for date
// texts; false when the text is not one.
bool HostTextToDateTime(std::u16string_view text, TDateTime& d);

}  // namespace jsonobject
