/*
 * Tests the recording connection's statement log, scripted answers, responder precedence and
 * transaction rules. The checks go through its public calls and the Transaction guard.
 */
#include "db/recording_connection.h"

#include <gtest/gtest.h>

namespace platform::db {
namespace {

// Builds a one-column, one-row String result to queue as an answer.
ResultSet oneValue(const char* name, const char* value) {
    return ResultSet({{name, FieldType::String}}, {{value}});
}

TEST(RecordingConnection, KeepsEveryStatementInOrder) {
    RecordingConnection db;
    EXPECT_EQ(db.kind(), "SQLSERVER");
    db.query("SELECT 1");
    // Set before the execute, so the returned 3 shows the configured count rather than the default
    // of 1.
    db.setAffectedRows(3);
    EXPECT_EQ(db.execute("UPDATE T SET A = 1"), 3);
    {
        Transaction tx(db);
        db.execute("INSERT INTO T VALUES (1)");
        tx.commit();
    }
    {
        Transaction tx(db);
        db.execute("DELETE FROM T");
    }  // rolled back on scope exit
    // Transaction markers appear among the statements in call order.
    EXPECT_EQ(db.statements(),
              (std::vector<std::string>{"SELECT 1", "UPDATE T SET A = 1", "BEGIN",
                                        "INSERT INTO T VALUES (1)", "COMMIT", "BEGIN",
                                        "DELETE FROM T", "ROLLBACK"}));
    EXPECT_FALSE(db.inTransaction());
    db.clear();
    EXPECT_TRUE(db.statements().empty());
}

TEST(RecordingConnection, AnswersInOrderThenEmpty) {
    // A kind passed in replaces the SQLSERVER default. Answering does not depend on it.
    RecordingConnection db("ORACLE");
    db.addResult(oneValue("A", "first"));
    db.addResult(oneValue("B", "second"));
    EXPECT_EQ(db.query("q1").asString("A"), "first");
    EXPECT_EQ(db.query("q2").asString("B"), "second");
    // The queue is now empty, so the result has no columns and is at eof at once.
    ResultSet none = db.query("q3");
    EXPECT_EQ(none.columnCount(), 0u);
    EXPECT_TRUE(none.eof());
}

TEST(RecordingConnection, ResponderIsAskedFirstAndMayDecline) {
    RecordingConnection db;
    db.addResult(oneValue("Q", "queued"));
    db.setResponder([](const std::string& sql) -> std::optional<ResultSet> {
        if (sql.find("GER_REVENDA") != std::string::npos) return oneValue("R", "responder");
        return std::nullopt;
    });
    EXPECT_EQ(db.query("SELECT * FROM GER_REVENDA").asString(0), "responder");
    // The responder declines this one, so the queued answer is used. The next query shows the
    // responder still answers after the queue is drained.
    EXPECT_EQ(db.query("SELECT * FROM OTHER").asString(0), "queued");
    EXPECT_EQ(db.query("SELECT * FROM GER_REVENDA").asString(0), "responder");
}

TEST(RecordingConnection, TransactionRulesMatchTheRealConnection) {
    RecordingConnection db;
    // With no transaction open, commit throws and rollback does nothing. While one is open, a
    // second begin throws.
    EXPECT_THROW(db.commit(), DbError);
    EXPECT_NO_THROW(db.rollback());  // nothing to roll back
    db.begin();
    EXPECT_THROW(db.begin(), DbError);
    EXPECT_TRUE(db.inTransaction());
    db.rollback();
    // Only the accepted begin and the rollback are logged. The rejected calls leave no trace.
    EXPECT_EQ(db.statements(), (std::vector<std::string>{"BEGIN", "ROLLBACK"}));
}

}  // namespace
}  // namespace platform::db
