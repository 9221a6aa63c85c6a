#include "db/connection_pool.h"

namespace platform::db {

// What the request holds: the pooled connection, handed back on destruction.
class ConnectionPool::Lease final : public Connection {
public:
    Lease(ConnectionPool& pool, std::string key, std::unique_ptr<Connection> inner)
        : pool_(pool), key_(std::move(key)), inner_(std::move(inner)) {}
    ~Lease() override { pool_.giveBack(key_, std::move(inner_), suspect_); }

    ResultSet query(std::string_view sql) override { return guard([&] { return inner_->query(sql); }); }
    std::int64_t execute(std::string_view sql) override { return guard([&] { return inner_->execute(sql); }); }
    void begin() override { guard([&] { inner_->begin(); }); }
    void commit() override { guard([&] { inner_->commit(); }); }
    void rollback() override { guard([&] { inner_->rollback(); }); }
    bool inTransaction() const override { return inner_->inTransaction(); }
    std::string kind() const override { return inner_->kind(); }

private:
    template <typename F>
    auto guard(F&& f) -> decltype(f()) {
        try {
            return f();
        } catch (...) {
            suspect_ = true;  // the session may be gone: check it before reuse
            throw;
        }
    }

    ConnectionPool& pool_;
    std::string key_;
    std::unique_ptr<Connection> inner_;
    bool suspect_ = false;
};

ConnectionPool::ConnectionPool(ConnectionFactory& inner, std::size_t maxIdlePerKey, std::chrono::seconds maxIdleTime)
    : inner_(inner), maxIdlePerKey_(maxIdlePerKey), maxIdleTime_(maxIdleTime) {}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<Connection> ConnectionPool::open(const ConnectionSettings& settings) {
    std::string key = settings.kind + '\n' + buildConnectionString(settings);
    std::unique_ptr<Connection> reused;
    std::vector<std::unique_ptr<Connection>> expired;  // closed outside the lock
    {
        std::lock_guard lock(mutex_);
        auto it = idle_.find(key);
        if (it != idle_.end()) {
            auto now = Clock::now();
            auto& list = it->second;
            while (!list.empty()) {
                Idle idle = std::move(list.back());
                list.pop_back();
                if (now - idle.since <= maxIdleTime_) {
                    reused = std::move(idle.connection);
                    break;
                }
                expired.push_back(std::move(idle.connection));
            }
        }
    }
    if (!reused) reused = inner_.open(settings);
    return std::make_unique<Lease>(*this, std::move(key), std::move(reused));
}

void ConnectionPool::giveBack(const std::string& key, std::unique_ptr<Connection> connection, bool suspect) {
    if (!connection) return;
    try {
        if (connection->inTransaction()) connection->rollback();
        if (suspect) connection->query(connection->kind() == "SQLSERVER" ? "SELECT 1" : "SELECT 1 FROM DUAL");
    } catch (...) {
        return;  // not fit for another request: closed here
    }
    std::unique_ptr<Connection> surplus;  // closed outside the lock
    std::lock_guard lock(mutex_);
    auto& list = idle_[key];
    if (list.size() >= maxIdlePerKey_)
        surplus = std::move(connection);
    else
        list.push_back({std::move(connection), Clock::now()});
}

std::size_t ConnectionPool::idleCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [key, list] : idle_) n += list.size();
    return n;
}

}  // namespace platform::db
