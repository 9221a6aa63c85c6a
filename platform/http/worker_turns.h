#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::http {

// Only so many workers watch for requests at a time (about one per core): one that ends a
// request goes back to watching without waking anybody. One about to wait on another process,
// or running a request for long, hands its turn to a resting worker, so that a stuck database
// or partner never leaves requests unwatched while workers are free.
class WorkerTurns {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kLongRequest = std::chrono::milliseconds(20);

    struct Worker {
        explicit Worker(void* o) : owner(o) {}
        void* const owner;                   // what the worker works for
        std::atomic<bool> watching{false};   // holds a turn; only its own worker sets it
        std::atomic<Clock::rep> since{0};    // when its request began; 0 between requests
    };

    explicit WorkerTurns(int turns = 0) : freeTurns_(turns) {}

    // A new member of the crew, without a turn; it stays until dismissed.
    Worker& enlist(void* owner);
    void dismiss(Worker& w);

    // A free turn is taken at once, without the lock; without one the worker rests. False once
    // stopped.
    bool take(Worker& w);
    // True when a resting worker is to be woken (wakeOne). While another worker waits for
    // requests, the turn stays free for the next worker that ends a request, and nobody is
    // woken. The worker and the watching thread may both give the same turn: only the first does.
    bool give(Worker& w);
    // Through the lock, so that a worker about to rest either finds the turn or is already
    // waiting for this notify.
    void wakeOne();
    // A worker about to wait on another process: its turn to another. With nobody resting, or
    // somebody listening, that costs no lock and no wake-up.
    void handOver(Worker& w) {
        if (w.watching.load(std::memory_order_relaxed) && give(w)) wakeOne();
    }
    // Turns of workers whose request has run for longer than kLongRequest go to resting workers.
    void takeBackLong(Clock::time_point now);

    // Around a worker's wait for requests; the last to stop listening makes sure a free turn
    // is not left unused.
    void startListening() { listening_.fetch_add(1); }
    void stopListening() {
        if (listening_.fetch_sub(1) == 1) keepOneListening();
    }
    // The watching thread's tick makes up for a wake-up missed on a stale count.
    void tick(Clock::time_point now);

    // Resting workers wake and take no more turns.
    void stop();

    int freeTurns() const { return freeTurns_.load(); }
    int resting() const { return restingCount_.load(); }

private:
    bool claim();
    void keepOneListening();

    std::vector<std::unique_ptr<Worker>> crew_;  // under mutex_
    std::mutex mutex_;
    std::condition_variable resting_;
    // Turns change hands without mutex_; a worker that rests counts itself in restingCount_
    // under it before it looks for a free turn, and one that gives a turn adds to freeTurns_
    // before it looks at restingCount_: both sequentially consistent, so at least one of the
    // two sees the other and no turn stays free while a worker rests unwoken. listening_ is read
    // without the lock where a stale value only delays a wake-up that tick makes up for.
    std::atomic<int> freeTurns_;
    std::atomic<int> restingCount_{0};
    std::atomic<int> listening_{0};  // workers waiting for requests
    std::atomic<bool> stopped_{false};
};

}  // namespace platform::http
