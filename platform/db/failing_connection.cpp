#include "db/failing_connection.h"

#include <string>

namespace platform::db {

void FailingConnection::countOne() {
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

}  // namespace platform::db
