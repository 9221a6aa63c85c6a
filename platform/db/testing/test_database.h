#pragma once
// A fresh DMS database per test suite on the test server that scripts/dms-db runs.
//
//   if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
//   auto db = TestDatabase::create("CustomerTest", {"db/fixtures/customers.sql"});
//   auto connection = db->connect();
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/connection_factory.h"

namespace platform::db::testing {

class TestDatabase {
public:
    // Names the connection string printed by scripts/dms-db (database dms on that server).
    static constexpr const char* kDsnVariable = "KORVANE_TEST_DSN";

    static bool available();
    static std::string unavailableReason();

    // Creates a database with a unique name, loads db/schema.sql, db/compat.sql and then the
    // fixture files (paths relative to the source tree). Throws DbError when the server is
    // not configured or a script fails; nothing is left behind then.
    static std::unique_ptr<TestDatabase> create(std::string_view suiteName,
                                                const std::vector<std::string>& fixtures = {});

    ~TestDatabase();  // drops the database
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& name() const { return name_; }
    // ODBC connection string of this database.
    const std::string& connectionString() const { return connectionString_; }
    // Settings as the service's configuration would give them (kind ORACLE).
    ConnectionSettings settings() const;
    std::unique_ptr<Connection> connect() const;
    // Runs another script (for example a fixture) on this database.
    void load(const std::string& path) const;

private:
    TestDatabase(std::string name, std::string connectionString, std::unique_ptr<Connection> admin);

    std::string name_;
    std::string connectionString_;
    std::unique_ptr<Connection> admin_;  // on the server's own database, for the drop
};

// The DMS schema files in the order scripts/dms-db loads them (paths relative to the source
// tree): core, scheduling, each area's tables (db/tables/*.sql, by name), compatibility
// routines.
std::vector<std::string> schemaFiles();

// Sets key=value in an ODBC connection string (key compared without case), replacing an
// existing value or appending the pair.
std::string withConnectionKey(std::string_view connectionString, std::string_view key,
                              std::string_view value);

}  // namespace platform::db::testing
