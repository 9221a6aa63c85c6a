#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/wait_places.h"
#include "http/worker_turns.h"
#include "sys/blocking_call.h"

namespace platform::http {

// The threads that run requests. Workers watch the connections' epoll set in turns
// (WorkerTurns) and run on the spot what they read whole; requests read by somebody else wait
// in a queue for the first worker free, or, while every worker runs a request and none ends
// one, for a spare. A request about to wait on another process holds one waiting place at a
// time (WaitPlaces), of the kind it waits on now; one that finds no partner's place free, or
// waits for its own client to take its reply, steps aside: its thread stops counting as a
// worker or spare, a new one takes its part, and the thread ends with its request.
class Workers {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        int workers = 25;
        int watchers = 0;  // workers watching at a time; 0: one per core
        int spareWorkers = 8;
        int queueLimit = 1024;  // queued requests, and as many waiting aside
        std::chrono::milliseconds stuckAfter{5000};
        int outsidePlaces = 8;
        // What a request refused its wait throws.
        std::string refusal = "refused";
        // Hears the database's places refuse as stuck, and the end of it (WaitPlaces).
        std::function<void(bool stuck)> onStuck;
    };
    // A worker's share of an event of the epoll set that is not the crew's own.
    using OnEvent = std::function<void(void* tag, std::uint32_t events)>;

    // owner: what every thread of the crew keeps alive while it runs (a request abandoned at stop
    // still uses it), held weakly here since the owner holds the crew.
    Workers(Options options, int epollFd, OnEvent onEvent, std::weak_ptr<void> owner = {});
    ~Workers();  // threads abandoned at stop with no owner to hold go with the process
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Adds the crew's own events to the set and starts the workers; throws when it cannot.
    void start();

    // True for the crew's own events, which a reader of the set other than a worker skips
    // (passing a queued request's wake-up on to a worker).
    bool ownEvent(void* tag);

    // A whole request for the first worker or spare free; false when the queue is full.
    bool enqueue(std::function<void()> job);

    // Around every request run: admit for one run where it was read rather than queued (a
    // queued one was admitted by enqueue), then begin and end on the thread that runs it.
    void admit() { active_.fetch_add(1, std::memory_order_relaxed); }
    void begin();
    void end();

    bool everyWorkerBusy() const { return serving_.load() >= options_.workers; }
    // On the watching thread, often: the turns' tick.
    void tick(Clock::time_point now) { turns_->tick(now); }
    // On the watching thread: every worker runs a request and none has ended one for a while
    // (held, not merely busy), so that whole requests had better wait in the queue.
    bool held(Clock::time_point now);
    // On the watching thread: a spare for the queued requests while every worker is busy.
    void callSpare();

    // Refuses the requests waiting for a place, waits up to wait for the queued and running
    // ones and, with them, until pending (asked without the pool's lock) says no more are on
    // their way, then sends every thread away; false when some were abandoned and still run.
    bool stop(std::chrono::milliseconds wait, const std::function<bool()>& pending = {});

private:
    using Worker = WorkerTurns::Worker;

    bool takePlace(sys::Wait kind, sys::Deadline until);
    void leavePlace();
    void stepAside();
    void spawn(std::function<void()> body);
    void retire();
    void requestEnded();
    bool takeJobLocked(std::function<void()>& job);
    bool workersHeld(Clock::time_point now);
    void startSpareLocked();
    void spareLoop();
    void startWorker();
    void retireWorker(Worker& w);
    void workerLoop(Worker& w);
    static bool spareWaits(void* context, sys::Wait kind, sys::Deadline until);
    static bool workerWaits(void* context, sys::Wait kind, sys::Deadline until);
    static void signal(int fd);

    const Options options_;
    const int epollFd_;
    const OnEvent onEvent_;
    const std::weak_ptr<void> owner_;
    int jobsFd_ = -1;  // edge-triggered in the set: a request was queued
    int exitFd_ = -1;  // level-triggered in the set: the workers leave
    char jobsTag_ = 0, exitTag_ = 0;

    std::unique_ptr<WorkerTurns> turns_;
    // Requests waiting on the database, workers' and spares' alike: as many as workers. Those
    // waiting on partners have places of their own, fewer, so that the database's requests
    // keep workers while partners are slow.
    std::unique_ptr<WaitPlaces> databasePlaces_;
    std::unique_ptr<WaitPlaces> outsidePlaces_;

    // Every worker and spare, and those that stepped aside: started by spawn, joined at stop.
    std::mutex threadsMutex_;  // taken last
    std::list<std::thread> threads_;
    std::vector<std::thread> finished_;  // stepped aside and done: joined by the next spawn

    std::mutex mutex_;
    std::condition_variable idle_;
    std::condition_variable spareWork_;
    std::deque<std::function<void()>> queue_;  // under mutex_
    int spareCount_ = 0;                       // under mutex_; those that stepped aside left out
    std::atomic<int> queued_{0};
    std::atomic<int> active_{0};   // requests being run or queued
    std::atomic<int> serving_{0};  // workers running a request, spares left out
    std::atomic<int> asideCount_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> exiting_{false};

    // Every worker busy is no cause for reading in their place while they keep ending
    // requests: the next one free takes what waits. Only when none has ended one for a while
    // (all waiting on a slow database, say) do whole requests go to the queue.
    static constexpr auto kHeldAfter = std::chrono::milliseconds(10);
    std::atomic<std::uint64_t> ended_{0};  // requests run to their end
    std::uint64_t endedSeen_ = 0;          // by the watching thread
    Clock::time_point lastProgress_{};     // by the watching thread

    static inline thread_local bool spare_ = false;
    static inline thread_local Worker* self_ = nullptr;
    static inline thread_local std::optional<sys::Wait> holding_;  // the current request's place
    // The thread runs its request no longer as a worker or spare: it stepped aside to wait for
    // a partner's turn, and a new worker (or spare) took its part.
    static inline thread_local bool aside_ = false;
};

}  // namespace platform::http
