#include "db/connection_factory.h"

#include <gtest/gtest.h>

#include "db/recording_connection.h"

namespace platform::db {
namespace {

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

TEST(BuildConnectionString, RefusesAnUnknownKind) {
    EXPECT_THROW(buildConnectionString({"FIREBIRD", "db", "u", "p", "x"}), DbError);
}

class FakeFactory final : public ConnectionFactory {
public:
    std::unique_ptr<Connection> open(const ConnectionSettings& settings) override {
        return std::make_unique<RecordingConnection>(settings.kind);
    }
};

TEST(CurrentFactory, CanBeReplacedAndRestored) {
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
        odbcFactory().open({"ORACLE", "DRIVER={No Such Driver Here}", "u", "TopSecret1", ""});
        FAIL() << "opened a connection with a driver that does not exist";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("No Such Driver Here"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("TopSecret1"), std::string::npos) << e.what();
        EXPECT_FALSE(e.sqlState().empty());
    }
}

}  // namespace
}  // namespace platform::db
