/*
 * Builds throw-away databases for tests. create takes the server's connection string from the
 * environment, makes a uniquely named database through an admin connection, points a copy of the
 * string at it and runs the schema files and then the fixtures. The TestDatabase owns the admin
 * connection and drops the database in its destructor.
 */
#include "db/testing/test_database.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "db/odbc_connection.h"
#include "db/testing/sql_script.h"
#include "text/encoding.h"

namespace platform::db::testing {

namespace {

std::string serverString() {
    // An unset variable and an empty one both mean that no server is configured.
    const char* value = std::getenv(TestDatabase::kDsnVariable);
    return value ? std::string(value) : std::string();
}

std::string uniqueName(std::string_view suite) {
    static std::atomic<unsigned> counter{0};
    std::string clean;
    for (char c : text::lowerAscii(suite)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) clean.push_back(c);
        // Example: "Test Database!" gives "testdatabase". The pid separates processes, and the
        // counter separates names made in the same clock tick.
        if (clean.size() == 24) break;
    }
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000;
    return "t_" + clean + "_" + std::to_string(::getpid()) + "_" + std::to_string(stamp) + "_" +
           std::to_string(counter++);
}

// End of the value that starts at pos (a braced value may hold ';').
std::size_t valueEnd(std::string_view s, std::size_t pos) {
    // Inside braces, '}}' is an escaped brace. The first lone '}' closes the value, and the value
    // then ends at the next ';'. So in {a;DATABASE=b} the inner ';' belongs to the value.
    if (pos < s.size() && s[pos] == '{') {
        for (std::size_t i = pos + 1; i < s.size(); ++i) {
            if (s[i] == '}') {
                if (i + 1 < s.size() && s[i + 1] == '}') {
                    ++i;
                    continue;
                }
                const std::size_t semi = s.find(';', i);
                return semi == std::string_view::npos ? s.size() : semi;
            }
        }
        // A brace that is never closed runs to the end of the string.
        return s.size();
    }
    const std::size_t semi = s.find(';', pos);
    return semi == std::string_view::npos ? s.size() : semi;
}

}  // namespace

std::vector<std::string> schemaFiles() {
    std::vector<std::string> files{"db/schema.sql", "db/scheduling.sql"};
    std::vector<std::string> areas;
    const std::filesystem::path folder = std::filesystem::path(KORVANE_SOURCE_DIR) / "db" / "tables";
    std::error_code ec;
    // With the error_code overload, a missing folder gives no area files instead of throwing; the
    // sort makes the order independent of the directory listing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".sql") areas.push_back("db/tables/" + entry.path().filename().string());
    }
    std::sort(areas.begin(), areas.end());
    files.insert(files.end(), areas.begin(), areas.end());
    files.push_back("db/compat.sql");
    return files;
}

std::string withConnectionKey(std::string_view s, std::string_view key, std::string_view value) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t eq = s.find('=', pos);
        if (eq == std::string_view::npos) break;
        const std::size_t end = valueEnd(s, eq + 1);
        // Keys are trimmed and compared without case; the result keeps the text up to '=' as
        // written and everything after the old value.
        if (text::equalsNoCase(text::trim(s.substr(pos, eq - pos)), key)) {
            return std::string(s.substr(0, eq + 1)) + std::string(value) + std::string(s.substr(end));
        }
        pos = end + 1;
    }
    std::string out(s);
    // Example: "DRIVER={X};" gets no second ';' and becomes DRIVER={X};DATABASE=t1; an empty
    // string becomes just DATABASE=t1.
    if (!out.empty() && out.back() != ';') out += ';';
    return out + std::string(key) + "=" + std::string(value);
}

bool TestDatabase::available() { return !serverString().empty(); }

std::string TestDatabase::unavailableReason() {
    return std::string(kDsnVariable) +
           " is not set: start the test server with `scripts/dms-db start DIR` and export its "
           "last line as " + kDsnVariable + " (scripts/test does this)";
}

std::unique_ptr<TestDatabase> TestDatabase::create(std::string_view suiteName,
                                                   const std::vector<std::string>& fixtures) {
    const std::string server = serverString();
    if (server.empty()) throw DbError(unavailableReason());
    auto admin = std::make_unique<OdbcConnection>(server, "ORACLE");
    const std::string name = uniqueName(suiteName);
    admin->execute("CREATE DATABASE " + name);
    // From here the destructor drops the database, also when a script below fails.
    std::unique_ptr<TestDatabase> db(
        new TestDatabase(name, withConnectionKey(server, "DATABASE", name), std::move(admin)));
    // Schema files run before the fixtures, since fixture rows need their tables.
    auto connection = db->connect();
    for (const std::string& file : schemaFiles()) runSqlFile(*connection, file);
    for (const std::string& fixture : fixtures) runSqlFile(*connection, fixture);
    return db;
}

TestDatabase::TestDatabase(std::string name, std::string connectionString,
                           std::unique_ptr<Connection> admin)
    : name_(std::move(name)), connectionString_(std::move(connectionString)), admin_(std::move(admin)) {}

TestDatabase::~TestDatabase() {
    try {
        // Errors are swallowed, because a throw from this destructor while create is unwinding
        // would end the program.
        admin_->execute("DROP DATABASE IF EXISTS " + name_);
    } catch (...) {
    }
}

ConnectionSettings TestDatabase::settings() const {
    ConnectionSettings settings;
    settings.kind = "ORACLE";
    settings.connect = connectionString_;
    return settings;
}

std::unique_ptr<Connection> TestDatabase::connect() const {
    // Each call opens a new connection to this database; load uses one for its file and closes it
    // when it returns.
    return std::make_unique<OdbcConnection>(connectionString_, "ORACLE");
}

void TestDatabase::load(const std::string& path) const {
    auto connection = connect();
    runSqlFile(*connection, path);
}

}  // namespace platform::db::testing
