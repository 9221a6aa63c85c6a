#include "db/statement_watchdog.h"

#include <sqlext.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform::db::odbc {

namespace {

using Clock = std::chrono::steady_clock;

class Watchdog {
public:
    static Watchdog& instance() {
        static Watchdog* dog = new Watchdog;  // lives with the process: statements may run at exit
        return *dog;
    }

    long add(SQLHSTMT stmt, Clock::time_point deadline) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        const long id = ++lastId_;
        entries_[id] = {stmt, deadline, false, false};
        // The thread sleeps until the earliest deadline it knows: a later one needs no wake-up,
        // and with one limit for all, later is the rule.
        if (deadline < wakeAt_) changed_.notify_all();
        return id;
    }

    bool remove(long id) {
        std::unique_lock lock(mutex_);
        // The handle must outlive a cancel in progress.
        cancelled_.wait(lock, [&] { return !entries_[id].cancelling; });
        const bool fired = entries_[id].fired;
        entries_.erase(id);
        return fired;
    }

    bool fired(long id) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        // A cancel under way counts: the statement may end before the driver's cancel call.
        return it != entries_.end() && (it->second.fired || it->second.cancelling);
    }

private:
    struct Entry {
        SQLHSTMT stmt;
        Clock::time_point deadline;
        bool cancelling;
        bool fired;
    };

    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            auto next = Clock::time_point::max();
            long due = 0;
            for (auto& [id, e] : entries_) {
                if (e.fired || e.cancelling) continue;
                if (e.deadline < next) {
                    next = e.deadline;
                    due = id;
                }
            }
            wakeAt_ = next;
            if (due == 0) {
                changed_.wait(lock);
                continue;
            }
            if (Clock::now() < next) {
                changed_.wait_until(lock, next);
                continue;
            }
            Entry& e = entries_[due];
            e.cancelling = true;
            const SQLHSTMT stmt = e.stmt;
            // Outside the lock: a driver may need a round trip to cancel, and other
            // statements come and go meanwhile.
            lock.unlock();
            SQLCancel(stmt);
            lock.lock();
            e.cancelling = false;
            e.fired = true;
            cancelled_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable cancelled_;
    std::map<long, Entry> entries_;
    long lastId_ = 0;
    Clock::time_point wakeAt_ = Clock::time_point::min();
    std::thread thread_;
};

}  // namespace

StatementWatch::StatementWatch(SQLHSTMT stmt, std::chrono::milliseconds limit) {
    if (limit.count() > 0) id_ = Watchdog::instance().add(stmt, Clock::now() + limit);
}

StatementWatch::~StatementWatch() {
    if (id_ != 0) Watchdog::instance().remove(id_);
}

bool StatementWatch::fired() const { return id_ != 0 && Watchdog::instance().fired(id_); }

}  // namespace platform::db::odbc
