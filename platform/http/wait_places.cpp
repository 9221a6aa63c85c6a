#include "http/wait_places.h"

#include <algorithm>

namespace platform::http {

WaitPlaces::WaitPlaces(int count, std::chrono::milliseconds stuckAfter)
    : free_(count), stuckAfter_(stuckAfter), lastChange_(Clock::now()) {}

WaitPlaces::Answer WaitPlaces::take() {
    std::unique_lock lock(mutex_);
    if (free_ > 0) {
        --free_;
        lastChange_ = Clock::now();
        return Answer::Taken;
    }
    Waiter me;
    waiters_.push_back(&me);
    // Each place given up moves the time at which waiting is given up as stuck.
    while (!me.granted && !stopped_) {
        const auto stuckAt = lastChange_ + stuckAfter_;
        if (Clock::now() >= stuckAt) break;
        me.wake.wait_until(lock, stuckAt);
    }
    if (me.granted) return Answer::Taken;
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
    return stopped_ ? Answer::Stopped : Answer::Stuck;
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
