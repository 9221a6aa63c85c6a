#include "sys/call_thread.h"

#include <exception>
#include <utility>

namespace platform::sys {

int CallLimit::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int CallLimit::left() const {
    std::lock_guard lock(mutex_);
    return left_;
}

struct CallThread::State {
    explicit State(std::shared_ptr<CallLimit> l) : limit(std::move(l)) {}
    std::mutex mutex;
    std::condition_variable wake;      // the thread: a call to run, or the end
    std::condition_variable returned;  // the caller: its call is back
    std::function<void()> call;
    bool pending = false;  // a call given and not yet back
    bool back = false;     // the call came back, for a caller still waiting
    std::exception_ptr error;
    bool left = false;
    bool quit = false;
    std::function<void()> last;
    const std::shared_ptr<CallLimit> limit;
};

CallThread::CallThread(std::shared_ptr<CallLimit> limit) : state_(std::make_shared<State>(std::move(limit))) {}

CallThread::~CallThread() {
    if (!thread_.joinable()) return;
    bool left;
    {
        std::lock_guard lock(state_->mutex);
        state_->quit = true;
        left = state_->left;
    }
    state_->wake.notify_one();
    // Idle, it ends at once; left in a call, it owns all it touches and ends on its own.
    if (left)
        thread_.detach();
    else
        thread_.join();
}

void CallThread::loop(const std::shared_ptr<State>& s) {
    std::unique_lock lock(s->mutex);
    while (true) {
        s->wake.wait(lock, [&] { return s->pending || s->quit; });
        if (!s->pending) return;
        std::function<void()> call = std::move(s->call);
        lock.unlock();
        std::exception_ptr error;
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        call = nullptr;  // what the call owned goes here, on its own thread
        lock.lock();
        s->pending = false;
        if (s->left) {
            std::function<void()> last = std::move(s->last);
            lock.unlock();
            if (last) {
                try {
                    last();
                } catch (...) {
                    // Nobody waits for it any more.
                }
            }
            std::lock_guard count(s->limit->mutex_);
            --s->limit->running_;
            --s->limit->left_;
            return;
        }
        {
            // Before the caller hears of it, so that its next call finds the place free.
            std::lock_guard count(s->limit->mutex_);
            --s->limit->running_;
        }
        s->error = error;
        s->back = true;
        s->returned.notify_all();
    }
}

CallThread::Outcome CallThread::run(std::function<void()> call, Deadline until) {
    CallLimit& limit = *state_->limit;
    if (left() || limit.left() >= limit.limit()) return Outcome::Refused;
    if (!aboutToBlock(Wait::Outside, until)) return Outcome::Late;
    if (until && std::chrono::steady_clock::now() >= *until) return Outcome::Late;
    {
        std::lock_guard count(limit.mutex_);
        if (limit.running_ >= limit.limit_) return Outcome::Refused;
        ++limit.running_;
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([s = state_] { loop(s); });
        } catch (...) {
            std::lock_guard count(limit.mutex_);
            --limit.running_;
            throw;
        }
    }
    std::unique_lock lock(state_->mutex);
    state_->call = std::move(call);
    state_->pending = true;
    state_->back = false;
    state_->wake.notify_one();
    const auto back = [&] { return state_->back; };
    if (until) {
        if (!state_->returned.wait_until(lock, *until, back)) {
            state_->left = true;
            // Counted before the thread can see it is left and count it out.
            std::lock_guard count(limit.mutex_);
            ++limit.left_;
            return Outcome::Late;
        }
    } else {
        state_->returned.wait(lock, back);
    }
    state_->back = false;
    if (std::exception_ptr error = std::exchange(state_->error, nullptr)) std::rethrow_exception(error);
    return Outcome::Returned;
}

bool CallThread::left() const {
    std::lock_guard lock(state_->mutex);
    return state_->left;
}

void CallThread::whenLeftReturns(std::function<void()> last) {
    std::lock_guard lock(state_->mutex);
    state_->last = std::move(last);
}

}  // namespace platform::sys
