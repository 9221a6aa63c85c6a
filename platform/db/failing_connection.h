#pragma once
// Test wrapper: passes statements to another connection and makes the n-th one (1-based,
// counting query and execute) throw DbError, to prove that writes which belong together
// leave nothing half-written.
#include <memory>

#include "db/connection.h"

namespace platform::db {

class FailingConnection final : public Connection {
public:
    FailingConnection(Connection& inner, int failAt) : inner_(inner), failAt_(failAt) {}

    int statementCount() const { return count_; }

    ResultSet query(std::string_view sql) override;
    std::int64_t execute(std::string_view sql) override;
    void begin() override { inner_.begin(); }
    void commit() override { inner_.commit(); }
    void rollback() override { inner_.rollback(); }
    bool inTransaction() const override { return inner_.inTransaction(); }
    std::string kind() const override { return inner_.kind(); }

private:
    void countOne();
    Connection& inner_;
    int failAt_;
    int count_ = 0;
};

}  // namespace platform::db
