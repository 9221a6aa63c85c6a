#include "db/connection_pool.h"

#include <gtest/gtest.h>

#include "db/recording_connection.h"

#include <thread>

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
