/*
 * Tests connection string building, user lookup, factory replacement, the ODBC factory's error
 * text, and driver time-out keys. A live test checks that opening a session against a silent
 * server ends within a bound. The tables build ConnectionSettings in field order: kind, connect,
 * user, password, odbcDriver. Each row pairs those settings with the exact expected string.
 */
#include "db/connection_factory.h"

#include <gtest/gtest.h>

#include "db/recording_connection.h"
#include "db/testing/test_database.h"
#include "text/encoding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace platform::db {
namespace {

// The rows cover built strings for both kinds, full strings with and without credentials, keys
// hidden inside braces, empty credentials, and values that must be braced.
TEST(BuildConnectionString, FollowsTheKindAndTheConnectText) {
    const struct {
        ConnectionSettings settings;
        const char* expected;
    } cases[] = {
        {{"ORACLE", "DMSPROD", "dms", "s3cret", "Oracle 19 ODBC driver"},
         "DRIVER={Oracle 19 ODBC driver};DBQ=DMSPROD;UID=dms;PWD=s3cret"},
        {{"SQLSERVER", "srv01:DMS", "sa", "pw", "ODBC Driver 18 for SQL Server"},
         "DRIVER={ODBC Driver 18 for SQL Server};SERVER=srv01;DATABASE=DMS;UID=sa;PWD=pw"},
        // split at the first colon only
        {{"SQLSERVER", "srv01:1433:DMS", "sa", "pw", "FreeTDS"},
         "DRIVER={FreeTDS};SERVER=srv01;DATABASE=1433:DMS;ClientCharset=UTF-8;UID=sa;PWD=pw"},
        // no colon: no server, the whole text is the database
        {{"SQLSERVER", "DMS", "sa", "pw", "ODBC Driver 18 for SQL Server"},
         "DRIVER={ODBC Driver 18 for SQL Server};SERVER=;DATABASE=DMS;UID=sa;PWD=pw"},
        // a full string is used as it is, credentials added when it has none
        {{"ORACLE", "DRIVER={MariaDB Unicode};SOCKET=/tmp/s;DATABASE=dms", "u", "p", "ignored"},
         "DRIVER={MariaDB Unicode};SOCKET=/tmp/s;DATABASE=dms;UID=u;PWD=p"},
        {{"ORACLE", "DSN=dms;", "u", "p", ""}, "DSN=dms;UID=u;PWD=p"},
        {{"ORACLE", "dsn=dms;uid=x;pwd=y", "u", "p", ""}, "dsn=dms;uid=x;pwd=y"},
        {{"SQLSERVER", "DSN=dms;UID=x", "u", "p", ""}, "DSN=dms;UID=x"},
        // a key inside a braced value is not a key
        {{"ORACLE", "DRIVER={X};OPT={UID=1;PWD=2}", "u", "p", ""}, "DRIVER={X};OPT={UID=1;PWD=2};UID=u;PWD=p"},
        // empty credentials are not added
        {{"ORACLE", "DSN=dms", "", "", ""}, "DSN=dms"},
        // values that could add keys are braced
        {{"ORACLE", "DMS", "u", "p;DRIVER=evil", "Ora"}, "DRIVER={Ora};DBQ=DMS;UID=u;PWD={p;DRIVER=evil}"},
        {{"ORACLE", "DMS", "u", "a}b", "Ora"}, "DRIVER={Ora};DBQ=DMS;UID=u;PWD={a}}b}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildConnectionString(c.settings), c.expected) << c.settings.connect;
    }
}

// A built string carries the settings' user. A full string keeps its own UID or USER. "uid =
// {dms;1} " shows the key trimmed and the braces removed, giving "dms;1". PWD without a user gives
// an empty result. The unknown kind FIREBIRD falls back to the settings' user.
TEST(ConnectionUser, TheUserTheDriverIsGiven) {
    const struct {
        ConnectionSettings settings;
        const char* expected;
    } cases[] = {
        {{"ORACLE", "DMSPROD", "dms", "s3cret", "Oracle"}, "dms"},
        {{"ORACLE", "DRIVER={MariaDB Unicode};SOCKET=/tmp/s;DATABASE=dms", "KTR", "p", ""}, "KTR"},
        // a whole string that names its own user keeps it: the settings' user is not added
        {{"ORACLE", "DRIVER={MariaDB Unicode};DATABASE=dms;UID=korvane;PWD=x", "KTR", "p", ""}, "korvane"},
        {{"SQLSERVER", "dsn=dms;uid = {dms;1} ;pwd=y", "KTR", "p", ""}, "dms;1"},
        {{"ORACLE", "DSN=dms;User=leitor;Password=y", "KTR", "p", ""}, "leitor"},
        {{"ORACLE", "DRIVER={X};OPT={UID=1};UID={a}}b}", "KTR", "p", ""}, "a}b"},
        // a password without a user: none is added, the data source's own applies
        {{"ORACLE", "DSN=dms;PWD=y", "KTR", "p", ""}, ""},
        {{"ORACLE", "DSN=dms", "", "", ""}, ""},
        {{"FIREBIRD", "db", "u", "p", "x"}, "u"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connectionUser(c.settings), c.expected) << c.settings.connect;
    }
}

TEST(BuildConnectionString, RefusesAnUnknownKind) {
    EXPECT_THROW(buildConnectionString({"FIREBIRD", "db", "u", "p", "x"}), DbError);
}

// The RecordingConnection reports settings.kind as its kind, so the test can tell that this
// factory opened it.
class FakeFactory final : public ConnectionFactory {
public:
    std::unique_ptr<Connection> open(const ConnectionSettings& settings) override {
        return std::make_unique<RecordingConnection>(settings.kind);
    }
};

TEST(CurrentFactory, CanBeReplacedAndRestored) {
    // This first check expects that no other test has left a factory installed.
    EXPECT_EQ(&currentFactory(), &odbcFactory());
    FakeFactory fake;
    setCurrentFactory(&fake);
    EXPECT_EQ(&currentFactory(), &fake);
    EXPECT_EQ(currentFactory().open({"SQLSERVER", "x", "", "", ""})->kind(), "SQLSERVER");
    setCurrentFactory(nullptr);
    EXPECT_EQ(&currentFactory(), &odbcFactory());
}

TEST(OdbcFactory, ReportsTheDriverManagersMessageWithoutTheSecret) {
    try {
        // The driver name is chosen so the driver manager fails. Its message must name the driver
        // but never show the password, and it must carry an SQL state.
        odbcFactory().open({"ORACLE", "DRIVER={No Such Driver Here}", "u", "TopSecret1", ""});
        FAIL() << "opened a connection with a driver that does not exist";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("No Such Driver Here"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("TopSecret1"), std::string::npos) << e.what();
        EXPECT_FALSE(e.sqlState().empty());
    }
}

// Rows trace the rounding: 60000 ms gives 65 and 1500 ms gives 7. A zero limit adds only
// CONN_TIMEOUT. Lower-case read_timeout counts as present because keys are upper-cased, so only
// WRITE_TIMEOUT is added. Strings for other drivers or a bare DSN come back unchanged.
TEST(WithDriverTimeouts, BoundsOnlyTheDriverThatKeepsNoTimeOuts) {
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        std::string in;
        milliseconds limit;
        std::string out;
    } cases[] = {
        {"MariaDB", "DRIVER={MariaDB Unicode};SERVER=h;UID=u;PWD=p", milliseconds(60'000),
         "DRIVER={MariaDB Unicode};SERVER=h;UID=u;PWD=p;CONN_TIMEOUT=5;READ_TIMEOUT=65;WRITE_TIMEOUT=65"},
        {"a limit in part of a second rounds up", "DRIVER={MariaDB};SERVER=h;", milliseconds(1'500),
         "DRIVER={MariaDB};SERVER=h;CONN_TIMEOUT=5;READ_TIMEOUT=7;WRITE_TIMEOUT=7"},
        {"no limit", "DRIVER={MariaDB};SERVER=h", milliseconds(0), "DRIVER={MariaDB};SERVER=h;CONN_TIMEOUT=5"},
        {"keys of the settings stay", "DRIVER={MariaDB};read_timeout=600;CONN_TIMEOUT=1", milliseconds(60'000),
         "DRIVER={MariaDB};read_timeout=600;CONN_TIMEOUT=1;WRITE_TIMEOUT=65"},
        {"other drivers", "DRIVER={Oracle 19 ODBC driver};DBQ=x;UID=u", milliseconds(60'000),
         "DRIVER={Oracle 19 ODBC driver};DBQ=x;UID=u"},
        {"a data source name tells no driver", "DSN=mariadb;UID=u", milliseconds(60'000), "DSN=mariadb;UID=u"},
    };
    for (const auto& c : cases) EXPECT_EQ(withDriverTimeouts(c.in, c.limit), c.out) << c.name;
}

// A server that accepts and never answers (a stopped database): opening a session must fail
// within the login bound instead of holding the request for good.
TEST(OdbcFactory, ServerThatNeverAnswersFailsWithinTheLoginBound) {
    if (!testing::TestDatabase::available()) GTEST_SKIP() << testing::TestDatabase::unavailableReason();
    // The listener binds loopback port 0 and reads the port picked for it back through
    // getsockname. It never accepts, so a client can connect but gets no answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const char* dsn = std::getenv("KORVANE_TEST_DSN");
    // The driver name follows the one the test data source names, defaulting to MariaDB.
    const std::string driver = dsn && text::containsNoCase(dsn, "MariaDB Unicode") ? "MariaDB Unicode" : "MariaDB";
    const ConnectionSettings settings{"ORACLE",
                                      "DRIVER={" + driver + "};SERVER=127.0.0.1;PORT=" +
                                          std::to_string(ntohs(address.sin_port)) + ";UID=u;PWD=p",
                                      "", "", ""};
    // On a thread of its own: without the bound it would never return.
    auto outcome = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = outcome->get_future();
    // The settings and the shared promise are captured by value, so a detached thread never
    // touches the test's locals.
    std::thread opener([settings, outcome] {
        try {
            odbcFactory().open(settings);
            outcome->set_value("opened");
        } catch (const DbError& e) {
            outcome->set_value(std::string("failed: ") + e.what());
        }
    });
    // Up to 30 seconds are allowed. The result must start with "failed: ", since rfind at position
    // 0 is a prefix test.
    const bool ended = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Joined when it ended, so that the driver's per-thread state is gone before the leak check.
    if (ended) opener.join(); else opener.detach();
    ::close(listener);
    ASSERT_TRUE(ended) << "still connecting";
    EXPECT_EQ(result.get().rfind("failed: ", 0), 0u);
}

}  // namespace
}  // namespace platform::db
