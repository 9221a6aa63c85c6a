/*
 * Tests the splitting rules on hand-written scripts and on the project's own SQL files, the
 * connection-string editing of withConnectionKey, and TestDatabase against a live server. The
 * database tests skip themselves when no server is configured.
 */
#include "db/testing/sql_script.h"

#include <gtest/gtest.h>

#include "db/testing/test_database.h"

namespace platform::db::testing {
namespace {

TEST(SplitSqlScript, SplitsAtSemicolonsAtLineEndAndSlashAfterRoutines) {
    const std::string script =
        "-- header comment\n"
        "CREATE TABLE A (\n"
        "  X NUMBER(9), -- trailing comment stays\n"
        "  Y VARCHAR2(10)\n"
        ");\n"
        "\n"
        "INSERT INTO A VALUES (1, 'a;b');   \n"
        "CREATE OR REPLACE FUNCTION F(p NUMBER) RETURN NUMBER\n"
        "AS\n"
        "BEGIN\n"
        "  RETURN p / 2;\n"
        "END;\n"
        "/\n"
        "create procedure P AS BEGIN NULL; END;\n"
        " / \n"
        "SELECT 1 FROM DUAL";
    // The expected list shows the rules. The header comment is gone while the in-line comment and
    // 'a;b' stay. Trailing spaces after ';' go. Routine bodies keep their inner ';' and their
    // END;. A ' / ' line still closes a routine, and the last SELECT, which has no ';', is kept.
    EXPECT_EQ(splitSqlScript(script),
              (std::vector<std::string>{
                  "CREATE TABLE A (\n  X NUMBER(9), -- trailing comment stays\n  Y VARCHAR2(10)\n)",
                  "INSERT INTO A VALUES (1, 'a;b')",
                  "CREATE OR REPLACE FUNCTION F(p NUMBER) RETURN NUMBER\nAS\nBEGIN\n  RETURN p / 2;\nEND;",
                  "create procedure P AS BEGIN NULL; END;",
                  "SELECT 1 FROM DUAL",
              }));
}

TEST(SplitSqlScript, EmptyAndCommentOnlyScriptsHaveNoStatements) {
    EXPECT_TRUE(splitSqlScript("").empty());
    EXPECT_TRUE(splitSqlScript("-- only\n\n   \n-- comments\n").empty());
}

TEST(SplitSqlScript, RoutineWithoutClosingSlashIsAnError) {
    // The body ends in ';' but no '/' line follows, so the script ends inside the routine.
    EXPECT_THROW(splitSqlScript("CREATE FUNCTION F RETURN NUMBER AS BEGIN RETURN 1; END;\n"), DbError);
}

TEST(SplitSqlScript, TheProjectScriptsSplit) {
    for (const char* file : {"db/schema.sql", "db/scheduling.sql", "db/compat.sql", "db/demo.sql"}) {
        const auto statements = splitSqlScript(readSqlFile(file));
        EXPECT_FALSE(statements.empty()) << file;
        for (const std::string& s : statements) {
            const bool routine = s.find("FUNCTION") != std::string::npos;
            // A statement that still ends in ';' passes only if it contains FUNCTION.
            EXPECT_TRUE(routine || s.back() != ';') << file << ": " << s.substr(0, 60);
        }
    }
}

TEST(WithConnectionKey, ReplacesOrAppends) {
    const struct {
        const char* in;
        const char* key;
        const char* value;
        const char* out;
    } cases[] = {
        {"DRIVER={X};DATABASE=dms;UID=u", "DATABASE", "t1", "DRIVER={X};DATABASE=t1;UID=u"},
        {"DRIVER={X};database=dms", "DATABASE", "t1", "DRIVER={X};database=t1"},
        {"DRIVER={X};PWD={a;DATABASE=b}", "DATABASE", "t1", "DRIVER={X};PWD={a;DATABASE=b};DATABASE=t1"},
        {"DRIVER={X};", "DATABASE", "t1", "DRIVER={X};DATABASE=t1"},
    };
    // The cases show that replacement keeps the key's own spelling, that a DATABASE= inside a
    // braced PWD value is not taken as a key (so the pair is appended) and that a trailing ';' is
    // not doubled.
    for (const auto& c : cases) EXPECT_EQ(withConnectionKey(c.in, c.key, c.value), c.out) << c.in;
}

TEST(TestDatabase, CreatesALoadedDatabaseAndDropsIt) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    std::string name;
    {
        auto db = TestDatabase::create("Test Database!");
        name = db->name();
        // Only the lower-cased letters and digits of "Test Database!" are kept, which gives the
        // prefix t_testdatabase_.
        EXPECT_EQ(name.rfind("t_testdatabase_", 0), 0u) << name;
        auto connection = db->connect();
        EXPECT_EQ(connection->kind(), "ORACLE");
        EXPECT_EQ(connection->query("SELECT DATABASE() D FROM DUAL").asString("D"), name);
        EXPECT_EQ(connection->query("SELECT COUNT(*) N FROM GER_REVENDA").asInteger("N"), 0);
    }
    // After the TestDatabase leaves scope, a new connection to the server itself checks that no
    // schema of that name remains.
    auto server = odbcFactory().open({"ORACLE", std::getenv(TestDatabase::kDsnVariable), "", "", ""});
    EXPECT_TRUE(server->query("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" +
                              name + "'").empty());
}

TEST(TestDatabase, LoadsFixturesAndReportsAFailingOne) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    auto db = TestDatabase::create("fixtures", {"db/fixtures/db_layer.sql"});
    EXPECT_EQ(db->connect()->query("SELECT COUNT(*) N FROM GER_REVENDA").asInteger("N"), 2);
    try {
        db->load("db/fixtures/no_such_fixture.sql");
        FAIL() << "a missing fixture loaded";
    } catch (const DbError& e) {
        // The failure comes from reading the file, and the message carries its path.
        EXPECT_NE(std::string(e.what()).find("no_such_fixture.sql"), std::string::npos);
    }
}

}  // namespace
}  // namespace platform::db::testing
