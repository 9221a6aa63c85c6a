/*
 * Checks the FailingConnection wrapper against a RecordingConnection, which lists the statements
 * that reached it, and against a real server from TestDatabase, which is skipped when none is
 * available. The unit cases show that query and execute share one count, that begin, commit and
 * kind pass through, and that a session lost at commit fails every later call as lost. The server
 * case shows that a Transaction over the wrapper leaves no rows when any one of its three writes
 * fails.
 */
#include "db/failing_connection.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/recording_connection.h"
#include "db/testing/test_database.h"

namespace platform::db {
namespace {

using testing::TestDatabase;

TEST(FailingConnection, FailsExactlyTheNthStatement) {
    // Odd i runs a query and even i an execute, so the failure lands on a query for 1 and 3 and on
    // an execute for 2.
    for (int failAt : {1, 2, 3}) {
        RecordingConnection inner;
        FailingConnection db(inner, failAt);
        int failures = 0;
        for (int i = 1; i <= 4; ++i) {
            try {
                if (i % 2) db.query(std::string("q").append(std::to_string(i)));
                else db.execute(std::string("e").append(std::to_string(i)));
            } catch (const DbError&) {
                ++failures;
                EXPECT_EQ(i, failAt);
            }
        }
        EXPECT_EQ(failures, 1);
        // Four, not three: countOne increments before it throws, so the failed statement is
        // counted although it never reaches inner.
        EXPECT_EQ(db.statementCount(), 4);
        EXPECT_EQ(inner.statements().size(), 3u) << "the failed statement reached the inner connection";
    }
}

TEST(FailingConnection, PassesTransactionsAndKindThrough) {
    RecordingConnection inner("ORACLE");
    // A failAt of 0 never fires, because count_ is already at least 1 when it is compared.
    FailingConnection db(inner, 0);
    EXPECT_EQ(db.kind(), "ORACLE");
    db.begin();
    EXPECT_TRUE(inner.inTransaction());
    db.commit();
    EXPECT_EQ(inner.statements(), (std::vector<std::string>{"BEGIN", "COMMIT"}));
}

TEST(FailingConnection, LosesItsSessionAtTheFirstCommit) {
    const struct {
        LostCommit lost;
        const char* end;  // what the inner connection was told
    } cases[] = {{LostCommit::AfterCommit, "COMMIT"}, {LostCommit::BeforeCommit, "ROLLBACK"}};
    for (const auto& c : cases) {
        RecordingConnection inner;
        FailingConnection db(inner, 0, c.lost);
        db.begin();
        db.execute("e1");
        try {
            db.commit();
            ADD_FAILURE() << c.end << ": the commit did not fail";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.connectionLost()) << e.what();
        }
        EXPECT_TRUE(db.lost());
        EXPECT_FALSE(db.inTransaction());
        // With AfterCommit the inner connection committed; with BeforeCommit it rolled back.
        // Either way it saw exactly three statements.
        EXPECT_EQ(inner.statements(), (std::vector<std::string>{"BEGIN", "e1", c.end}));
        // A session that is gone fails every later call the same way.
        for (const auto& call : std::vector<std::function<void()>>{[&] { db.query("q"); }, [&] { db.execute("e"); },
                                                                   [&] { db.begin(); }, [&] { db.rollback(); },
                                                                   [&] { db.commit(); }}) {
            try {
                call();
                ADD_FAILURE() << c.end << ": a call on the lost session went through";
            } catch (const DbError& e) {
                EXPECT_TRUE(e.connectionLost()) << e.what();
            }
        }
        // Still three, because checkAlive throws before any call is passed on.
        EXPECT_EQ(inner.statements().size(), 3u);
    }
}

// The point of the wrapper: writes that belong together leave nothing behind when one fails.
TEST(FailingConnectionOnServer, FailureInsideATransactionLeavesNothingWritten) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    auto database = TestDatabase::create("FailingConnection");
    auto real = database->connect();
    // Each pass wraps the same real connection in a new FailingConnection, so the count restarts
    // and the failure hits the first, second or third write in turn.
    for (int failAt = 1; failAt <= 3; ++failAt) {
        FailingConnection db(*real, failAt);
        try {
            Transaction tx(db);
            db.execute("INSERT INTO GER_NUMERADOR VALUES (1, 1, 'A', 'T', 1)");
            db.execute("INSERT INTO GER_NUMERADOR VALUES (1, 1, 'B', 'T', 1)");
            db.execute("UPDATE GER_NUMERADOR SET PROXIMO_NUMERO = 2");
            tx.commit();
            ADD_FAILURE() << "statement " << failAt << " did not fail";
        } catch (const DbError&) {
        }
        // A second connection must count no rows, so nothing written before the failure was kept.
        EXPECT_FALSE(real->inTransaction());
        auto other = database->connect();
        EXPECT_EQ(other->query("SELECT COUNT(*) N FROM GER_NUMERADOR").asInteger("N"), 0)
            << "rows left after a failure at statement " << failAt;
    }
}

}  // namespace
}  // namespace platform::db
