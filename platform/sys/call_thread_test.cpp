#include "sys/call_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform::sys {
namespace {

using namespace std::chrono_literals;

Deadline in(std::chrono::milliseconds ms) { return std::chrono::steady_clock::now() + ms; }

// A call that hangs until the test lets it go.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::function<void()> hang() {
        return [f = opened] { f.wait(); };
    }
};

void waitUntilNoneRuns(const CallLimit& limit) {
    for (int i = 0; i < 500 && limit.running() > 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(limit.running(), 0);
    EXPECT_EQ(limit.left(), 0);
}

// Every call of one object runs on the same thread of its own, in order; what a call throws
// reaches the caller.
TEST(CallThread, RunsTheCallsInOrderOnOneThreadOfTheirOwn) {
    CallThread calls(std::make_shared<CallLimit>(1));
    std::vector<std::thread::id> where;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls.run([&, i] { where.push_back(std::this_thread::get_id()); order.push_back(i); }, in(5s)),
                  CallThread::Outcome::Returned);
    }
    EXPECT_EQ(calls.run([&] { order.push_back(3); }, std::nullopt), CallThread::Outcome::Returned);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(where.size(), 3u);
    EXPECT_NE(where[0], std::this_thread::get_id());
    EXPECT_EQ(where[1], where[0]);
    EXPECT_EQ(where[2], where[0]);
    EXPECT_THROW(calls.run([] { throw std::runtime_error("library error"); }, in(5s)), std::runtime_error);
    EXPECT_FALSE(calls.left());
}

// A call not back by its deadline is left to its thread: the caller goes on, later calls of
// the object are refused unrun, and once the left call returns the last call given runs on
// that same thread before it ends, and the call no longer counts.
TEST(CallThread, ACallPastItsDeadlineIsLeftToItsThread) {
    auto limit = std::make_shared<CallLimit>(4);
    Gate gate;
    std::promise<std::thread::id> hungOn, lastOn;
    std::atomic<int> later{0};
    {
        CallThread calls(limit);
        calls.whenLeftReturns([&] { lastOn.set_value(std::this_thread::get_id()); });
        EXPECT_EQ(calls.run(
                      [&, hang = gate.hang()] {
                          hungOn.set_value(std::this_thread::get_id());
                          hang();
                      },
                      in(100ms)),
                  CallThread::Outcome::Late);
        EXPECT_TRUE(calls.left());
        EXPECT_EQ(limit->left(), 1);
        EXPECT_EQ(calls.run([&] { ++later; }, in(5s)), CallThread::Outcome::Refused);
    }  // the object goes; its thread stays in the call
    EXPECT_EQ(limit->running(), 1);
    EXPECT_EQ(limit->left(), 1);
    EXPECT_EQ(later, 0);
    gate.open.set_value();
    auto last = lastOn.get_future();
    ASSERT_EQ(last.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(last.get(), hungOn.get_future().get());
    waitUntilNoneRuns(*limit);
}

// The limit counts every thread in a call, waited for or left: at the limit a call of any
// object sharing it is refused unrun and gets no thread, at once when left calls alone fill it;
// once calls return, calls run again.
TEST(CallThread, AtTheLimitNewCallsAreRefused) {
    auto limit = std::make_shared<CallLimit>(2);
    Gate gate;
    std::atomic<int> ran{0};
    CallThread leftOne(limit), waitedFor(limit), other(limit);
    EXPECT_EQ(leftOne.run(gate.hang(), in(50ms)), CallThread::Outcome::Late);
    std::promise<void> entered;
    auto waiting = std::async(std::launch::async, [&, hang = gate.hang()] {
        return waitedFor.run(
            [&] {
                entered.set_value();
                hang();
            },
            in(60s));
    });
    entered.get_future().wait();
    EXPECT_EQ(limit->running(), 2);
    EXPECT_EQ(other.run([&] { ++ran; }, in(5s)), CallThread::Outcome::Refused);
    EXPECT_EQ(ran, 0);
    gate.open.set_value();
    EXPECT_EQ(waiting.get(), CallThread::Outcome::Returned);
    waitUntilNoneRuns(*limit);
    EXPECT_EQ(other.run([&] { ++ran; }, in(5s)), CallThread::Outcome::Returned);
    EXPECT_EQ(ran, 1);

    Gate second;
    std::vector<std::unique_ptr<CallThread>> hung;
    for (int i = 0; i < 2; ++i) {
        hung.push_back(std::make_unique<CallThread>(limit));
        EXPECT_EQ(hung.back()->run(second.hang(), in(50ms)), CallThread::Outcome::Late);
    }
    EXPECT_EQ(limit->left(), 2);
    EXPECT_EQ(other.run([&] { ++ran; }, std::nullopt), CallThread::Outcome::Refused);
    EXPECT_EQ(ran, 1);
    hung.clear();
    second.open.set_value();
    waitUntilNoneRuns(*limit);
}

struct Host {
    std::vector<Wait> kinds;
    std::vector<Deadline> untils;
    bool answer = true;
    bool refuse = false;
    static bool hook(void* context, Wait kind, Deadline until) {
        auto& host = *static_cast<Host*>(context);
        host.kinds.push_back(kind);
        host.untils.push_back(until);
        if (host.refuse) throw std::runtime_error("overload");
        return host.answer;
    }
};

// Each call is an outside wait with the caller's deadline; when the host's turn comes too
// late, when it refuses, or when the deadline has already passed, the call is not made.
TEST(CallThread, EachCallIsAnOutsideWaitWithTheCallersDeadline) {
    Host host;
    setBlockingHook(&Host::hook, &host);
    CallThread calls(std::make_shared<CallLimit>(1));
    std::atomic<int> ran{0};
    const Deadline until = in(5s);
    EXPECT_EQ(calls.run([&] { ++ran; }, until), CallThread::Outcome::Returned);
    host.answer = false;
    EXPECT_EQ(calls.run([&] { ++ran; }, until), CallThread::Outcome::Late);
    host.answer = true;
    host.refuse = true;
    EXPECT_THROW(calls.run([&] { ++ran; }, until), std::runtime_error);
    host.refuse = false;
    EXPECT_EQ(calls.run([&] { ++ran; }, std::chrono::steady_clock::now() - 1ms), CallThread::Outcome::Late);
    setBlockingHook(nullptr, nullptr);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(calls.left());
    EXPECT_EQ(host.kinds, std::vector<Wait>(4, Wait::Outside));
    EXPECT_EQ(host.untils[0], until);
}

// What the caller holds only while it works (its database sessions) is given up before it
// waits for its turn in the library, so a caller kept waiting by a hung library holds none;
// a call refused at once, without a wait, gives up nothing.
TEST(CallThread, TheCallerGivesUpWhatItHoldsBeforeItWaits) {
    auto limit = std::make_shared<CallLimit>(1);
    int released = 0;
    OutsideWaitRelease held([&] { ++released; });
    CallThread calls(limit);
    std::atomic<int> releasedWhenCalled{-1};
    EXPECT_EQ(calls.run([&] { releasedWhenCalled = released; }, in(5s)), CallThread::Outcome::Returned);
    EXPECT_EQ(releasedWhenCalled, 1);
    Gate gate;
    {
        CallThread hung(limit);
        EXPECT_EQ(hung.run(gate.hang(), in(50ms)), CallThread::Outcome::Late);
    }
    EXPECT_EQ(released, 2);
    EXPECT_EQ(calls.run([] {}, in(5s)), CallThread::Outcome::Refused);  // the left call fills the limit
    EXPECT_EQ(released, 2);
    gate.open.set_value();
    waitUntilNoneRuns(*limit);
}

}  // namespace
}  // namespace platform::sys
