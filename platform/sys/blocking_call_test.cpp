#include "sys/blocking_call.h"

#include <gtest/gtest.h>

#include <memory>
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

// Before a wait outside, and only then, the thread gives up what it registered, before the
// host hears of the wait; what another thread registered, or what is gone, is left alone.
TEST(BlockingCall, OutsideWaitReleasesWhatTheThreadHoldsBeforeTheHook) {
    struct Heard {
        int released = 0;
        std::vector<int> releasedWhenHookRan;
    } heard;
    setBlockingHook(
        [](void* context, Wait, Deadline) {
            auto& h = *static_cast<Heard*>(context);
            h.releasedWhenHookRan.push_back(h.released);
            return true;
        },
        &heard);
    int othersReleased = 0;
    auto other = std::make_unique<OutsideWaitRelease>([&] { ++othersReleased; });  // this thread's too
    {
        OutsideWaitRelease first([&] { ++heard.released; });
        OutsideWaitRelease second([&] { ++heard.released; });
        std::thread([&] {
            OutsideWaitRelease elsewhere([&] { ADD_FAILURE() << "released for another thread's wait"; });
            EXPECT_TRUE(aboutToBlock(Wait::Database));
        }).join();
        EXPECT_TRUE(aboutToBlock(Wait::Database));
        EXPECT_EQ(heard.released, 0);
        EXPECT_TRUE(aboutToBlock(Wait::Outside));
        EXPECT_EQ(heard.released, 2);
        EXPECT_EQ(othersReleased, 1);
        std::thread([&] { other.reset(); }).join();  // gone, from another thread
        EXPECT_TRUE(aboutToBlock(Wait::Outside));
        EXPECT_EQ(heard.released, 4);
        EXPECT_EQ(othersReleased, 1);
    }
    EXPECT_TRUE(aboutToBlock(Wait::Outside));
    EXPECT_EQ(heard.released, 4);
    setBlockingHook(nullptr, nullptr);
    EXPECT_EQ(heard.releasedWhenHookRan, (std::vector<int>{0, 2, 4, 4}));
}

// A thread without a host hook gives up the same before its outside waits.
TEST(BlockingCall, OutsideWaitReleasesWithoutAHook) {
    int released = 0;
    std::thread([&] {
        OutsideWaitRelease held([&] { ++released; });
        EXPECT_TRUE(aboutToBlock(Wait::Outside));
    }).join();
    EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace platform::sys
