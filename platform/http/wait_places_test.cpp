#include "http/wait_places.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using platform::http::WaitPlaces;
using namespace std::chrono_literals;

namespace {

using Answer = WaitPlaces::Answer;

void waitUntilWaiting(WaitPlaces& places, int count) {
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (places.waiting() < count && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(places.waiting(), count);
}

}  // namespace

// A place given up goes to the one who asked first, not to one who asks just then.
TEST(WaitPlaces, PlacesGoInTheOrderAsked) {
    WaitPlaces places(1, 10s);
    ASSERT_EQ(places.take(), Answer::Taken);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            EXPECT_EQ(places.take(), Answer::Taken);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            places.leave();
        });
        waitUntilWaiting(places, i + 1);
    }
    places.leave();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(places.take(), Answer::Taken);  // the last one left it free
}

// Every place held and none given up: one who asks is told so once stuckAfter has passed
// since the last change, and at once when it passed already.
TEST(WaitPlaces, AskingInVainOnlyWhenNothingMovesForStuckAfter) {
    WaitPlaces places(2, 100ms);
    ASSERT_EQ(places.take(), Answer::Taken);
    ASSERT_EQ(places.take(), Answer::Taken);
    EXPECT_EQ(places.take(), Answer::Stuck);
    EXPECT_EQ(places.take(), Answer::Stuck);
    EXPECT_EQ(places.waiting(), 0);
    places.leave();
    EXPECT_EQ(places.take(), Answer::Taken);
}

// Holders that keep giving places up keep the waiters waiting however long their turn takes:
// here the last of five waits five holdings of a third of stuckAfter each.
TEST(WaitPlaces, WaitersOfAMovingQueueAreNeverStuck) {
    const auto stuckAfter = 900ms;
    WaitPlaces places(1, stuckAfter);
    ASSERT_EQ(places.take(), Answer::Taken);
    std::vector<std::future<Answer>> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] {
            const Answer answer = places.take();
            if (answer == Answer::Taken) {
                std::this_thread::sleep_for(stuckAfter / 3);
                places.leave();
            }
            return answer;
        }));
        waitUntilWaiting(places, i + 1);
    }
    std::this_thread::sleep_for(stuckAfter / 3);
    places.leave();
    for (auto& w : waiters) EXPECT_EQ(w.get(), Answer::Taken);
}

// Stopping tells those waiting at once; a free place is still taken.
TEST(WaitPlaces, StopEndsTheWaitButNotAFreePlace) {
    WaitPlaces places(2, 10min);
    ASSERT_EQ(places.take(), Answer::Taken);
    ASSERT_EQ(places.take(), Answer::Taken);
    auto waiter = std::async(std::launch::async, [&] { return places.take(); });
    waitUntilWaiting(places, 1);
    places.stop();
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), Answer::Stopped);
    EXPECT_EQ(places.take(), Answer::Stopped);
    places.leave();
    EXPECT_EQ(places.take(), Answer::Taken);
}

// A place free now is taken at once; none free, nothing changes and nobody waits.
TEST(WaitPlaces, TryTakeTakesOnlyAFreePlace) {
    WaitPlaces places(1, 10s);
    EXPECT_TRUE(places.tryTake());
    EXPECT_FALSE(places.tryTake());
    EXPECT_EQ(places.waiting(), 0);
    places.leave();
    EXPECT_TRUE(places.tryTake());
}

// The asker's own deadline ends its wait (Late) before the stuck rule would, and a place given
// up before it comes is taken; with kNeverStuck nothing but the deadline or a place ends it,
// however long nothing moves.
TEST(WaitPlaces, TheAskersDeadlineEndsItsWait) {
    struct Case {
        std::chrono::milliseconds stuckAfter;
        std::chrono::milliseconds until;  // from the ask
        std::chrono::milliseconds leaveAfter;
        Answer answer;
    };
    const Case cases[] = {
        {10s, 200ms, 10s, Answer::Late},
        {10s, 5s, 200ms, Answer::Taken},
        {WaitPlaces::kNeverStuck, 600ms, 10s, Answer::Late},
        {WaitPlaces::kNeverStuck, 10s, 600ms, Answer::Taken},  // long past what a stuck rule allows
        {100ms, 10s, 10s, Answer::Stuck},
    };
    for (const Case& c : cases) {
        WaitPlaces places(1, c.stuckAfter);
        ASSERT_EQ(places.take(), Answer::Taken);
        const auto start = std::chrono::steady_clock::now();
        auto waiter = std::async(std::launch::async, [&] { return places.take(start + c.until); });
        const bool ended = waiter.wait_for(c.leaveAfter) == std::future_status::ready;
        if (!ended) places.leave();
        ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
        const Answer answer = waiter.get();
        EXPECT_EQ(answer, c.answer) << c.until.count() << " ms, place given up after " << c.leaveAfter.count() << " ms";
        if (c.answer == Answer::Late) EXPECT_GE(std::chrono::steady_clock::now() - start, c.until);
        EXPECT_EQ(places.waiting(), 0);
    }
}

// A holder that goes on being answered (statement after statement) keeps the others waiting
// their turn, never refused as stuck; a database that answers nobody is told once as stuck,
// however many are refused, and its end once a holder is answered again.
TEST(WaitPlaces, OnlyAnAnswerLessSpellIsStuckAndItIsToldOnceWithItsEnd) {
    std::mutex mutex;
    std::vector<bool> told;
    WaitPlaces places(1, 200ms, [&](bool stuck) {
        std::lock_guard lock(mutex);
        told.push_back(stuck);
    });
    ASSERT_EQ(places.take(), Answer::Taken);
    std::atomic<bool> answering{true};
    std::thread holder([&] {
        for (int i = 0; i < 30 && answering; ++i) {
            std::this_thread::sleep_for(20ms);
            places.answered();
        }
    });
    auto waiter = std::async(std::launch::async, [&] { return places.take(); });
    EXPECT_EQ(waiter.wait_for(500ms), std::future_status::timeout) << "refused while its holder was answered";
    answering = false;
    holder.join();
    EXPECT_EQ(waiter.get(), Answer::Stuck);
    EXPECT_EQ(places.take(), Answer::Stuck);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(told, std::vector<bool>{true});
    }
    places.answered();
    places.leave();
    EXPECT_EQ(places.take(), Answer::Taken);
    std::lock_guard lock(mutex);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}
