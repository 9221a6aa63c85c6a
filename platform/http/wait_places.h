#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform::http {

// Places for requests that wait on another process (a database, a partner): no more such
// requests at once than there are places. A request asks for one at its first wait and keeps
// it to its end. Places go to those who ask in the order they asked, so that nobody is passed
// over while others keep coming; one asks in vain only when every place has been held, none
// taken or given up, for stuckAfter (the other process answers nobody), or once stopped.
class WaitPlaces {
public:
    using Clock = std::chrono::steady_clock;
    enum class Answer { Taken, Stuck, Stopped };

    WaitPlaces(int count, std::chrono::milliseconds stuckAfter);

    // Waits for a place; only Taken obliges the caller to leave() it.
    Answer take();
    void leave();
    // Those waiting now and later get Stopped while no place is free.
    void stop();
    int waiting();  // asking now, not yet given a place

private:
    struct Waiter {
        std::condition_variable wake;
        bool granted = false;
    };
    std::mutex mutex_;
    int free_;
    const std::chrono::milliseconds stuckAfter_;
    Clock::time_point lastChange_;  // a place taken or given up
    std::deque<Waiter*> waiters_;   // in the order they asked
    bool stopped_ = false;
};

}  // namespace platform::http
