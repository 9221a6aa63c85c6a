#pragma once
// Reuse of open connections between requests: opening one costs about twenty times a small
// query. A connection goes back to the pool when its owner destroys it, with any transaction
// rolled back; one that failed is checked before it is kept, and one idle too long is closed.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/connection_factory.h"

namespace platform::db {

class ConnectionPool final : public ConnectionFactory {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConnectionPool(ConnectionFactory& inner, std::size_t maxIdlePerKey = 32,
                            std::chrono::seconds maxIdleTime = std::chrono::seconds(60));
    ~ConnectionPool() override;

    std::unique_ptr<Connection> open(const ConnectionSettings& settings) override;

    std::size_t idleCount() const;

private:
    class Lease;
    struct Idle {
        std::unique_ptr<Connection> connection;
        Clock::time_point since;
    };
    void giveBack(const std::string& key, std::unique_ptr<Connection> connection, bool suspect);

    ConnectionFactory& inner_;
    std::size_t maxIdlePerKey_;
    std::chrono::seconds maxIdleTime_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::vector<Idle>> idle_;
};

}  // namespace platform::db
