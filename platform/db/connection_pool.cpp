#include "db/connection_pool.h"

#include <optional>

#include "db/db_error.h"
#include "sys/blocking_call.h"

namespace platform::db {

// What the request holds: the pooled connection, handed back on destruction, and before each
// wait of its thread outside the process while no work on it is under way.
class ConnectionPool::Lease final : public Connection {
public:
    Lease(ConnectionPool& pool, std::string key, ConnectionSettings settings, std::unique_ptr<Connection> inner,
          bool reused)
        : pool_(pool), key_(std::move(key)), settings_(std::move(settings)), kind_(inner->kind()),
          inner_(std::move(inner)), reused_(reused) {
        release_.emplace([this] { park(); });
    }
    ~Lease() override {
        release_.reset();  // first: no outside wait may park it while it goes
        pool_.giveBack(key_, std::move(inner_), suspect_);
    }

    ResultSet query(std::string_view sql) override { return guard([&] { return inner_->query(sql); }); }
    void queryBatches(std::string_view sql, std::size_t batchRows,
                      const std::function<void(ResultSet&)>& onBatch) override {
        // The cursor stays open across the batches: the session is not given up meanwhile.
        struct Streaming {
            bool& flag;
            explicit Streaming(bool& f) : flag(f) { flag = true; }
            ~Streaming() { flag = false; }
        } streaming(streaming_);
        bool delivered = false;
        guard(
            [&] {
                inner_->queryBatches(sql, batchRows, [&](ResultSet& batch) {
                    delivered = true;
                    onBatch(batch);
                });
            },
            &delivered);
    }
    std::int64_t execute(std::string_view sql) override { return guard([&] { return inner_->execute(sql); }); }
    void setStatementTimeout(std::chrono::milliseconds limit) override {
        settings_.statementTimeout = limit;
        if (inner_) inner_->setStatementTimeout(limit);
    }
    bool alive() override {
        try {
            return session().alive();
        } catch (...) {
            return false;  // no session to be had: none answers
        }
    }
    void begin() override { guard([&] { inner_->begin(); }); }
    void commit() override { guard([&] { inner_->commit(); }); }
    void rollback() override { guard([&] { inner_->rollback(); }); }
    bool inTransaction() const override { return inner_ && inner_->inTransaction(); }
    std::string kind() const override { return kind_; }

private:
    // The session, taken again after the thread's turn at the database when it was given up.
    Connection& session() {
        if (!inner_) {
            sys::aboutToBlock(sys::Wait::Database);
            auto [connection, reused] = pool_.take(key_, settings_);
            if (!reused) setUp(*connection);
            inner_ = std::move(connection);
            reused_ = reused;
            used_ = false;
        }
        return *inner_;
    }

    // A session the pool opened in the owner's place gets what the owner gives its own.
    void setUp(Connection& connection) const {
        if (!settings_.sessionSetup.empty()) connection.execute(settings_.sessionSetup);
    }

    // Called before the thread waits outside. A session inside a transaction or a streamed
    // query stays: its work is not done. One that failed is closed rather than checked, which
    // would take a round trip on the way out.
    void park() noexcept {
        if (!inner_ || streaming_ || inner_->inTransaction()) return;
        try {
            if (suspect_)
                inner_.reset();
            else
                pool_.giveBack(key_, std::move(inner_), false);
        } catch (...) {
            inner_.reset();  // no room to keep it: closed
        }
        suspect_ = false;
    }

    // delivered, when given, tells whether rows already went to the caller: then running the
    // statement again would hand them over twice.
    template <typename F>
    auto guard(F&& f, const bool* delivered = nullptr) -> decltype(f()) {
        session();
        const bool first = !used_;
        used_ = true;
        try {
            return f();
        } catch (const DbError& e) {
            // A reused session found dead on its first statement: nothing ran on it, so the
            // statement may run again on a new one. The other idle sessions died with it.
            if (!(first && reused_ && e.connectionLost() && !(delivered && *delivered))) {
                suspect_ = true;
                throw;
            }
        } catch (...) {
            suspect_ = true;  // the session may be gone: check it before reuse
            throw;
        }
        pool_.dropIdle(key_);
        inner_.reset();
        inner_ = pool_.openNew(settings_);
        reused_ = false;
        try {
            setUp(*inner_);
            return f();
        } catch (...) {
            suspect_ = true;
            throw;
        }
    }

    ConnectionPool& pool_;
    std::string key_;
    ConnectionSettings settings_;
    std::string kind_;
    std::unique_ptr<Connection> inner_;  // none while given up for an outside wait
    bool reused_;
    bool used_ = false;
    bool suspect_ = false;
    bool streaming_ = false;
    std::optional<sys::OutsideWaitRelease> release_;  // registered with the thread that opened it
};

ConnectionPool::ConnectionPool(ConnectionFactory& inner, std::size_t maxIdlePerKey, std::chrono::seconds maxIdleTime,
                               std::chrono::milliseconds checkAfter)
    : inner_(inner), maxIdlePerKey_(maxIdlePerKey), maxIdleTime_(maxIdleTime), checkAfter_(checkAfter) {}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<Connection> ConnectionPool::openNew(const ConnectionSettings& settings) {
    std::unique_ptr<Connection> connection = inner_.open(settings);
    connection->setStatementTimeout(settings.statementTimeout);
    return connection;
}

std::unique_ptr<Connection> ConnectionPool::open(const ConnectionSettings& settings) {
    // The turn first: a session is never held while waiting for it.
    sys::aboutToBlock(sys::Wait::Database);
    std::string key = settings.kind + '\n' + buildConnectionString(settings) + '\n' + settings.sessionSetup;
    auto [connection, reused] = take(key, settings);
    return std::make_unique<Lease>(*this, std::move(key), settings, std::move(connection), reused);
}

std::pair<std::unique_ptr<Connection>, bool> ConnectionPool::take(const std::string& key,
                                                                  const ConnectionSettings& settings) {
    std::unique_ptr<Connection> reused;
    bool check = false;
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
                    check = now - idle.since >= checkAfter_;
                    break;
                }
                expired.push_back(std::move(idle.connection));
            }
        }
    }
    // A session used moments ago is taken as it is; the retry covers it if it died since.
    if (reused && check && !reused->alive()) {
        expired.push_back(std::move(reused));
        dropIdle(key);
    }
    if (!reused) return {openNew(settings), false};
    reused->setStatementTimeout(settings.statementTimeout);
    return {std::move(reused), true};
}

void ConnectionPool::dropIdle(const std::string& key) {
    std::vector<Idle> dropped;  // closed outside the lock
    std::lock_guard lock(mutex_);
    auto it = idle_.find(key);
    if (it != idle_.end()) dropped.swap(it->second);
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
