#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "db/result_set.h"

namespace platform::db {

// One database session. Statements run by direct execution; autocommit is on outside a
// transaction. Not thread-safe: one request owns it.
class Connection {
public:
    virtual ~Connection() = default;
    // Runs a statement that returns rows and fetches them all.
    virtual ResultSet query(std::string_view sql) = 0;
    // Runs a query and hands its rows to onBatch at most batchRows at a time, as they are
    // fetched, so that a result of any size is never held whole. The default fetches all
    // rows first.
    virtual void queryBatches(std::string_view sql, std::size_t batchRows,
                              const std::function<void(ResultSet&)>& onBatch) {
        (void)batchRows;
        ResultSet all = query(sql);
        onBatch(all);
    }
    // Runs a statement; returns the rows affected (matched rows for UPDATE), -1 when unknown.
    virtual std::int64_t execute(std::string_view sql) = 0;
    // Later statements fail when they run longer than this (zero or less: no limit).
    virtual void setStatementTimeout(std::chrono::milliseconds limit) { (void)limit; }
    // Whether the session still answers; true when that cannot be told.
    virtual bool alive() { return true; }
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    // The database kind this connection speaks: "ORACLE" or "SQLSERVER".
    virtual std::string kind() const = 0;
};

// Rolls back on scope exit unless committed.
class Transaction {
public:
    explicit Transaction(Connection& connection) : connection_(connection) { connection_.begin(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (!done_) {
            try { connection_.rollback(); } catch (...) {}
        }
    }
    void commit() { connection_.commit(); done_ = true; }
    void rollback() { connection_.rollback(); done_ = true; }

private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace platform::db
