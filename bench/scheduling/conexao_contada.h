#pragma once
// A connection that counts the statements (round trips) it passes on.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace bench {

class ConexaoContada final : public platform::db::Connection {
public:
    explicit ConexaoContada(platform::db::Connection& c) : c_(c) {}
    platform::db::ResultSet query(std::string_view sql) override { ++consultas; return c_.query(sql); }
    std::int64_t execute(std::string_view sql) override { ++consultas; return c_.execute(sql); }
    void begin() override { c_.begin(); }
    void commit() override { c_.commit(); }
    void rollback() override { c_.rollback(); }
    bool inTransaction() const override { return c_.inTransaction(); }
    std::string kind() const override { return c_.kind(); }
    std::int64_t consultas = 0;

private:
    platform::db::Connection& c_;
};

}  // namespace bench
