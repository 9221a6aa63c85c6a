#pragma once
// Reuse of open connections between requests: opening one costs about twenty times a small
// query. A connection goes back to the pool when its owner destroys it, with any transaction
// rolled back; one that failed is checked before it is kept, and one idle too long is closed.
// A session that died while idle (the server restarted, the connection was killed) never
// fails a request: one idle for a while is checked on borrow, and when the first statement
// on a reused connection finds it gone, the pool's idle connections are dropped and the
// statement runs once more on a new one.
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
                            std::chrono::seconds maxIdleTime = std::chrono::seconds(60),
                            std::chrono::milliseconds checkAfter = std::chrono::seconds(5));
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
    void dropIdle(const std::string& key);
    std::unique_ptr<Connection> openNew(const ConnectionSettings& settings);

    ConnectionFactory& inner_;
    std::size_t maxIdlePerKey_;
    std::chrono::seconds maxIdleTime_;
    std::chrono::milliseconds checkAfter_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::vector<Idle>> idle_;
};

}  // namespace platform::db
