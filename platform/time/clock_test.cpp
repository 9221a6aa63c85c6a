#include "time/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace platform::time {
namespace {

TEST(SystemClock, AgreesWithTheCLibraryLocalTime) {
    // std::time reads the coarse clock, which may lag the precise one by a tick: at a second's
    // turn it could still name the second before the clock's reading.
    auto seconds = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    const std::time_t before = seconds();
    const DateTime now = SystemClock().now();
    const std::time_t after = seconds();
    auto local = [](std::time_t t) {
        tm parts{};
        localtime_r(&t, &parts);
        return DateTime::encodeDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                                        parts.tm_min, parts.tm_sec);
    };
    EXPECT_GE(now, local(before));
    EXPECT_LT(now, local(after).addSeconds(1));
}

TEST(CurrentClock, CanBeReplacedAndRestored) {
    FixedClock fixed(DateTime::encodeDateTime(2024, 5, 6, 10, 0, 0));
    setCurrentClock(&fixed);
    EXPECT_EQ(currentClock().now(), DateTime::encodeDateTime(2024, 5, 6, 10, 0, 0));
    fixed.advanceMinutes(61);
    EXPECT_EQ(currentClock().now(), DateTime::encodeDateTime(2024, 5, 6, 11, 1, 0));
    fixed.set(DateTime::encodeDate(2000, 1, 1));
    EXPECT_EQ(currentClock().now(), DateTime::encodeDate(2000, 1, 1));
    setCurrentClock(nullptr);
    EXPECT_NE(dynamic_cast<const SystemClock*>(&currentClock()), nullptr);
}

}  // namespace
}  // namespace platform::time
