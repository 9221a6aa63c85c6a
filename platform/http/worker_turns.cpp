/*
 * Hands out a fixed number of watching turns: claim takes one without the lock, take otherwise
 * rests on resting_ until a turn comes or stop, and give returns a turn and reports whether a
 * rester needs waking. mutex_ guards the crew and orders rests against notifies; tick takes turns
 * back from long requests.
 */
#include "http/worker_turns.h"

namespace platform::http {

WorkerTurns::Worker& WorkerTurns::enlist(void* owner) {
    std::lock_guard lock(mutex_);
    crew_.push_back(std::make_unique<Worker>(owner));
    return *crew_.back();
}

void WorkerTurns::dismiss(Worker& w) {
    std::lock_guard lock(mutex_);
    std::erase_if(crew_, [&](const std::unique_ptr<Worker>& x) { return x.get() == &w; });
}

bool WorkerTurns::claim() {
    int n = freeTurns_.load();
    // On failure compare_exchange_weak reloads n, so the loop retries with the current count and
    // gives up only at zero.
    while (n > 0)
        if (freeTurns_.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

bool WorkerTurns::take(Worker& w) {
    bool got = claim();
    if (!got) {
        std::unique_lock lock(mutex_);
        ++restingCount_;
        // The predicate records a claimed turn in got; a stop without a turn leaves it false.
        resting_.wait(lock, [&] { return (got = claim()) || stopped_.load(); });
        --restingCount_;
    }
    if (!got) return false;
    w.watching.store(true);
    return true;
}

bool WorkerTurns::give(Worker& w) {
    if (!w.watching.exchange(false)) return false;
    freeTurns_.fetch_add(1);
    return restingCount_.load() > 0 && listening_.load() == 0;
}

void WorkerTurns::wakeOne() {
    { std::lock_guard lock(mutex_); }
    resting_.notify_one();
}

void WorkerTurns::keepOneListening() {
    if (freeTurns_.load() > 0 && restingCount_.load() > 0) resting_.notify_one();
}

void WorkerTurns::takeBackLong(Clock::time_point now) {
    // Raw steady-clock ticks, compared with since: a request begun 25 ms before now lies under
    // limit and loses its turn.
    const auto limit = (now - kLongRequest).time_since_epoch().count();
    int wake = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& w : crew_) {
            const auto since = w->since.load(std::memory_order_relaxed);
            if (since != 0 && since < limit && give(*w)) ++wake;
        }
    }
    while (wake-- > 0) resting_.notify_one();
}

void WorkerTurns::tick(Clock::time_point now) {
    takeBackLong(now);
    if (listening_.load() == 0) keepOneListening();
}

void WorkerTurns::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    resting_.notify_all();
}

}  // namespace platform::http
