#pragma once
// A Connection over one unixODBC connection handle.
#include <chrono>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/odbc_support.h"

namespace platform::db {

class OdbcConnection final : public Connection {
public:
    // Opens the connection (SQLDriverConnect, no prompt); throws DbError with the driver's
    // message. The connection string is never part of an error text: it holds the password.
    OdbcConnection(const std::string& connectionString, std::string kind);
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    ResultSet query(std::string_view sql) override;
    void queryBatches(std::string_view sql, std::size_t batchRows,
                      const std::function<void(ResultSet&)>& onBatch) override;
    std::int64_t execute(std::string_view sql) override;
    void setStatementTimeout(std::chrono::milliseconds limit) override { timeout_ = limit; }
    bool alive() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return inTransaction_; }
    std::string kind() const override { return kind_; }

private:
    class Cursor;
    struct Run {
        SQLHSTMT stmt;
        bool prepared;  // run as a text of several statements may be: its handle goes after it
    };
    Run run(std::string_view sql);
    void requireSession() const;
    void dropStatement() noexcept;
    void closeSession() noexcept;
    std::vector<Column> describe(SQLHSTMT stmt, SQLSMALLINT count);
    void endTransaction(SQLSMALLINT completion);
    void setAutocommit(bool on);

    std::string kind_;
    odbc::Handle env_;
    odbc::Handle dbc_;
    // One statement handle for the life of the session: allocating one per statement costs
    // more than a small query.
    odbc::Handle stmt_;
    std::chrono::milliseconds timeout_{60'000};
    SQLULEN timeoutOnHandle_ = 0;
    // Whether a text that may hold several statements runs prepared rather than directly.
    bool prepareSeveral_ = false;
    bool connected_ = false;  // false also once the session was closed after a failure
    bool inTransaction_ = false;
};

}  // namespace platform::db
