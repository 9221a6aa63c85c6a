/*
 * SystemClock reads the realtime clock to the millisecond and builds a local DateTime from it;
 * currentClock returns the Clock held in a process-wide atomic pointer, which starts at a constant
 * SystemClock and falls back to it when given nullptr.
 */
#include "time/clock.h"

#include <atomic>
#include <ctime>

namespace platform::time {

DateTime SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    // A leap second shows as second 60; keep it inside the minute.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return DateTime::encodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min, second, static_cast<int>(ts.tv_nsec / 1'000'000));
}

namespace {

// Constant-initialized, so currentClock works even from other static initializers.
constinit const SystemClock kSystemClock;
std::atomic<const Clock*> gClock{&kSystemClock};

}  // namespace

const Clock& currentClock() { return *gClock.load(std::memory_order_acquire); }

// The clock passed in must outlive its time as current; the release store pairs with the acquire
// load in currentClock.
void setCurrentClock(const Clock* clock) {
    gClock.store(clock ? clock : &kSystemClock, std::memory_order_release);
}

}  // namespace platform::time
