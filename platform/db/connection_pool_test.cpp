#include "db/connection_pool.h"

#include <gtest/gtest.h>

#include "db/recording_connection.h"
#include "sys/blocking_call.h"

#include <optional>
#include <thread>
#include <vector>

using namespace platform::db;

namespace {

// Opens recording connections and keeps a pointer to each, to look inside after use.
class CountingFactory final : public ConnectionFactory {
public:
    std::unique_ptr<Connection> open(const ConnectionSettings& settings) override {
        if (failOpen) throw DbError("cannot connect");
        auto c = std::make_unique<RecordingConnection>(settings.kind);
        opened.push_back(c.get());
        return c;
    }
    std::vector<RecordingConnection*> opened;
    bool failOpen = false;
};

ConnectionSettings Settings(const std::string& connect) {
    ConnectionSettings s;
    s.kind = "ORACLE";
    s.connect = connect;
    s.user = "u";
    s.password = "p";
    s.odbcDriver = "Oracle";
    return s;
}

}  // namespace

TEST(ConnectionPool, ReusesAConnectionPerSettings) {
    CountingFactory inner;
    ConnectionPool pool(inner);
    { auto a = pool.open(Settings("DB1")); a->query("select 1 from dual"); }
    { auto b = pool.open(Settings("DB1")); b->query("select 2 from dual"); }
    ASSERT_EQ(inner.opened.size(), 1u);
    EXPECT_EQ(inner.opened[0]->statements(), (std::vector<std::string>{"select 1 from dual", "select 2 from dual"}));
    { auto c = pool.open(Settings("DB2")); }
    EXPECT_EQ(inner.opened.size(), 2u);  // other settings, other connection
    {
        auto d = pool.open(Settings("DB1"));
        auto e = pool.open(Settings("DB1"));  // two at once need two
    }
    EXPECT_EQ(inner.opened.size(), 3u);
    EXPECT_EQ(pool.idleCount(), 3u);
}

TEST(ConnectionPool, OpenTransactionIsRolledBackBeforeReuse) {
    CountingFactory inner;
    ConnectionPool pool(inner);
    {
        auto a = pool.open(Settings("DB1"));
        a->begin();
        a->execute("update T set X = 1");
    }
    auto b = pool.open(Settings("DB1"));
    EXPECT_FALSE(b->inTransaction());
    ASSERT_EQ(inner.opened.size(), 1u);
    EXPECT_EQ(inner.opened[0]->statements().back(), "ROLLBACK");
}

TEST(ConnectionPool, FailedConnectionIsCheckedAndDroppedWhenDead) {
    CountingFactory inner;
    ConnectionPool pool(inner);
    {
        auto a = pool.open(Settings("DB1"));
        inner.opened[0]->setResponder([](const std::string&) -> std::optional<ResultSet> {
            throw DbError("server has gone away", "08S01");
        });
        EXPECT_THROW(a->query("select 1 from dual"), DbError);
    }
    EXPECT_EQ(pool.idleCount(), 0u);
    { auto b = pool.open(Settings("DB1")); }
    EXPECT_EQ(inner.opened.size(), 2u);

    // A statement error on a live session keeps the session after the check.
    {
        auto c = pool.open(Settings("DB1"));
        int calls = 0;
        inner.opened[1]->setResponder([&calls](const std::string&) -> std::optional<ResultSet> {
            if (++calls == 1) throw DbError("ORA-00942: table or view does not exist");
            return std::nullopt;
        });
        EXPECT_THROW(c->query("select * from NADA"), DbError);
    }
    EXPECT_EQ(pool.idleCount(), 1u);
    EXPECT_EQ(inner.opened[1]->statements().back(), "SELECT 1 FROM DUAL");
}

TEST(ConnectionPool, KeepsAtMostTheIdleLimitAndForgetsStaleOnes) {
    CountingFactory inner;
    ConnectionPool pool(inner, 2, std::chrono::seconds(0));
    {
        auto a = pool.open(Settings("DB1"));
        auto b = pool.open(Settings("DB1"));
        auto c = pool.open(Settings("DB1"));
    }
    EXPECT_EQ(pool.idleCount(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    { auto d = pool.open(Settings("DB1")); }  // both idle ones are past the idle time
    EXPECT_EQ(inner.opened.size(), 4u);
    inner.failOpen = true;
    EXPECT_THROW(pool.open(Settings("DB9")), DbError);
}

namespace {

// A session that can die while idle, as one does when the server restarts.
class Session final : public Connection {
public:
    explicit Session(int id) : id(id) {}
    ResultSet query(std::string_view sql) override {
        run(sql);
        return ResultSet({{"ID", FieldType::Integer}}, {{std::to_string(id)}});
    }
    std::int64_t execute(std::string_view sql) override {
        run(sql);
        return 1;
    }
    void setStatementTimeout(std::chrono::milliseconds limit) override { timeout = limit; }
    bool alive() override {
        ++checks;
        return !dead;
    }
    void begin() override { run("BEGIN"); }
    void commit() override {}
    void rollback() override {}
    bool inTransaction() const override { return false; }
    std::string kind() const override { return "ORACLE"; }

    int id;
    bool dead = false;
    DbError failure{"Lost connection to server during query", "HY000", 2013};
    int checks = 0;
    std::vector<std::string> statements;
    std::chrono::milliseconds timeout{0};

private:
    void run(std::string_view sql) {
        if (dead) throw failure;
        statements.emplace_back(sql);
    }
};

class SessionFactory final : public ConnectionFactory {
public:
    std::unique_ptr<Connection> open(const ConnectionSettings&) override {
        auto s = std::make_unique<Session>(static_cast<int>(opened.size()) + 1);
        opened.push_back(s.get());
        return s;
    }
    std::vector<Session*> opened;  // owned by the pool or a lease
};

}  // namespace

TEST(ConnectionPool, SessionsThatDiedIdleNeverFailARequest) {
    struct Case {
        const char* name;
        DbError failure;
        bool retried;
    };
    const Case cases[] = {
        {"link failure", DbError("Communication link failure", "08S01"), true},
        {"server gone away", DbError("MySQL server has gone away", "HY000", 2006), true},
        {"lost during query", DbError("Lost connection to server during query", "HY000", 2013), true},
        {"statement error", DbError("ORA-00942: table or view does not exist", "42S02"), false},
    };
    for (const Case& c : cases) {
        SessionFactory inner;
        ConnectionPool pool(inner);
        {
            auto a = pool.open(Settings("DB1"));
            auto b = pool.open(Settings("DB1"));
            a->query("warm");
            b->query("warm");
        }
        for (Session* s : inner.opened) {
            s->dead = true;
            s->failure = c.failure;
        }
        auto lease = pool.open(Settings("DB1"));
        if (c.retried) {
            EXPECT_EQ(lease->query("select ID from T").asInteger(0), 3) << c.name;  // a new session answered
            EXPECT_EQ(inner.opened[2]->statements, std::vector<std::string>{"select ID from T"}) << c.name;
            EXPECT_EQ(pool.idleCount(), 0u) << c.name << ": the other dead session was dropped";
        } else {
            EXPECT_THROW(lease->query("select ID from T"), DbError) << c.name;
            EXPECT_EQ(inner.opened.size(), 2u) << c.name;
        }
    }
}

TEST(ConnectionPool, OnlyTheFirstStatementOfAReusedSessionRunsAgain) {
    SessionFactory inner;
    ConnectionPool pool(inner);
    { pool.open(Settings("DB1"))->query("warm"); }
    {
        // Fresh session: its failure is the request's.
        auto fresh = pool.open(Settings("DB2"));
        inner.opened[1]->dead = true;
        EXPECT_THROW(fresh->execute("update T set X = 1"), DbError);
    }
    auto lease = pool.open(Settings("DB1"));
    lease->begin();  // first use: live
    inner.opened[0]->dead = true;
    EXPECT_THROW(lease->execute("update T set X = 1"), DbError);  // inside the request: not run again
    EXPECT_EQ(inner.opened.size(), 2u);

    // Rows already handed over are never handed over twice.
    { auto warm = pool.open(Settings("DB3")); warm->query("warm"); }
    auto streamed = pool.open(Settings("DB3"));
    Session* session = inner.opened.back();
    int batches = 0;
    EXPECT_THROW(streamed->queryBatches("select", 10,
                                        [&](ResultSet&) {
                                            ++batches;
                                            session->dead = true;
                                            throw DbError("lost", "08S01");
                                        }),
                 DbError);
    EXPECT_EQ(batches, 1);
}

TEST(ConnectionPool, SessionIdleForAWhileIsCheckedOnBorrowAndGetsTheTimeLimit) {
    SessionFactory inner;
    ConnectionPool pool(inner, 32, std::chrono::seconds(60), std::chrono::milliseconds(20));
    ConnectionSettings settings = Settings("DB1");
    settings.statementTimeout = std::chrono::milliseconds(1500);
    { pool.open(settings)->query("warm"); }
    EXPECT_EQ(inner.opened[0]->timeout, std::chrono::milliseconds(1500));
    { pool.open(settings)->query("at once"); }
    EXPECT_EQ(inner.opened[0]->checks, 0);  // used moments ago: no round trip
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    inner.opened[0]->dead = true;
    settings.statementTimeout = std::chrono::milliseconds(2500);
    auto lease = pool.open(settings);
    ASSERT_EQ(inner.opened.size(), 2u);  // the dead one was replaced on borrow, before any statement
    EXPECT_EQ(inner.opened[1]->timeout, std::chrono::milliseconds(2500));
    EXPECT_EQ(lease->query("x").asInteger(0), 2);
}

namespace {

// The host's side of the waits: what the thread said it waits on, and how many sessions the
// factory had opened and the pool kept idle at that moment.
struct Turns {
    const CountingFactory* factory = nullptr;
    const ConnectionPool* pool = nullptr;
    struct Heard {
        platform::sys::Wait kind;
        std::size_t opened;
        std::size_t idle;
    };
    std::vector<Heard> heard;

    explicit Turns(const CountingFactory& f, const ConnectionPool& p) : factory(&f), pool(&p) {
        platform::sys::setBlockingHook(
            [](void* context, platform::sys::Wait kind, platform::sys::Deadline) {
                auto& t = *static_cast<Turns*>(context);
                t.heard.push_back({kind, t.factory->opened.size(), t.pool->idleCount()});
                return true;
            },
            this);
    }
    ~Turns() { platform::sys::setBlockingHook(nullptr, nullptr); }
};

}  // namespace

// A request waiting on a partner holds no session: the lease gives its session back before
// the wait, and its next statement first waits for the turn at the database, then takes an
// idle session or, none being idle, opens one and sets it up as its owner would have.
TEST(ConnectionPool, SessionGoesBackForAnOutsideWaitAndIsTakenAgainAfterTheTurn) {
    using platform::sys::Wait;
    CountingFactory inner;
    ConnectionPool pool(inner);
    Turns turns(inner, pool);
    ConnectionSettings settings = Settings("DB1");
    settings.sessionSetup = "SET LANGUAGE 'Brazilian'";
    auto lease = pool.open(settings);
    ASSERT_EQ(turns.heard.size(), 1u);
    EXPECT_EQ(turns.heard[0].kind, Wait::Database);
    EXPECT_EQ(turns.heard[0].opened, 0u);  // the turn before the session
    lease->query("first");
    EXPECT_EQ(pool.idleCount(), 0u);

    EXPECT_TRUE(platform::sys::aboutToBlock(Wait::Outside));
    EXPECT_EQ(turns.heard.back().idle, 1u);  // given back before the host heard of the wait
    EXPECT_FALSE(lease->inTransaction());
    EXPECT_EQ(lease->kind(), "ORACLE");
    lease->query("after the wait");  // the same session, idle meanwhile
    ASSERT_EQ(inner.opened.size(), 1u);
    EXPECT_EQ(turns.heard.back().kind, Wait::Database);
    EXPECT_EQ(turns.heard.back().idle, 1u);  // the turn came while it was still idle
    EXPECT_EQ(pool.idleCount(), 0u);

    EXPECT_TRUE(platform::sys::aboutToBlock(Wait::Outside));
    {
        auto other = pool.open(settings);  // takes the idle session meanwhile
        other->query("other");
        EXPECT_EQ(inner.opened.size(), 1u);
        lease->execute("update T set X = 1");
    }
    ASSERT_EQ(inner.opened.size(), 2u);
    EXPECT_EQ(inner.opened[0]->statements(),
              (std::vector<std::string>{"first", "after the wait", "other"}));
    EXPECT_EQ(inner.opened[1]->statements(),
              (std::vector<std::string>{"SET LANGUAGE 'Brazilian'", "update T set X = 1"}));
}

// Work under way keeps its session through a wait outside: a transaction (its locks and
// writes live in that session) and a streamed query (its cursor does). So does a lease of
// another thread. A session that failed is closed on the way out rather than checked.
TEST(ConnectionPool, WorkUnderWayKeepsItsSessionThroughAnOutsideWait) {
    using platform::sys::Wait;
    CountingFactory inner;
    ConnectionPool pool(inner);
    {
        auto lease = pool.open(Settings("DB1"));
        lease->begin();
        lease->execute("update T set X = 1");
        platform::sys::aboutToBlock(Wait::Outside);
        EXPECT_EQ(pool.idleCount(), 0u);
        EXPECT_TRUE(lease->inTransaction());
        lease->commit();
        EXPECT_EQ(inner.opened[0]->statements(), (std::vector<std::string>{"BEGIN", "update T set X = 1", "COMMIT"}));

        lease->queryBatches("select", 10, [&](ResultSet&) {
            platform::sys::aboutToBlock(Wait::Outside);
            EXPECT_EQ(pool.idleCount(), 0u);
        });
        std::thread([] { platform::sys::aboutToBlock(Wait::Outside); }).join();
        EXPECT_EQ(pool.idleCount(), 0u);
        platform::sys::aboutToBlock(Wait::Outside);
        EXPECT_EQ(pool.idleCount(), 1u);  // once the work is done
    }
    EXPECT_EQ(inner.opened.size(), 1u);

    auto failed = pool.open(Settings("DB1"));
    std::vector<std::string> ran;  // outlives the session, which is closed
    inner.opened[0]->setResponder([&ran](const std::string& sql) -> std::optional<ResultSet> {
        ran.push_back(sql);
        if (sql == "select * from NADA") throw DbError("ORA-00942: table or view does not exist");
        return std::nullopt;
    });
    EXPECT_THROW(failed->query("select * from NADA"), DbError);
    platform::sys::aboutToBlock(Wait::Outside);
    EXPECT_EQ(pool.idleCount(), 0u);
    EXPECT_EQ(ran, std::vector<std::string>{"select * from NADA"});  // no check on the way out
    failed->query("select 1 from dual");
    EXPECT_EQ(inner.opened.size(), 2u);
}

// A session the pool opens in its owner's place after a reused one was found dead gets the
// owner's set-up before the statement runs again.
TEST(ConnectionPool, SessionOpenedForARetryIsSetUp) {
    SessionFactory inner;
    ConnectionPool pool(inner);
    ConnectionSettings settings = Settings("DB1");
    settings.sessionSetup = "SET LANGUAGE 'Brazilian'";
    { pool.open(settings)->query("warm"); }
    inner.opened[0]->dead = true;
    auto lease = pool.open(settings);
    EXPECT_EQ(lease->query("select ID from T").asInteger(0), 2);
    EXPECT_EQ(inner.opened[1]->statements, (std::vector<std::string>{"SET LANGUAGE 'Brazilian'", "select ID from T"}));
}
