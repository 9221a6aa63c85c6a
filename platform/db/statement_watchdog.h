#pragma once
// Cancels statements that outlive their time limit, for drivers that do not enforce the
// query time-out themselves. One thread for the process, started on first use, looks at the
// running statements every 50 ms.
#include <sql.h>

#include <chrono>

namespace platform::db::odbc {

struct WatchSlot;

class StatementWatch {
public:
    // Watches stmt from now for limit; a limit of zero or less watches nothing.
    StatementWatch(SQLHSTMT stmt, std::chrono::milliseconds limit);
    // Returns only once no cancel of the statement is under way.
    ~StatementWatch();
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    // Whether the limit passed and the statement was cancelled.
    bool fired() const;

private:
    WatchSlot* slot_ = nullptr;  // where the watchdog sees the statement; null: not watched
};

}  // namespace platform::db::odbc
