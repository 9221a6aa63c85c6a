/*
 * Tests the ODBC connection in two layers. Without a server, it checks how SQL column descriptions
 * map to FieldType and how texts that may hold several statements are spotted. The fixture tests
 * run against one test database created per suite, and they skip when none is available. Each
 * fixture test gets its own connection and an emptied T_ITEM table. The later tests cover time
 * limits, batched fetching, pooled sessions killed by the server, texts of several statements
 * handed between threads, and the session closing after such a text fails.
 */
#include "db/odbc_connection.h"

#include "db/connection_pool.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "db/testing/test_database.h"
#include "sys/blocking_call.h"

namespace platform::db {
namespace {

using testing::TestDatabase;
using time::DateTime;

// Pins the type rules. DECIMAL or NUMERIC with no digits gives Integer at size 9, LargeInt at 10
// and 18, and FMTBCD at 19; any digits after the point give FMTBCD. The unsigned flag turns
// SmallInt into Word, the auto-increment flag turns Integer into AutoInc, and a type with no
// mapping, such as a day interval, gives Unknown.
TEST(OdbcFieldType, MapsTheSqlTypes) {
    const struct {
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        bool isUnsigned;
        bool autoIncrement;
        FieldType expected;
    } cases[] = {
        {SQL_VARCHAR, 10, 0, false, false, FieldType::String},
        {SQL_CHAR, 1, 0, false, false, FieldType::FixedChar},
        {SQL_WVARCHAR, 10, 0, false, false, FieldType::WideString},
        {SQL_LONGVARCHAR, 65535, 0, false, false, FieldType::Memo},
        {SQL_BIT, 1, 0, false, false, FieldType::Boolean},
        {SQL_SMALLINT, 5, 0, false, false, FieldType::SmallInt},
        {SQL_SMALLINT, 5, 0, true, false, FieldType::Word},
        {SQL_INTEGER, 10, 0, false, false, FieldType::Integer},
        {SQL_INTEGER, 10, 0, false, true, FieldType::AutoInc},
        {SQL_BIGINT, 19, 0, false, false, FieldType::LargeInt},
        {SQL_DECIMAL, 9, 0, false, false, FieldType::Integer},
        {SQL_DECIMAL, 10, 0, false, false, FieldType::LargeInt},
        {SQL_NUMERIC, 18, 0, false, false, FieldType::LargeInt},
        {SQL_DECIMAL, 19, 0, false, false, FieldType::FMTBCD},
        {SQL_DECIMAL, 4, 2, false, false, FieldType::FMTBCD},
        {SQL_DOUBLE, 15, 0, false, false, FieldType::Float},
        {SQL_REAL, 7, 0, false, false, FieldType::Float},
        {SQL_TYPE_DATE, 10, 0, false, false, FieldType::Date},
        {SQL_TYPE_TIME, 8, 0, false, false, FieldType::Time},
        {SQL_TYPE_TIMESTAMP, 19, 0, false, false, FieldType::DateTime},
        {SQL_BINARY, 16, 0, false, false, FieldType::Bytes},
        {SQL_VARBINARY, 16, 0, false, false, FieldType::VarBytes},
        {SQL_LONGVARBINARY, 65535, 0, false, false, FieldType::Blob},
        {SQL_GUID, 36, 0, false, false, FieldType::Guid},
        {SQL_INTERVAL_DAY, 2, 0, false, false, FieldType::Unknown},
    };
    for (const auto& c : cases) {
        // The message carries the inputs, since the rows of the table have no names of their own.
        EXPECT_EQ(odbc::fieldTypeOf(c.sqlType, c.size, c.digits, c.isUnsigned, c.autoIncrement), c.expected)
            << "SQL type " << c.sqlType << " size " << c.size << " digits " << c.digits;
    }
}

// A semicolon followed only by white space, or by another semicolon, still counts as one
// statement. Any other character after it, even a comment, makes the text one that may hold
// several. An empty text holds none.
TEST(OdbcSeveralStatements, ASemicolonWithMoreThanWhiteSpaceAfterIt) {
    const struct {
        const char* sql;
        bool several;
    } cases[] = {
        {"", false},
        {"select 1 X from dual", false},
        {"select 1 X from dual;", false},
        {"select 1 X from dual; \r\n\t", false},
        {"select 1 X from dual;;", false},
        {"select 1 X from dual; select 2 Y from dual", true},
        {"select 1 X from dual;select 2 Y from dual", true},
        {"select 1 X from dual; ;x", true},
        {"SELECT * FROM \r\n(select 1 X from dual; select 2 Y from dual) WHERE ROWNUM <= 100\r\n", true},
        // Neither quotes nor blocks are looked into: such a statement only runs prepared.
        {"select 'a;b' X from dual", true},
        {"BEGIN NULL; END;", true},
        {"select 1 X from dual; -- note", true},
    };
    for (const auto& c : cases) EXPECT_EQ(odbc::mayHoldSeveralStatements(c.sql), c.several) << c.sql;
}

// Every test here runs on one fresh database of the test server.
class OdbcConnectionTest : public ::testing::Test {
protected:
    // Creates the database once for the whole suite and keeps it as a raw pointer in a static,
    // since the suite hooks are static. When no server is available it stays null, and every test
    // then skips in SetUp.
    static void SetUpTestSuite() {
        if (TestDatabase::available()) database_ = TestDatabase::create("OdbcConnection").release();
    }
    static void TearDownTestSuite() {
        delete database_;
        database_ = nullptr;
    }
    void SetUp() override {
        if (!database_) GTEST_SKIP() << TestDatabase::unavailableReason();
        db_ = database_->connect();
        // CREATE OR REPLACE gives each test an empty T_ITEM on the shared database, so counts such
        // as the 50 rows below include no rows from earlier tests.
        db_->execute("CREATE OR REPLACE TABLE T_ITEM (ID NUMBER(9), NOME VARCHAR2(2000), VALOR NUMBER(12,2))");
    }

    static TestDatabase* database_;
    std::unique_ptr<Connection> db_;
};

TestDatabase* OdbcConnectionTest::database_ = nullptr;

// Each server type maps as the fieldTypeOf table predicts: NUMBER(9) gives Integer, NUMBER(12)
// gives LargeInt, and NUMBER(20) and NUMBER(12,2) give FMTBCD. The NULL inserted into the
// auto-increment column makes the server number it 1.
TEST_F(OdbcConnectionTest, ColumnsCarryTheServersNamesAndTypes) {
    db_->execute(
        "CREATE OR REPLACE TABLE T_TYPES (I9 NUMBER(9), I12 NUMBER(12), I20 NUMBER(20), "
        "D NUMBER(12,2), V VARCHAR2(10), C CHAR(3), DT DATE, M CLOB, B BLOB, F DOUBLE, W SMALLINT UNSIGNED, "
        "A INT AUTO_INCREMENT PRIMARY KEY)");
    db_->execute(
        "INSERT INTO T_TYPES VALUES (123456789, 123456789012, 12345678901234567890, 1234.5, 'abc', "
        "'x', TO_DATE('06/05/2024 07:08:09', 'dd/mm/yyyy HH24:MI:SS'), 'memo', 'bin', 0.25, 65535, NULL)");
    ResultSet rs = db_->query("SELECT I9, I12, I20, D, V, C, DT, M, B, F, 1 X, W, A FROM T_TYPES");
    const struct {
        const char* name;
        FieldType type;
        const char* text;
    } expected[] = {
        {"I9", FieldType::Integer, "123456789"},
        {"I12", FieldType::LargeInt, "123456789012"},
        {"I20", FieldType::FMTBCD, "12345678901234567890"},
        {"D", FieldType::FMTBCD, "1234.50"},
        {"V", FieldType::String, "abc"},
        {"C", FieldType::FixedChar, "x"},
        {"DT", FieldType::DateTime, "06/05/2024 07:08:09"},
        {"M", FieldType::Memo, "memo"},
        {"B", FieldType::Blob, "bin"},  // the bytes as the driver sends them
        {"F", FieldType::Float, "0.25"},
        {"X", FieldType::Integer, "1"},
        {"W", FieldType::Word, "65535"},
        {"A", FieldType::AutoInc, "1"},
    };
    // Asserted rather than expected, so that the loop never reads a column or a row the result
    // lacks.
    ASSERT_EQ(rs.columnCount(), std::size(expected));
    ASSERT_EQ(rs.rowCount(), 1u);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rs.columnName(i), expected[i].name);
        EXPECT_EQ(rs.fieldType(i), expected[i].type) << expected[i].name << " is " << fieldTypeName(rs.fieldType(i));
        EXPECT_EQ(rs.asString(i), expected[i].text) << expected[i].name;
    }
    EXPECT_EQ(rs.asInteger("I12"), 123456789012);
    EXPECT_DOUBLE_EQ(rs.asFloat("D"), 1234.5);
    // The date text is day first: '06/05/2024' is 6 May, which encodeDateTime takes as year,
    // month, day.
    EXPECT_EQ(rs.asDateTime("DT"), DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9));
}

TEST_F(OdbcConnectionTest, NullIsNoValue) {
    db_->execute("INSERT INTO T_ITEM VALUES (1, NULL, NULL)");
    ResultSet rs = db_->query("SELECT ID, NOME, VALOR, CAST(NULL AS DATE) D FROM T_ITEM");
    EXPECT_FALSE(rs.isNull("ID"));
    EXPECT_TRUE(rs.isNull("NOME"));
    EXPECT_TRUE(rs.isNull("VALOR"));
    EXPECT_TRUE(rs.isNull("D"));
    // A null cell reads as no value, and asDateTime turns it into a default DateTime rather than
    // failing.
    EXPECT_EQ(rs.asDateTime("D"), DateTime());
}

TEST_F(OdbcConnectionTest, AccentedTextRoundTripsAsUtf8) {
    const std::string shortText = "Ação São João çÇ ÁÉÍÓÚ € ü";
    std::string longText;
    while (longText.size() < 1500) longText += "coração ";  // longer than one read buffer
    db_->execute("INSERT INTO T_ITEM (ID, NOME) VALUES (1, '" + shortText + "')");
    db_->execute("INSERT INTO T_ITEM (ID, NOME) VALUES (2, '" + longText + "')");
    ResultSet rs = db_->query("SELECT NOME, LENGTH(NOME) L FROM T_ITEM ORDER BY ID");
    EXPECT_EQ(rs.asString("NOME"), shortText);
    EXPECT_EQ(rs.asInteger("L"), 26);  // characters, not bytes
    rs.next();
    EXPECT_EQ(rs.asString("NOME"), longText);
    // The accented literal in the WHERE clause finds row 1, so the statement text reaches the
    // server in the same encoding the rows were stored with.
    EXPECT_EQ(db_->query("SELECT ID FROM T_ITEM WHERE NOME = 'Ação São João çÇ ÁÉÍÓÚ € ü'").asInteger("ID"), 1);
}

TEST_F(OdbcConnectionTest, UpdateCountsMatchedRows) {
    db_->execute("INSERT INTO T_ITEM (ID, NOME) VALUES (1, 'a')");
    db_->execute("INSERT INTO T_ITEM (ID, NOME) VALUES (2, 'a')");
    EXPECT_EQ(db_->execute("UPDATE T_ITEM SET NOME = 'a'"), 2);  // unchanged but matched
    EXPECT_EQ(db_->execute("UPDATE T_ITEM SET NOME = 'b' WHERE ID = 1"), 1);
    EXPECT_EQ(db_->execute("UPDATE T_ITEM SET NOME = 'b' WHERE ID = 99"), 0);
    EXPECT_EQ(db_->execute("DELETE FROM T_ITEM"), 2);
}

TEST_F(OdbcConnectionTest, TransactionsCommitAndRollBack) {
    auto other = database_->connect();
    // Counts through a second session, which sees only committed rows.
    const auto count = [&] { return other->query("SELECT COUNT(*) N FROM T_ITEM").asInteger("N"); };
    {
        Transaction tx(*db_);
        EXPECT_TRUE(db_->inTransaction());
        db_->execute("INSERT INTO T_ITEM (ID) VALUES (1)");
        EXPECT_EQ(count(), 0) << "uncommitted row seen by another connection";
    }  // rolled back
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(count(), 0);
    {
        Transaction tx(*db_);
        db_->execute("INSERT INTO T_ITEM (ID) VALUES (2)");
        tx.commit();
    }
    EXPECT_EQ(count(), 1);
    db_->execute("INSERT INTO T_ITEM (ID) VALUES (3)");  // autocommit again
    EXPECT_EQ(count(), 2);
    // commit outside a transaction throws, and a second begin throws while leaving the open
    // transaction in place.
    EXPECT_THROW(db_->commit(), DbError);
    db_->begin();
    EXPECT_THROW(db_->begin(), DbError);
    db_->execute("INSERT INTO T_ITEM (ID) VALUES (4)");
    db_.reset();  // closing with an open transaction rolls it back
    // The destructor's rollback drops row 4; rows 2 and 3 stay because they were committed.
    EXPECT_EQ(count(), 2);
}

// Each failure keeps the server's text and its SQLSTATE. 1234567890 has ten digits, one more than
// NUMBER(9) holds, and 2001 characters is one past VARCHAR2(2000).
TEST_F(OdbcConnectionTest, ErrorsCarryTheDriversMessageAndState) {
    const struct {
        const char* sql;
        const char* fragment;
        const char* state;
    } cases[] = {
        {"SELECT * FROM NO_SUCH_TABLE", "no_such_table' doesn't exist", "42S02"},
        {"SELEC 1", "You have an error in your SQL syntax", "42000"},
        {"INSERT INTO T_ITEM (ID) VALUES (1234567890)", "Out of range value", "22003"},
        {"INSERT INTO T_ITEM (ID, NOME) VALUES (1, RPAD('x', 2001, 'x'))", "Data too long", "22001"},
    };
    for (const auto& c : cases) {
        try {
            db_->query(c.sql);
            ADD_FAILURE() << c.sql << " succeeded";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
            EXPECT_EQ(e.sqlState(), c.state) << c.sql;
        }
    }
}

// A statement with no result columns still gets one empty batch, since queryBatches always calls
// back on its first pass. query therefore returns a result with no columns that is already at its
// end.
TEST_F(OdbcConnectionTest, StatementsWithoutRowsGiveAnEmptyResult) {
    ResultSet rs = db_->query("UPDATE T_ITEM SET NOME = 'x'");
    EXPECT_EQ(rs.columnCount(), 0u);
    EXPECT_TRUE(rs.eof());
}

// The server must accept this dialect: DUAL, ROWNUM, '||', NVL and DECODE.
TEST_F(OdbcConnectionTest, OracleModeDialect) {
    ResultSet dual = db_->query("select 1 X from dual");
    EXPECT_EQ(dual.columnName(0), "X");
    EXPECT_EQ(dual.asInteger("X"), 1);
    for (int id = 1; id <= 5; ++id) {
        db_->execute("INSERT INTO T_ITEM (ID, NOME) VALUES (" + std::to_string(id) + ", 'n' || " +
                     std::to_string(id) + ")");
    }
    EXPECT_EQ(db_->query("SELECT * FROM T_ITEM WHERE ROWNUM <= 3").rowCount(), 3u);
    // ROWNUM applies after the inner ORDER BY, so the first of the two rows holds the highest ID,
    // 5.
    EXPECT_EQ(db_->query("SELECT * FROM (SELECT ID FROM T_ITEM ORDER BY ID DESC) WHERE ROWNUM <= 2")
                  .asInteger("ID"), 5);
    EXPECT_EQ(db_->query("SELECT NOME FROM T_ITEM WHERE ID = 4").asString(0), "n4");
    EXPECT_EQ(db_->query("SELECT NVL(NULL, 'v') A, DECODE(2, 1, 'one', 2, 'two', 'x') B FROM DUAL")
                  .asString("B"), "two");
}

// A sequence created with START WITH 41 gives 41 and then 42. USER_SEQUENCES must list it and
// return nothing for names that are not sequences.
TEST_F(OdbcConnectionTest, SequencesAndUserSequences) {
    db_->execute("CREATE SEQUENCE CAC_CONTATOE1R2 MINVALUE 1 MAXVALUE 999999999 START WITH 41 INCREMENT BY 1 CACHE 20");
    EXPECT_EQ(db_->query("select CAC_CONTATOE1R2.nextval PROXIMO_NUMERO from dual").asInteger("PROXIMO_NUMERO"), 41);
    EXPECT_EQ(db_->query("select CAC_CONTATOE1R2.nextval PROXIMO_NUMERO from dual").asInteger("PROXIMO_NUMERO"), 42);
    ResultSet found = db_->query(
        "select SEQUENCE_NAME from USER_SEQUENCES where SEQUENCE_NAME = 'CAC_CONTATOE1R2'");
    ASSERT_EQ(found.rowCount(), 1u);
    EXPECT_EQ(found.asString("SEQUENCE_NAME"), "CAC_CONTATOE1R2");
    EXPECT_TRUE(db_->query("select SEQUENCE_NAME from USER_SEQUENCES where SEQUENCE_NAME = 'GER_LOG_CADASTROSE1R1'").empty());
    EXPECT_TRUE(db_->query("select SEQUENCE_NAME from USER_SEQUENCES where SEQUENCE_NAME = 'GER_REVENDA'").empty())
        << "tables are no sequences";
    // Dropped at the end, as every test of the suite shares the database.
    db_->execute("DROP SEQUENCE CAC_CONTATOE1R2");
}

// TO_DATE in the formats shown must give DateTime columns and accept 29 February of a leap year
// and a three-digit year. It must fail on 31 April, on hour 24 and on text that is no date, and a
// null input gives null.
TEST_F(OdbcConnectionTest, ToDateOfTheCompatibilityScript) {
    const struct {
        const char* expression;
        DateTime expected;
    } cases[] = {
        {"TO_DATE('06/05/2024','dd/mm/yyyy')", DateTime::encodeDate(2024, 5, 6)},
        {"TO_DATE('29/02/2024 23:59:58','dd/mm/yyyy HH24:MI:SS')", DateTime::encodeDateTime(2024, 2, 29, 23, 59, 58)},
        {"TO_DATE('31/12/0987','dd/mm/yyyy')", DateTime::encodeDate(987, 12, 31)},
        {"TO_DATE('2024-05-06 07:08:09','yyyy-mm-dd hh24:mi:ss')", DateTime::encodeDateTime(2024, 5, 6, 7, 8, 9)},
    };
    for (const auto& c : cases) {
        ResultSet rs = db_->query(std::string("SELECT ") + c.expression + " D FROM DUAL");
        EXPECT_EQ(rs.fieldType(0), FieldType::DateTime) << c.expression;
        // raw(0) shows the text as the driver sent it, which tells a wrong parse apart from a
        // wrong value from the server.
        EXPECT_EQ(rs.asDateTime("D"), c.expected) << c.expression << " gave " << *rs.raw(0);
    }
    for (const char* bad : {"TO_DATE('31/04/2024','dd/mm/yyyy')", "TO_DATE('06/05/2024 24:00:00','dd/mm/yyyy HH24:MI:SS')",
                            "TO_DATE('abc','dd/mm/yyyy')"}) {
        EXPECT_THROW(db_->query(std::string("SELECT ") + bad + " D FROM DUAL"), DbError) << bad;
    }
    EXPECT_TRUE(db_->query("SELECT TO_DATE(NULL, 'dd/mm/yyyy') D FROM DUAL").isNull("D"));
    db_->execute("INSERT INTO GER_LOG_CADASTROS (LOG_CADASTROS, DTA_ALTERACAO) VALUES "
                 "(1, TO_DATE('06/05/2024 10:11:12','dd/mm/yyyy HH24:MI:SS'))");
    EXPECT_EQ(db_->query("SELECT DTA_ALTERACAO FROM GER_LOG_CADASTROS").asString(0), "06/05/2024 10:11:12");
}

TEST(OdbcConnection, OpeningAWrongDatabaseFailsWithTheServersMessage) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const std::string server = std::getenv(TestDatabase::kDsnVariable);
    try {
        // withConnectionKey replaces only PWD in the configured connection string. The error must
        // carry the server's refusal and must not echo the password.
        OdbcConnection bad(testing::withConnectionKey(server, "PWD", "wrong-password"), "ORACLE");
        FAIL() << "connected with a wrong password";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Access denied"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("wrong-password"), std::string::npos);
    }
}

}  // namespace
}  // namespace platform::db

namespace platform::db {
namespace {

TEST_F(OdbcConnectionTest, StatementOverItsTimeLimitFailsAndTheSessionGoesOn) {
    // The message rounds the limit up to whole seconds: (1000 + 999) / 1000 = 1. The 15-second
    // bound shows the 20-second sleep was cut short.
    db_->setStatementTimeout(std::chrono::milliseconds(1000));
    const auto start = std::chrono::steady_clock::now();
    try {
        db_->query("SELECT SLEEP(20) X FROM DUAL");
        ADD_FAILURE() << "the statement ran to its end";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("time limit of 1 s"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    // The same handle serves the next statement, within the limit.
    EXPECT_EQ(db_->query("SELECT 7 X FROM DUAL").asInteger(0), 7);
    // Zero means no limit, so run sets the handle's query time-out to 0 and the 1.5-second sleep
    // runs to its end, returning 0.
    db_->setStatementTimeout(std::chrono::milliseconds(0));
    EXPECT_EQ(db_->query("SELECT SLEEP(1.5) X FROM DUAL").asInteger(0), 0);  // no limit
}

TEST_F(OdbcConnectionTest, OneHandleServesStatementAfterStatementAndAfterErrors) {
    // Fifty rounds, with a failing statement at i = 0, 10, 20, 30 and 40. The one statement handle
    // is reused after each failure and after each full read.
    for (int i = 0; i < 50; ++i) {
        db_->execute("INSERT INTO T_ITEM (ID, NOME) VALUES (" + std::to_string(i) + ", 'n')");
        if (i % 10 == 0) {
            EXPECT_THROW(db_->query("SELECT * FROM NAO_EXISTE"), DbError);
        }
        // A result left half read must not stand in the way of the next statement.
        ResultSet rs = db_->query("SELECT ID FROM T_ITEM ORDER BY ID");
        EXPECT_EQ(rs.rowCount(), static_cast<std::size_t>(i + 1));
    }
    std::vector<std::size_t> sizes;
    std::int64_t sum = 0;
    // Each batch is a turn at the database, so that the host sees it answer a long list.
    static int turns;
    turns = 0;
    sys::setBlockingHook(
        [](void*, sys::Wait kind, sys::Deadline) {
            if (kind == sys::Wait::Database) ++turns;
            return true;
        },
        nullptr);
    // At 16 rows per batch, the 50 rows come as 16, 16, 16 and 2.
    db_->queryBatches("SELECT ID FROM T_ITEM ORDER BY ID", 16, [&](ResultSet& batch) {
        sizes.push_back(batch.rowCount());
        EXPECT_EQ(batch.columnName(0), "ID");
        for (; !batch.eof(); batch.next()) sum += batch.asInteger(0);
    });
    // Removed straight after the batches, so later statements are not counted and later tests run
    // with no hook.
    sys::setBlockingHook(nullptr, nullptr);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{16, 16, 16, 2}));
    EXPECT_EQ(turns, 4) << "the statement and the three batches after the first";
    // IDs 0 through 49 sum to 1225.
    EXPECT_EQ(sum, 49 * 50 / 2);
    std::vector<std::size_t> none;
    // A result with no rows still calls back once, with its column but no rows, since the first
    // pass always delivers a batch.
    db_->queryBatches("SELECT ID FROM T_ITEM WHERE ID < 0", 16, [&](ResultSet& batch) {
        none.push_back(batch.rowCount());
        EXPECT_EQ(batch.columnCount(), 1u);
    });
    EXPECT_EQ(none, std::vector<std::size_t>{0});
}

TEST_F(OdbcConnectionTest, PooledSessionsKilledWhileIdleAreReplacedUnnoticed) {
    ConnectionPool pool(odbcFactory());
    std::vector<std::string> ids;
    {
        // Two sessions are held at once so the pool keeps two idle ones. db_ then has the server
        // kill both, and the next three requests must still get sessions that answer, with no
        // error reaching the caller.
        auto a = pool.open(database_->settings());
        auto b = pool.open(database_->settings());
        ids.push_back(a->query("SELECT CONNECTION_ID() FROM DUAL").asString(0));
        ids.push_back(b->query("SELECT CONNECTION_ID() FROM DUAL").asString(0));
    }
    ASSERT_EQ(pool.idleCount(), 2u);
    for (const std::string& id : ids) db_->execute("KILL CONNECTION " + id);
    for (int request = 0; request < 3; ++request) {
        auto c = pool.open(database_->settings());
        EXPECT_EQ(c->query("SELECT 42 X FROM DUAL").asInteger(0), 42) << "request " << request;
    }
    // A transaction as the first use of a dead session.
    const std::string id = pool.open(database_->settings())->query("SELECT CONNECTION_ID() FROM DUAL").asString(0);
    db_->execute("KILL CONNECTION " + id);
    {
        auto c = pool.open(database_->settings());
        // The transaction begins on a session whose server side may be gone. The insert must still
        // commit, as db_ sees afterwards.
        Transaction t(*c);
        c->execute("INSERT INTO T_ITEM (ID, NOME) VALUES (77, 'depois')");
        t.commit();
    }
    EXPECT_EQ(db_->query("SELECT NOME FROM T_ITEM WHERE ID = 77").asString(0), "depois");
}

}  // namespace
}  // namespace platform::db

namespace platform::db {
namespace {

// What the MariaDB driver allocates meanwhile is not counted as leaked: it loses a buffer of
// each session it opens with its option for several statements.
class DriverLosesBuffers {
public:
    // Switches the leak checker off only in address-sanitizer builds, and only for sessions opened
    // with the several-statements option. The destructor switches it back on, so each scope pairs
    // one disable with one enable.
    explicit DriverLosesBuffers(bool loses) : loses_(loses) {
#if defined(__SANITIZE_ADDRESS__)
        if (loses_) __lsan_disable();
#endif
    }
    ~DriverLosesBuffers() {
#if defined(__SANITIZE_ADDRESS__)
        if (loses_) __lsan_enable();
#endif
    }
    // Not copyable, so a copy can never enable the checker a second time.
    DriverLosesBuffers(const DriverLosesBuffers&) = delete;
    DriverLosesBuffers& operator=(const DriverLosesBuffers&) = delete;

private:
    bool loses_;
};

// Runs work on a thread of its own. The answer is waited for with a bound: a thread stuck in
// the driver fails its test rather than hanging the suite, and is left behind.
std::future<std::string> onAnotherThread(std::function<std::string()> work) {
    std::packaged_task<std::string()> task(std::move(work));
    std::future<std::string> answer = task.get_future();
    std::thread(std::move(task)).detach();
    return answer;
}

// A session that ran a text of several statements, failed or not, goes back to the pool; the
// next request to take it runs on another thread, as on the host's workers.
TEST_F(OdbcConnectionTest, TextsOfSeveralStatementsLeaveTheSessionFitForTheNextThread) {
    // P_DOIS gives two results, and P_FALHA gives a result followed by an error, for the CALL
    // cases below.
    db_->execute("CREATE OR REPLACE PROCEDURE P_DOIS AS BEGIN SELECT 1 X FROM DUAL; SELECT 2 Y FROM DUAL; END;");
    db_->execute(
        "CREATE OR REPLACE PROCEDURE P_FALHA AS BEGIN SELECT 1 X FROM DUAL; SELECT * FROM NAO_EXISTE; END;");
    // The driver's option that lets a text hold several statements (MULTI_STATEMENTS), with
    // the usual OPTION=2.
    const std::string severalAllowed = std::to_string(2 | 67108864);
    // Without the option, the server takes the whole text as one statement and rejects it as bad
    // syntax. With the option, the first result is read, and an error in a later statement
    // surfaces. Whatever the outcome, the session then goes to another thread.
    const struct {
        const char* option;  // OPTION of the connection string; null: as configured
        bool execute;        // through execute, else query
        const char* sql;
        const char* outcome;  // the first value, or a fragment of the error
    } cases[] = {
        {nullptr, false, "select 1 X from dual; select 2 Y from dual", "SQL syntax"},
        // as the administrator's reading wraps it
        {nullptr, false, "SELECT * FROM \r\n(select 1 X from dual; select 2 Y from dual) WHERE ROWNUM <= 100\r\n",
         "SQL syntax"},
        {nullptr, false, "select NAO_EXISTE from dual; select 1 X from dual", "SQL syntax"},
        {nullptr, true, "insert into T_ITEM (ID) values (1); insert into T_ITEM (ID) values (2)", "SQL syntax"},
        {severalAllowed.c_str(), false, "select 1 X from dual; select 2 Y from dual", "1"},
        {severalAllowed.c_str(), false, "select 1 X from dual; select NAO_EXISTE from dual", "Unknown column"},
        // Only the first result is read; the rest, a failure in it too, is discarded.
        {nullptr, false, "CALL P_DOIS()", "1"},
        {nullptr, false, "CALL P_FALHA()", "1"},
    };
    // Each pool sits behind a unique_ptr so its address holds while the vector grows, because the
    // threads below keep a reference to it.
    std::vector<std::unique_ptr<ConnectionPool>> pools;
    std::vector<std::future<std::string>> next;
    for (const auto& c : cases) {
        ConnectionSettings settings = database_->settings();
        if (c.option) settings.connect = testing::withConnectionKey(settings.connect, "OPTION", c.option);
        pools.push_back(std::make_unique<ConnectionPool>(odbcFactory()));
        ConnectionPool& pool = *pools.back();
        std::string outcome;
        {
            // Declared before the session, so the session goes back to the pool before the leak
            // checker is switched on again.
            DriverLosesBuffers lost(c.option != nullptr);
            auto session = pool.open(settings);
            try {
                // The row count from execute is turned into text, so both paths are checked
                // against one outcome string.
                outcome = c.execute ? std::to_string(session->execute(c.sql)) : session->query(c.sql).asString(0);
            } catch (const DbError& e) {
                outcome = e.what();
            }
        }  // back to the pool
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.sql << ": " << outcome;
        // settings is copied because the loop's copy ends with the iteration, while pool is taken
        // by reference, which its unique_ptr keeps valid. The new thread asks the same pool, so
        // its request is the next one after the session's return.
        next.push_back(onAnotherThread([&pool, settings, loses = c.option != nullptr] {
            DriverLosesBuffers lost(loses);
            return pool.open(settings)->query("SELECT 7 X FROM DUAL").asString(0);
        }));
    }
    // One deadline serves all the threads, so the whole wait is bounded at 60 seconds rather than
    // 60 per case.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool stuck = false;
    for (std::size_t i = 0; i < next.size(); ++i) {
        // A future that is not ready is skipped, because get would block on the stuck thread.
        if (next[i].wait_until(bound) != std::future_status::ready) {
            ADD_FAILURE() << cases[i].sql << ": the next statement, on another thread, got no answer";
            stuck = true;
            continue;
        }
        try {
            // get rethrows whatever the thread's work threw, and that becomes a failure of this
            // case.
            EXPECT_EQ(next[i].get(), "7") << cases[i].sql;
        } catch (const std::exception& e) {
            ADD_FAILURE() << cases[i].sql << ": the next statement failed: " << e.what();
        }
    }
    // A stuck thread still holds its pool's session.
    if (stuck)
        for (auto& pool : pools) pool.release();
}

// Statements that hold a ';' run prepared on the MariaDB driver: the same rows, types and
// counts as run directly.
TEST_F(OdbcConnectionTest, SingleStatementsHoldingASemicolonRunAsAnyOther) {
    EXPECT_EQ(db_->execute("INSERT INTO T_ITEM (ID, NOME, VALOR) VALUES (1, 'a;b', 1.5)"), 1);
    EXPECT_EQ(db_->execute("INSERT INTO T_ITEM (ID, NOME, VALOR) VALUES (2, 'c', 2)"), 1);
    // The 'x;y' in the WHERE clause makes this a prepared run on the driver that prepares such
    // texts, and it must still match both rows.
    EXPECT_EQ(db_->execute("UPDATE T_ITEM SET VALOR = 3 WHERE NOME <> 'x;y'"), 2);
    const ResultSet direct = db_->query("SELECT ID, NOME, VALOR FROM T_ITEM ORDER BY ID");
    // direct has no ';', while prepared holds one inside a literal, so comparing their columns
    // checks that both paths give the same names and types.
    ResultSet prepared = db_->query("SELECT ID, NOME, VALOR FROM T_ITEM WHERE NOME <> 'x;y' ORDER BY ID");
    ASSERT_EQ(prepared.columnCount(), direct.columnCount());
    for (std::size_t i = 0; i < direct.columnCount(); ++i) {
        EXPECT_EQ(prepared.columnName(i), direct.columnName(i));
        EXPECT_EQ(prepared.fieldType(i), direct.fieldType(i)) << direct.columnName(i);
    }
    ASSERT_EQ(prepared.rowCount(), 2u);
    EXPECT_EQ(prepared.asString("NOME"), "a;b");
    // VALOR is NUMBER(12,2), so 3 reads back as '3.00'.
    EXPECT_EQ(prepared.asString("VALOR"), "3.00");
    // A block run as one text sets ID 1 to 4 and deletes ID 2, which the last two queries check.
    db_->execute("BEGIN UPDATE T_ITEM SET VALOR = 4 WHERE ID = 1; DELETE FROM T_ITEM WHERE ID = 2; END;");
    db_->execute("CREATE OR REPLACE TABLE T_SEMI (A VARCHAR(10) DEFAULT 'x;y', B INT)");
    db_->execute("INSERT INTO T_SEMI (B) VALUES (1)");
    // The trailing comment makes the text one that may hold several statements, and the row still
    // comes back with its default holding a ';'.
    EXPECT_EQ(db_->query("SELECT A FROM T_SEMI; -- its default").asString(0), "x;y");
    EXPECT_EQ(db_->query("SELECT ID, VALOR FROM T_ITEM").asString("VALOR"), "4.00");
    EXPECT_EQ(db_->query("SELECT COUNT(*) N FROM T_ITEM").asInteger(0), 1);
}

// A failed text that may hold several statements takes its session along: the driver may hold
// it for this thread. The owner learns that at its next statement, as of a session the server
// closed, and its transaction ends unapplied.
TEST_F(OdbcConnectionTest, AFailedTextOfSeveralStatementsEndsItsSession) {
    auto other = database_->connect();
    db_->begin();
    db_->execute("INSERT INTO T_ITEM (ID) VALUES (1)");
    // Without the option, the server rejects the two statements, and run then closes the whole
    // session.
    EXPECT_THROW(db_->query("select 1 X from dual; select 2 Y from dual"), DbError);
    try {
        // The next statement meets the closed session in requireSession, which throws with state
        // 08003 before any call into the driver.
        db_->query("SELECT 1 X FROM DUAL");
        ADD_FAILURE() << "a statement ran on the closed session";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what();
    }
    EXPECT_FALSE(db_->alive());
    // commit fails on the closed session and leaves the transaction marked open. rollback then
    // only clears the mark, and the second session never sees the insert.
    EXPECT_THROW(db_->commit(), DbError);
    EXPECT_TRUE(db_->inTransaction());
    db_->rollback();
    EXPECT_FALSE(db_->inTransaction());
    EXPECT_EQ(other->query("SELECT COUNT(*) N FROM T_ITEM").asInteger(0), 0);
    // The destructor finds neither a session nor an open transaction, so it sends no rollback and
    // no disconnect.
    db_.reset();  // closes nothing twice
}

}  // namespace
}  // namespace platform::db
