#include "http/worker_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using platform::http::WorkerTurns;
using namespace std::chrono_literals;

namespace {

void waitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
}

}  // namespace

// Free turns are taken without waiting; without one a worker rests until one is handed over.
TEST(WorkerTurns, AWorkerWithoutATurnRestsUntilOneIsHandedOver) {
    WorkerTurns turns(1);
    auto& first = turns.enlist(nullptr);
    auto& second = turns.enlist(nullptr);
    ASSERT_TRUE(turns.take(first));
    EXPECT_TRUE(first.watching.load());
    EXPECT_EQ(turns.freeTurns(), 0);

    auto rested = std::async(std::launch::async, [&] { return turns.take(second); });
    waitUntil([&] { return turns.resting() == 1; });
    ASSERT_EQ(turns.resting(), 1);
    turns.handOver(first);  // about to wait on another process
    ASSERT_EQ(rested.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(rested.get());
    EXPECT_FALSE(first.watching.load());
    EXPECT_TRUE(second.watching.load());
}

// A turn is given once, whoever gives it: the worker itself and the watching thread may both try.
TEST(WorkerTurns, ATurnIsGivenOnlyOnce) {
    WorkerTurns turns(1);
    auto& w = turns.enlist(nullptr);
    ASSERT_TRUE(turns.take(w));
    turns.give(w);
    turns.give(w);
    EXPECT_EQ(turns.freeTurns(), 1);
}

// While a worker listens for requests nobody is woken for a given turn: the next worker to
// end a request takes it. When the last listener stops, a resting worker is woken for it.
TEST(WorkerTurns, NobodyIsWokenWhileAnotherListens) {
    WorkerTurns turns(2);
    auto& a = turns.enlist(nullptr);
    auto& b = turns.enlist(nullptr);
    auto& c = turns.enlist(nullptr);
    ASSERT_TRUE(turns.take(a));
    ASSERT_TRUE(turns.take(b));
    auto rested = std::async(std::launch::async, [&] { return turns.take(c); });
    waitUntil([&] { return turns.resting() == 1; });
    turns.startListening();  // b waits for requests
    EXPECT_FALSE(turns.give(a));
    EXPECT_EQ(rested.wait_for(50ms), std::future_status::timeout);
    turns.stopListening();  // b took a request: the free turn must not stay unused
    ASSERT_EQ(rested.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(rested.get());
}

// A request that runs for long gives its worker's turn to a resting worker at the next tick;
// one that has just begun keeps it.
TEST(WorkerTurns, LongRequestsLoseTheirTurnAtTheTick) {
    WorkerTurns turns(1);
    auto& busy = turns.enlist(nullptr);
    auto& idle = turns.enlist(nullptr);
    ASSERT_TRUE(turns.take(busy));
    const auto now = WorkerTurns::Clock::now();
    busy.since.store((now - 5ms).time_since_epoch().count());
    auto rested = std::async(std::launch::async, [&] { return turns.take(idle); });
    waitUntil([&] { return turns.resting() == 1; });
    turns.tick(now);
    EXPECT_TRUE(busy.watching.load());
    turns.tick(now + WorkerTurns::kLongRequest);
    ASSERT_EQ(rested.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(rested.get());
    EXPECT_FALSE(busy.watching.load());
}

// At stop resting workers wake without a turn, and later ones take none.
TEST(WorkerTurns, StopWakesRestingWorkersWithoutATurn) {
    WorkerTurns turns(0);
    auto& w = turns.enlist(nullptr);
    auto rested = std::async(std::launch::async, [&] { return turns.take(w); });
    waitUntil([&] { return turns.resting() == 1; });
    turns.stop();
    ASSERT_EQ(rested.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(rested.get());
    EXPECT_FALSE(turns.take(w));
    turns.dismiss(w);
}
