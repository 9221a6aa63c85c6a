#pragma once
// Reuse of open connections between requests: opening one costs about twenty times a small
// query. A connection goes back to the pool when its owner destroys it, with any transaction
// rolled back; one that failed is checked before it is kept, and one idle too long is closed.
// A session that died while idle (the server restarted, the connection was killed) never
// fails a request: one idle for a while is checked on borrow, and when the first statement
// on a reused connection finds it gone, the pool's idle connections are dropped and the
// statement runs once more on a new one.
//
// A request holds sessions only while it works with the database: each is taken after the
// thread's turn at the database (aboutToBlock(Wait::Database)), and goes back to the pool
// before the thread waits outside the process (a partner, the portal library), unless it is in
// a transaction or a streamed query; the connection object stays the owner's, and its next
// statement waits for the turn and takes a session again. So however many requests wait on a
// partner, the database sees no more sessions than the requests at its turns hold.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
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

    // Waits for the thread's turn at the database first. The caller runs settings.sessionSetup
    // on it, as on any connection it opens.
    std::unique_ptr<Connection> open(const ConnectionSettings& settings) override;

    std::size_t idleCount() const;

private:
    class Lease;
    struct Idle {
        std::unique_ptr<Connection> connection;
        Clock::time_point since;
    };
    // An idle session of key (checked when idle for a while), else a new one; true when reused.
    std::pair<std::unique_ptr<Connection>, bool> take(const std::string& key, const ConnectionSettings& settings);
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
