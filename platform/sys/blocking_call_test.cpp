#include "sys/blocking_call.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform::sys {
namespace {

struct Seen {
    std::vector<Wait> kinds;
    std::vector<Deadline> untils;
    bool answer = true;
};

bool record(void* context, Wait kind, Deadline until) {
    auto& seen = *static_cast<Seen*>(context);
    seen.kinds.push_back(kind);
    seen.untils.push_back(until);
    return seen.answer;
}

// The hook hears what the thread waits on and until when, and its answer comes back.
TEST(BlockingCall, CallsTheHookOfTheCallingThreadOnly) {
    Seen seen;
    const auto until = std::chrono::steady_clock::now();
    setBlockingHook(&record, &seen);
    EXPECT_TRUE(aboutToBlock(Wait::Database));
    std::thread([] { EXPECT_TRUE(aboutToBlock(Wait::Outside)); }).join();  // a thread without a hook
    seen.answer = false;
    EXPECT_FALSE(aboutToBlock(Wait::Outside, until));
    setBlockingHook(nullptr, nullptr);
    EXPECT_TRUE(aboutToBlock(Wait::Outside, until));
    EXPECT_EQ(seen.kinds, (std::vector<Wait>{Wait::Database, Wait::Outside}));
    EXPECT_EQ(seen.untils, (std::vector<Deadline>{std::nullopt, until}));
}

}  // namespace
}  // namespace platform::sys
