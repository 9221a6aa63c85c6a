/*
 * Implements the recording double. Each call appends its text, or BEGIN/COMMIT/ROLLBACK, to the
 * statement log before it answers. query asks the responder first and then takes the next queued
 * result. execute returns the configured affected-row count.
 */
#include "db/recording_connection.h"

namespace platform::db {

ResultSet RecordingConnection::query(std::string_view sql) {
    statements_.emplace_back(sql);
    if (responder_) {
        // The responder gets the recorded copy of the text. An answer from it leaves the queue
        // untouched.
        if (std::optional<ResultSet> answer = responder_(statements_.back())) return std::move(*answer);
    }
    if (results_.empty()) return ResultSet();
    ResultSet next = std::move(results_.front());
    results_.pop_front();
    return next;
}

std::int64_t RecordingConnection::execute(std::string_view sql) {
    statements_.emplace_back(sql);
    return affected_;
}

// Same rules as the real connection, so that code tested here behaves alike there.
void RecordingConnection::begin() {
    // The check comes before the recording, so a rejected call adds nothing to the log.
    if (inTransaction_) throw DbError("A transaction is already active");
    statements_.emplace_back("BEGIN");
    inTransaction_ = true;
}

void RecordingConnection::commit() {
    if (!inTransaction_) throw DbError("No transaction is active");
    statements_.emplace_back("COMMIT");
    inTransaction_ = false;
}

void RecordingConnection::rollback() {
    // With no transaction open this returns quietly and logs nothing, where commit throws.
    if (!inTransaction_) return;
    statements_.emplace_back("ROLLBACK");
    inTransaction_ = false;
}

}  // namespace platform::db
