#pragma once
// Test double: keeps every statement it is given and answers queries from a script, so
// that SQL Server statement texts can be checked without a server.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"

namespace platform::db {

class RecordingConnection final : public Connection {
public:
    explicit RecordingConnection(std::string kind = "SQLSERVER") : kind_(std::move(kind)) {}

    // Answers are consumed in order by query(); a query with no answer left gets an empty
    // result with no columns. A responder, when set, is asked first and may decline.
    void addResult(ResultSet result) { results_.push_back(std::move(result)); }
    void setResponder(std::function<std::optional<ResultSet>(const std::string& sql)> responder) {
        responder_ = std::move(responder);
    }
    void setAffectedRows(std::int64_t rows) { affected_ = rows; }

    const std::vector<std::string>& statements() const { return statements_; }
    void clear() { statements_.clear(); }

    ResultSet query(std::string_view sql) override;
    std::int64_t execute(std::string_view sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return inTransaction_; }
    std::string kind() const override { return kind_; }

private:
    std::string kind_;
    std::deque<ResultSet> results_;
    std::function<std::optional<ResultSet>(const std::string&)> responder_;
    std::vector<std::string> statements_;  // begin/commit/rollback recorded as "BEGIN" etc.
    std::int64_t affected_ = 1;
    bool inTransaction_ = false;
};

}  // namespace platform::db
