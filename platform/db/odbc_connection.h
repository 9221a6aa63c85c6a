#pragma once
// A Connection over one unixODBC connection handle.
#include <string>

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
    std::int64_t execute(std::string_view sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return inTransaction_; }
    std::string kind() const override { return kind_; }

private:
    odbc::Handle run(std::string_view sql);
    void endTransaction(SQLSMALLINT completion);
    void setAutocommit(bool on);

    std::string kind_;
    odbc::Handle env_;
    odbc::Handle dbc_;
    bool connected_ = false;
    bool inTransaction_ = false;
};

}  // namespace platform::db
