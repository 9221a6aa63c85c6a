#pragma once
#include "time/datetime.h"

namespace platform::time {

// Source of "now" in local civil time; injectable so tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    DateTime now() const override;
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(DateTime value) : value_(value) {}
    DateTime now() const override { return value_; }
    void set(DateTime value) { value_ = value; }
    void advanceMinutes(std::int64_t minutes) { value_ = value_.addMinutes(minutes); }

private:
    DateTime value_;
};

// The clock the service uses; tests may replace it. Never null.
const Clock& currentClock();
void setCurrentClock(const Clock* clock);  // nullptr restores the system clock

}  // namespace platform::time
