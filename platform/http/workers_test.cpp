#include "http/workers.h"

#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "sys/blocking_call.h"

using platform::http::Workers;
using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    return done();
}

// A crew over an epoll set of its own; events of the set that are not the crew's go to onEvent.
struct Crew {
    int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    std::function<void(void*)> onEvent = [](void*) {};
    Workers workers;
    explicit Crew(Workers::Options options)
        : workers(std::move(options), epollFd, [this](void* tag, std::uint32_t) { onEvent(tag); }) {
        workers.start();
    }
    ~Crew() {
        if (!stopped) workers.stop(5s);
        ::close(epollFd);
    }
    bool stop(std::chrono::seconds wait) {
        stopped = true;
        return workers.stop(wait);
    }
    bool stopped = false;
    // A request as the server runs one it queued.
    bool enqueue(std::function<void()> body) {
        return workers.enqueue([this, body] {
            workers.begin();
            body();
            workers.end();
        });
    }
    // The watching thread's part while the workers are held: spares for what waits.
    void callSpares(const std::function<bool()>& until) {
        waitUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            workers.tick(now);
            if (workers.held(now)) workers.callSpare();
            return until();
        });
    }
};

Workers::Options options(int workers) {
    Workers::Options o;
    o.workers = workers;
    o.watchers = workers;
    o.spareWorkers = 1;
    o.queueLimit = 2;
    o.outsidePlaces = 1;
    o.refusal = "busy";
    return o;
}

}  // namespace

// An event of the set reaches a worker, which hands it to the server's side.
TEST(Workers, AWorkerTakesTheSetsEvents) {
    std::promise<void*> seen;
    std::atomic<bool> once{false};
    Crew crew(options(1));
    crew.onEvent = [&](void* tag) {
        if (!once.exchange(true)) seen.set_value(tag);
    };
    const int fd = ::eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    int tag = 0;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.ptr = &tag;
    ASSERT_EQ(::epoll_ctl(crew.epollFd, EPOLL_CTL_ADD, fd, &ev), 0);
    auto got = seen.get_future();
    ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(got.get(), &tag);
    ::close(fd);
}

// Queued requests wait for a worker up to the queue's limit; one more is refused, and a stop
// that cannot run them within its wait says so.
TEST(Workers, TheQueueHoldsUpToItsLimit) {
    Crew crew(options(0));
    std::atomic<int> ran{0};
    EXPECT_TRUE(crew.enqueue([&] { ++ran; }));
    EXPECT_TRUE(crew.enqueue([&] { ++ran; }));
    EXPECT_FALSE(crew.enqueue([&] { ++ran; }));
    EXPECT_FALSE(crew.stop(0s));
    EXPECT_EQ(ran.load(), 0);
}

// While the only worker is held in a request, a queued one runs on a spare.
TEST(Workers, ASpareRunsAQueuedRequestWhileEveryWorkerIsHeld) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{false}, second{false};
    Crew crew(options(1));  // stopped first: its requests use what is above
    ASSERT_TRUE(crew.enqueue([&] {
        first = true;
        released.wait();
    }));
    ASSERT_TRUE(waitUntil([&] { return first.load(); }));
    ASSERT_TRUE(crew.enqueue([&] { second = true; }));
    crew.callSpares([&] { return second.load(); });
    EXPECT_TRUE(second.load());
    release.set_value();
}

// A request that finds no partner's place free steps aside: a new worker takes its part, and
// requests behind it run meanwhile. Past the queue's limit of those aside, one is refused.
TEST(Workers, ARequestWaitingForAPartnersTurnStepsAside) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> asking{0}, calling{0};
    std::atomic<bool> refused{false}, after{false};
    auto o = options(2);
    o.queueLimit = 1;
    const auto callPartner = [&] {
        ++asking;
        try {
            platform::sys::aboutToBlock(platform::sys::Wait::Outside);
        } catch (const std::runtime_error& e) {
            refused = std::string(e.what()) == "busy";
            return;
        }
        ++calling;
        released.wait();
    };
    Crew crew(o);  // stopped first: its requests use what is above
    ASSERT_TRUE(crew.enqueue(callPartner));  // takes the only place
    ASSERT_TRUE(waitUntil([&] { return calling.load() == 1; }));
    ASSERT_TRUE(crew.enqueue(callPartner));  // waits for it, aside
    ASSERT_TRUE(waitUntil([&] { return asking.load() == 2; }));
    // Both workers are in a request: only the one started in the place of the request aside
    // can run this.
    ASSERT_TRUE(crew.enqueue([&] { after = true; }));
    EXPECT_TRUE(waitUntil([&] { return after.load(); }));
    ASSERT_TRUE(crew.enqueue(callPartner));  // one more aside than the limit
    EXPECT_TRUE(waitUntil([&] { return refused.load(); }));
    release.set_value();
    EXPECT_TRUE(waitUntil([&] { return calling.load() == 2; }));
}
