#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace platform::http {

// Places for requests that wait on another process (a database, a partner): no more such
// requests at once than there are places. Places go to those who ask in the order they asked,
// so that nobody is passed over while others keep coming. One asks in vain when every place
// has been held, none taken or given up, for stuckAfter (the other process answers nobody),
// when its own deadline passes first, or once stopped.
class WaitPlaces {
public:
    using Clock = std::chrono::steady_clock;
    enum class Answer { Taken, Stuck, Late, Stopped };
    // Waiting is never given up as stuck: a turn comes however long it takes.
    static constexpr std::chrono::milliseconds kNeverStuck = std::chrono::milliseconds::max();

    // onStuck hears the first refusal as stuck (true) and, once a place moves or a holder is
    // answered again, its end (false); in that order, never under the places' lock.
    WaitPlaces(int count, std::chrono::milliseconds stuckAfter, std::function<void(bool stuck)> onStuck = {});

    // A free place at once, or false (nothing changes).
    bool tryTake();
    // Waits for a place, up to until when given; only Taken obliges the caller to leave() it.
    Answer take(std::optional<Clock::time_point> until = std::nullopt);
    void leave();
    // A holder was answered by the other process (it goes on to its next call): not stuck.
    void answered();
    // Those waiting now and later get Stopped while no place is free.
    void stop();
    int waiting();  // asking now, not yet given a place

private:
    struct Waiter {
        std::condition_variable wake;
        bool granted = false;
    };
    void moved(std::unique_lock<std::mutex>& lock, Clock::time_point now);
    void tell();

    std::mutex mutex_;
    int free_;
    const std::chrono::milliseconds stuckAfter_;
    Clock::time_point lastChange_;  // a place taken or given up
    std::deque<Waiter*> waiters_;   // in the order they asked
    bool stopped_ = false;
    bool stuck_ = false;  // refused as stuck since the last move

    const std::function<void(bool)> onStuck_;
    std::mutex tellMutex_;  // taken before mutex_, only to tell
    bool told_ = false;
};

}  // namespace platform::http
