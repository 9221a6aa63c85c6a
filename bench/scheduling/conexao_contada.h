/*
 * Wraps another connection and passes every call through to it. Each query and execute counts as
 * one round trip and adds its elapsed steady-clock milliseconds to esperaMs. Transaction calls and
 * kind are forwarded without being counted. The counters are public and are reset by whoever owns
 * the wrapper.
 */
#pragma once
// A connection that counts the statements (round trips) it passes on and the time spent
// waiting for them.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "db/connection.h"

namespace bench {

class ConexaoContada final : public platform::db::Connection {
public:
    explicit ConexaoContada(platform::db::Connection& c) : c_(c) {}
    platform::db::ResultSet query(std::string_view sql) override {
        return Mede([&] { return c_.query(sql); });
    }
    std::int64_t execute(std::string_view sql) override {
        return Mede([&] { return c_.execute(sql); });
    }
    void begin() override { c_.begin(); }
    void commit() override { c_.commit(); }
    void rollback() override { c_.rollback(); }
    bool inTransaction() const override { return c_.inTransaction(); }
    std::string kind() const override { return c_.kind(); }
    std::int64_t consultas = 0;
    double esperaMs = 0;

private:
    // The count rises before the call, so a statement that throws is still counted, but its time
    // is not added.
    template <class F>
    std::invoke_result_t<F> Mede(F f) {
        ++consultas;
        const auto t0 = std::chrono::steady_clock::now();
        auto r = f();
        esperaMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        return r;
    }

    platform::db::Connection& c_;
};

}  // namespace bench
