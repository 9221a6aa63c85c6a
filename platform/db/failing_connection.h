#pragma once
// Test wrapper: passes statements to another connection and makes the n-th one (1-based,
// counting query and execute) throw DbError, to prove that writes which belong together
// leave nothing half-written. It can also lose its session at the first commit, as a
// server that goes away there does: with the commit done (only its reply lost) or not.
#include <memory>

#include "db/connection.h"

namespace platform::db {

// Where the session is lost at the first commit, if at all.
enum class LostCommit { None, AfterCommit, BeforeCommit };

class FailingConnection final : public Connection {
public:
    FailingConnection(Connection& inner, int failAt, LostCommit lostCommit = LostCommit::None)
        : inner_(inner), failAt_(failAt), lostCommit_(lostCommit) {}

    int statementCount() const { return count_; }
    // Whether the session was lost (every later call then fails as on a dead session).
    bool lost() const { return lost_; }

    ResultSet query(std::string_view sql) override;
    std::int64_t execute(std::string_view sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return !lost_ && inner_.inTransaction(); }
    std::string kind() const override { return inner_.kind(); }

private:
    void countOne();
    void checkAlive() const;
    Connection& inner_;
    int failAt_;
    LostCommit lostCommit_;
    int count_ = 0;
    bool lost_ = false;
};

}  // namespace platform::db
