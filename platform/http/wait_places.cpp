#include "http/wait_places.h"

#include <algorithm>

namespace platform::http {

WaitPlaces::WaitPlaces(int count, std::chrono::milliseconds stuckAfter, std::function<void(bool)> onStuck)
    : free_(count), stuckAfter_(stuckAfter), lastChange_(Clock::now()), onStuck_(std::move(onStuck)) {}

// Under the lock, which it gives up when the end of a stuck spell is to be told.
void WaitPlaces::moved(std::unique_lock<std::mutex>& lock, Clock::time_point now) {
    lastChange_ = now;
    if (!stuck_) return;
    stuck_ = false;
    lock.unlock();
    tell();
}

// Tells the state as it is now, so that two changes told from two threads never arrive in
// the wrong order.
void WaitPlaces::tell() {
    if (!onStuck_) return;
    std::lock_guard telling(tellMutex_);
    bool stuck;
    {
        std::lock_guard lock(mutex_);
        stuck = stuck_;
    }
    if (stuck == told_) return;
    told_ = stuck;
    try {
        onStuck_(stuck);
    } catch (...) {
        // Telling never fails a request.
    }
}

bool WaitPlaces::tryTake() {
    std::unique_lock lock(mutex_);
    if (free_ == 0) return false;  // a free place means nobody waits for one
    --free_;
    moved(lock, Clock::now());
    return true;
}

WaitPlaces::Answer WaitPlaces::take(std::optional<Clock::time_point> until) {
    std::unique_lock lock(mutex_);
    if (free_ > 0) {
        --free_;
        moved(lock, Clock::now());
        return Answer::Taken;
    }
    Waiter me;
    waiters_.push_back(&me);
    const bool mayStick = stuckAfter_ != kNeverStuck;
    Answer answer = Answer::Stopped;
    // Each place given up moves the time at which waiting is given up as stuck.
    while (!me.granted && !stopped_) {
        const auto now = Clock::now();
        const auto stuckAt = mayStick ? lastChange_ + stuckAfter_ : Clock::time_point::max();
        if (now >= stuckAt) {
            answer = Answer::Stuck;
            break;
        }
        if (until && now >= *until) {
            answer = Answer::Late;
            break;
        }
        const auto wakeAt = until ? std::min(stuckAt, *until) : stuckAt;
        if (wakeAt == Clock::time_point::max()) me.wake.wait(lock);
        else me.wake.wait_until(lock, wakeAt);
    }
    if (me.granted) return Answer::Taken;
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
    if (answer == Answer::Stuck && !stuck_) {
        stuck_ = true;
        lock.unlock();
        tell();
    }
    return answer;
}

void WaitPlaces::leave() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
        ++free_;
    } else {
        // Handed over, not freed: nobody who comes later takes it first.
        Waiter* first = waiters_.front();
        waiters_.pop_front();
        first->granted = true;
        first->wake.notify_one();  // under the lock: the waiter's state lives on its stack
    }
    moved(lock, Clock::now());
}

void WaitPlaces::answered() {
    std::unique_lock lock(mutex_);
    moved(lock, Clock::now());
}

void WaitPlaces::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (Waiter* w : waiters_) w->wake.notify_one();
}

int WaitPlaces::waiting() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiters_.size());
}

}  // namespace platform::http
