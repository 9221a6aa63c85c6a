// A real database server out of reach, and back, as the service tells it: once each way,
// through the real ODBC driver and the connection pool, whatever the number of requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>


#include "data_module.h"
#include "db/db_error.h"
#include "db/connection_pool.h"
#include "db/testing/test_database.h"
#include "test_support.h"

using platform::db::testing::TestDatabase;

TEST(DatabaseNotices, AServerOutOfReachIsToldOnceAndSoIsItsReturn) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const auto db = TestDatabase::create("DatabaseNotices");
    const std::string& dsn = db->connectionString();
    const std::size_t inicio = dsn.find("SOCKET=");
    ASSERT_NE(inicio, std::string::npos) << "the test server is reached through its socket";
    const std::size_t fim = dsn.find(';', inicio);
    const std::string soquete = dsn.substr(inicio + 7, fim == std::string::npos ? std::string::npos : fim - inicio - 7);

    // The service reaches the server through a link that is not there yet: the server is out
    // of reach until the link is made, with the very same settings.
    korvane::testkit::ConfigFolder pasta("");
    const std::string link = pasta.file("mysqld.sock");
    const std::string conexao = platform::db::testing::withConnectionKey(dsn, "SOCKET", link);
    std::ofstream(pasta.file("VeltraKorvane.ini"))
        << "[Config]\nLinkPag=http://127.0.0.1:9/api\n[Database]\nBanco=ORACLE\nConexao=" << conexao << "\n";

    platform::db::ConnectionPool pool(platform::db::odbcFactory());
    korvane::testkit::FactoryScope escopo(pool);
    const auto requisicoes = [&] {
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 3; ++i) {
            korvane::TdmVeltraKorvane dm;
            dm.InicializaBanco(pasta.dir());
            try {
                dm.conVeltraKorvane().query("SELECT 1 FROM DUAL");
            } catch (const platform::db::DbError&) {
            }
            dm.EncerraConexoes();
        }
        return ::testing::internal::GetCapturedStderr();
    };

    const std::string fora = requisicoes();
    EXPECT_EQ(fora.find("veltrakorvane: Banco de dados inacessível (ORACLE "), 0u) << fora;
    EXPECT_NE(fora.find(link), std::string::npos) << fora;  // the driver's reason names the socket
    EXPECT_EQ(fora.find("veltrakorvane:", 1), std::string::npos) << fora;  // once, not per request
    EXPECT_EQ(fora.find("PWD=***"), fora.rfind("PWD=")) << fora;

    std::filesystem::create_symlink(soquete, link);
    const std::string deVolta = requisicoes();
    EXPECT_EQ(deVolta.find("veltrakorvane: Banco de dados acessível de novo (ORACLE "), 0u) << deVolta;
    EXPECT_EQ(std::count(deVolta.begin(), deVolta.end(), '\n'), 1) << deVolta;
}
