#include "db/statement_watchdog.h"

#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::db::odbc {

using Clock = std::chrono::steady_clock;

// The statement a thread runs (one per nesting level): the thread and the watchdog are its only
// users, so a statement costs two uncontended locks, never a shared one.
struct WatchSlot {
    std::mutex mutex;
    SQLHSTMT stmt = SQL_NULL_HSTMT;  // SQL_NULL_HSTMT: nothing watched
    Clock::time_point deadline;
    bool fired = false;
};

namespace {

class Watchdog {
public:
    static Watchdog& instance() {
        static Watchdog* dog = new Watchdog;  // lives with the process: statements may run at exit
        return *dog;
    }

    // A slot for the calling thread at this nesting level, registered on first use and
    // forgotten when the thread ends.
    WatchSlot& slot(std::size_t level) {
        struct Mine {
            std::vector<std::shared_ptr<WatchSlot>> slots;
            ~Mine() { instance().forget(slots); }
        };
        thread_local Mine mine;
        while (mine.slots.size() <= level) {
            auto s = std::make_shared<WatchSlot>();
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
            slots_.push_back(s);
            mine.slots.push_back(std::move(s));
        }
        return *mine.slots[level];
    }

    void forget(const std::vector<std::shared_ptr<WatchSlot>>& gone) {
        std::lock_guard lock(mutex_);
        std::erase_if(slots_, [&](const auto& s) { return std::find(gone.begin(), gone.end(), s) != gone.end(); });
    }

private:
    // Looks every tick, so a statement is cancelled at most a tick after its limit.
    static constexpr auto kTick = std::chrono::milliseconds(50);

    void run() {
        while (true) {
            std::this_thread::sleep_for(kTick);
            std::vector<std::shared_ptr<WatchSlot>> all;
            {
                std::lock_guard lock(mutex_);
                all = slots_;
            }
            const auto now = Clock::now();
            for (auto& s : all) {
                // The statement cannot end (nor its handle go) while the cancel runs.
                std::lock_guard lock(s->mutex);
                if (s->stmt == SQL_NULL_HSTMT || s->fired || now < s->deadline) continue;
                SQLCancel(s->stmt);
                s->fired = true;
            }
        }
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<WatchSlot>> slots_;
    std::thread thread_;
};

thread_local std::size_t nesting = 0;

}  // namespace

StatementWatch::StatementWatch(SQLHSTMT stmt, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return;
    WatchSlot& s = Watchdog::instance().slot(nesting++);
    std::lock_guard lock(s.mutex);
    s.stmt = stmt;
    s.deadline = Clock::now() + limit;
    s.fired = false;
    slot_ = &s;
}

StatementWatch::~StatementWatch() {
    if (!slot_) return;
    WatchSlot& s = *slot_;
    {
        std::lock_guard lock(s.mutex);
        s.stmt = SQL_NULL_HSTMT;
    }
    --nesting;
}

bool StatementWatch::fired() const {
    if (!slot_) return false;
    WatchSlot& s = *slot_;
    std::lock_guard lock(s.mutex);
    return s.fired;
}

}  // namespace platform::db::odbc
