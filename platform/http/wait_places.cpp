#include "http/wait_places.h"

#include <algorithm>

namespace platform::http {

WaitPlaces::WaitPlaces(int count, std::chrono::milliseconds stuckAfter)
    : free_(count), stuckAfter_(stuckAfter), lastChange_(Clock::now()) {}

bool WaitPlaces::tryTake() {
    std::lock_guard lock(mutex_);
    if (free_ == 0) return false;  // a free place means nobody waits for one
    --free_;
    lastChange_ = Clock::now();
    return true;
}

WaitPlaces::Answer WaitPlaces::take(std::optional<Clock::time_point> until) {
    std::unique_lock lock(mutex_);
    if (free_ > 0) {
        --free_;
        lastChange_ = Clock::now();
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
    return answer;
}

void WaitPlaces::leave() {
    std::lock_guard lock(mutex_);
    lastChange_ = Clock::now();
    if (waiters_.empty()) {
        ++free_;
        return;
    }
    // Handed over, not freed: nobody who comes later takes it first.
    Waiter* first = waiters_.front();
    waiters_.pop_front();
    first->granted = true;
    first->wake.notify_one();  // under the lock: the waiter's state lives on its stack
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
