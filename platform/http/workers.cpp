#include "http/workers.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace platform::http {

Workers::Workers(Options options, int epollFd, OnEvent onEvent, std::weak_ptr<void> owner)
    : options_(std::move(options)), epollFd_(epollFd), onEvent_(std::move(onEvent)), owner_(std::move(owner)) {}

Workers::~Workers() {
    {
        std::lock_guard lock(threadsMutex_);
        for (auto& t : threads_) t.detach();
        for (auto& t : finished_) t.detach();
    }
    for (int fd : {jobsFd_, exitFd_})
        if (fd >= 0) ::close(fd);
}

void Workers::signal(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void Workers::start() {
    jobsFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    exitFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const auto watch = [this](int what, std::uint32_t events, void* tag) {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = tag;
        return ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, what, &ev) == 0;
    };
    // One worker per queued request; every worker at exit.
    if (jobsFd_ < 0 || exitFd_ < 0 || !watch(jobsFd_, EPOLLIN | EPOLLET, &jobsTag_) ||
        !watch(exitFd_, EPOLLIN, &exitTag_))
        throw std::runtime_error("cannot set up the connection watch");
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    databasePlaces_ = std::make_unique<WaitPlaces>(options_.workers, options_.stuckAfter, options_.onStuck);
    outsidePlaces_ = std::make_unique<WaitPlaces>(std::max(options_.outsidePlaces, 1), WaitPlaces::kNeverStuck);
    turns_ = std::make_unique<WorkerTurns>(
        std::min(options_.workers, options_.watchers > 0 ? options_.watchers : std::max(cores, 2)));
    for (int i = 0; i < options_.workers; ++i) startWorker();
}

bool Workers::ownEvent(void* tag) {
    if (tag == &jobsTag_) signal(jobsFd_);  // not for this thread: pass it on
    return tag == &jobsTag_ || tag == &exitTag_;
}

bool Workers::enqueue(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (static_cast<int>(queue_.size()) >= options_.queueLimit) return false;
    active_.fetch_add(1);
    queue_.push_back(std::move(job));
    queued_.store(static_cast<int>(queue_.size()), std::memory_order_relaxed);
    signal(jobsFd_);
    spareWork_.notify_one();
    return true;
}

void Workers::begin() {
    if (!spare_ && !aside_) serving_.fetch_add(1, std::memory_order_relaxed);
    if (self_) self_->since.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void Workers::end() {
    if (self_) self_->since.store(0, std::memory_order_relaxed);
    leavePlace();
    if (!spare_ && !aside_) serving_.fetch_sub(1);
    ended_.fetch_add(1, std::memory_order_relaxed);
    requestEnded();
}

void Workers::requestEnded() {
    if (active_.fetch_sub(1) == 1 && stopping_.load()) {
        std::lock_guard lock(mutex_);
        idle_.notify_all();
    }
}

// A request about to wait on another process first takes a place among those that wait on
// the same, giving up the one it held: it waits on one thing at a time, so it never holds one
// place while it waits for another. On the database it waits its turn for as long as the
// places move; when none has moved for stuckAfter (a database that answers nobody), it is
// refused before its statement: it would only add to the wait. A request that waits on its
// own client gives its place up and steps aside: its reader's pace is nobody else's concern.
// On a partner it waits its turn up to its own deadline (false once that passed), and on a
// thread of its own, so that the partner's slowness keeps no worker from the others.
bool Workers::takePlace(sys::Wait kind, sys::Deadline until) {
    if (holding_ == kind) {
        // The database answered its last statement: it is not stuck.
        if (kind == sys::Wait::Database) databasePlaces_->answered();
        return true;
    }
    leavePlace();
    if (kind == sys::Wait::Client) {
        stepAside();
        return true;
    }
    if (kind == sys::Wait::Database) {
        if (databasePlaces_->take() != WaitPlaces::Answer::Taken) throw std::runtime_error(options_.refusal);
    } else if (!outsidePlaces_->tryTake()) {
        stepAside();
        switch (outsidePlaces_->take(until)) {
            case WaitPlaces::Answer::Taken: break;
            case WaitPlaces::Answer::Late: return false;
            default: throw std::runtime_error(options_.refusal);
        }
    }
    holding_ = kind;
    return true;
}

void Workers::leavePlace() {
    if (!holding_) return;
    (*holding_ == sys::Wait::Database ? databasePlaces_ : outsidePlaces_)->leave();
    holding_.reset();
}

// A worker's or spare's request about to wait for a partner's turn gives its part to a new
// thread and waits on this one, which ends with the request. Up to queueLimit wait so (as
// many as may wait for a worker); one more is refused. While stopping, nothing new starts: it
// waits where it is.
void Workers::stepAside() {
    if (aside_ || stopping_.load()) return;
    if (asideCount_.fetch_add(1) >= options_.queueLimit) {
        asideCount_.fetch_sub(1);
        throw std::runtime_error(options_.refusal);
    }
    if (spare_) {
        std::lock_guard lock(mutex_);
        --spareCount_;
    } else {
        try {
            startWorker();
        } catch (const std::system_error&) {
            asideCount_.fetch_sub(1);  // no thread to be had: it waits where it is
            return;
        }
        serving_.fetch_sub(1);
    }
    aside_ = true;
}

// Starts a thread joined at stop, holding the owner until it ends; threads that stepped aside
// and ended are joined here, so that they do not pile up.
void Workers::spawn(std::function<void()> body) {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(threadsMutex_);
        done.swap(finished_);
    }
    for (auto& t : done) t.join();
    std::lock_guard lock(threadsMutex_);
    threads_.emplace_back([owner = owner_.lock(), body = std::move(body)] { body(); });
}

// The last the calling thread does with the crew: it ends right after.
void Workers::retire() {
    asideCount_.fetch_sub(1);
    std::lock_guard lock(threadsMutex_);
    const auto me = std::find_if(threads_.begin(), threads_.end(),
                                 [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
    if (me == threads_.end()) return;  // stop took it already, and joins it
    finished_.push_back(std::move(*me));
    threads_.erase(me);
}

bool Workers::takeJobLocked(std::function<void()>& job) {
    if (queue_.empty()) return false;
    job = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(static_cast<int>(queue_.size()), std::memory_order_relaxed);
    return true;
}

// ---- spares ----

bool Workers::held(Clock::time_point now) { return everyWorkerBusy() && workersHeld(now); }

bool Workers::workersHeld(Clock::time_point now) {
    const std::uint64_t count = ended_.load(std::memory_order_relaxed);
    if (count != endedSeen_) {
        endedSeen_ = count;
        lastProgress_ = now;
        return false;
    }
    return now - lastProgress_ >= kHeldAfter;
}

void Workers::callSpare() {
    std::lock_guard lock(mutex_);
    if (!queue_.empty() && everyWorkerBusy()) startSpareLocked();
}

void Workers::startSpareLocked() {
    if (spareCount_ >= options_.spareWorkers || stopping_.load()) return;
    ++spareCount_;
    spawn([this] { spareLoop(); });
}

void Workers::spareLoop() {
    spare_ = true;
    sys::setBlockingHook(&Workers::spareWaits, this);
    std::unique_lock lock(mutex_);
    while (true) {
        spareWork_.wait_for(lock, std::chrono::milliseconds(20),
                            [&] { return exiting_.load() || (!queue_.empty() && everyWorkerBusy()); });
        if (exiting_.load()) return;
        std::function<void()> job;
        if (!everyWorkerBusy() || !takeJobLocked(job)) continue;
        lock.unlock();
        job();
        if (aside_) return retire();
        lock.lock();
    }
}

bool Workers::spareWaits(void* context, sys::Wait kind, sys::Deadline until) {
    return static_cast<Workers*>(context)->takePlace(kind, until);
}

// ---- workers ----

// A worker about to wait on another process: its turn to another, then a place to wait.
bool Workers::workerWaits(void* context, sys::Wait kind, sys::Deadline until) {
    Worker& w = *static_cast<Worker*>(context);
    Workers& crew = *static_cast<Workers*>(w.owner);
    crew.turns_->handOver(w);
    return crew.takePlace(kind, until);
}

void Workers::startWorker() {
    Worker* w = &turns_->enlist(this);
    try {
        spawn([this, w] { workerLoop(*w); });
    } catch (...) {
        turns_->dismiss(*w);
        throw;
    }
}

// A worker that stepped aside ends with its request: another has taken its part.
void Workers::retireWorker(Worker& w) {
    sys::setBlockingHook(nullptr, nullptr);
    self_ = nullptr;
    turns_->dismiss(w);
    retire();
}

void Workers::workerLoop(Worker& w) {
    self_ = &w;
    sys::setBlockingHook(&Workers::workerWaits, &w);
    while (true) {
        if (aside_) return retireWorker(w);
        if (!w.watching.load(std::memory_order_relaxed) && !turns_->take(w)) return;
        if (queued_.load(std::memory_order_relaxed) > 0) {
            std::function<void()> job;
            bool taken;
            {
                std::lock_guard lock(mutex_);
                taken = takeJobLocked(job);
            }
            if (taken) {
                job();
                continue;
            }
        }
        if (exiting_.load()) return;
        epoll_event ev{};
        turns_->startListening();
        // The time-out only bounds how long a request queued in a race waits unseen.
        const int n = ::epoll_wait(epollFd_, &ev, 1, 50);
        turns_->stopListening();
        if (n != 1) continue;
        if (ev.data.ptr == &jobsTag_ || ev.data.ptr == &exitTag_) continue;
        onEvent_(ev.data.ptr, ev.events);
    }
}

bool Workers::stop(std::chrono::milliseconds wait, const std::function<bool()>& pending) {
    stopping_ = true;
    // A request waiting for a place is refused now.
    databasePlaces_->stop();
    outsidePlaces_->stop();
    const auto until = std::chrono::steady_clock::now() + wait;
    bool drained = false;
    {
        std::unique_lock lock(mutex_);
        while (idle_.wait_until(lock, until, [&] { return active_.load() == 0 && queue_.empty(); })) {
            lock.unlock();
            const bool more = pending && pending();
            lock.lock();
            if (!more) {
                drained = true;
                break;
            }
            // Requests already on their way start without telling: look again shortly.
            idle_.wait_for(lock, std::chrono::milliseconds(10));
            if (std::chrono::steady_clock::now() >= until) break;
        }
        exiting_ = true;
        if (!drained) queue_.clear();
    }
    signal(exitFd_);
    turns_->stop();
    {
        std::lock_guard lock(mutex_);
        spareWork_.notify_all();
    }
    // Nothing starts a thread once stopping: the ones there are now are all.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        for (auto& t : threads_) threads.push_back(std::move(t));
        for (auto& t : finished_) threads.push_back(std::move(t));
        threads_.clear();
        finished_.clear();
    }
    for (auto& t : threads) {
        // Past the wait, a request still running is abandoned with the process.
        if (drained) t.join(); else t.detach();
    }
    return drained;
}

}  // namespace platform::http
