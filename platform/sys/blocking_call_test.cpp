#include "sys/blocking_call.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform::sys {
namespace {

void count(void* context) { ++*static_cast<int*>(context); }

TEST(BlockingCall, CallsTheHookOfTheCallingThreadOnly) {
    int calls = 0;
    setBlockingHook(&count, &calls);
    aboutToBlock();
    std::thread([] { aboutToBlock(); }).join();  // a thread without a hook
    aboutToBlock();
    setBlockingHook(nullptr, nullptr);
    aboutToBlock();
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace platform::sys
