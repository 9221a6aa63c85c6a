#include "db/failing_connection.h"

#include <string>

#include "db/db_error.h"

namespace platform::db {

namespace {

// As the MariaDB driver reports a session lost while a statement was under way.
DbError LostSession() { return DbError("Lost connection to server during query", "HY000", 2013); }

}  // namespace

void FailingConnection::checkAlive() const {
    if (lost_) throw LostSession();
}

void FailingConnection::countOne() {
    checkAlive();
    ++count_;
    if (count_ == failAt_) {
        throw DbError("Simulated failure of statement " + std::to_string(count_), "HY000");
    }
}

ResultSet FailingConnection::query(std::string_view sql) {
    countOne();
    return inner_.query(sql);
}

std::int64_t FailingConnection::execute(std::string_view sql) {
    countOne();
    return inner_.execute(sql);
}

void FailingConnection::begin() {
    checkAlive();
    inner_.begin();
}

void FailingConnection::commit() {
    checkAlive();
    if (lostCommit_ == LostCommit::None) {
        inner_.commit();
        return;
    }
    // The server ends the transaction either way; the caller hears only that the session went.
    if (lostCommit_ == LostCommit::AfterCommit)
        inner_.commit();
    else
        inner_.rollback();
    lost_ = true;
    throw LostSession();
}

void FailingConnection::rollback() {
    checkAlive();
    inner_.rollback();
}

}  // namespace platform::db
