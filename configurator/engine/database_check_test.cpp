/*
 * Covers the one-line driver messages, the Oracle connect-text rule, and the connection settings
 * handed to a recording factory. Tests against a real database run when one is available through
 * the ODBC layer, and skip otherwise.
 */
#include "database_check.h"

#include <gtest/gtest.h>

#include "db/testing/test_database.h"
#include "test_support.h"

namespace korvane::configurador {
namespace {

using platform::db::testing::TestDatabase;
using teste::FabricaGravadora;

TEST(DatabaseCheckTest, DriverMessagesAreShownOnOneLine) {
    struct Caso {
        const char* mensagem;
        const char* linha;
    };
    // "  a\r\n\r\n  " becomes "  a  " plus two blanks, which trimming turns into "a". "\r\n" alone
    // becomes a single blank and ends up empty.
    const Caso casos[] = {
        {"ORA-12541: TNS:no listener\r\nlinha 2", "ORA-12541: TNS:no listener linha 2"},
        {"a\nb", "ab"},
        {"  a\r\n\r\n  ", "a"},
        {"\r\n", ""},
        {"sem quebra", "sem quebra"},
    };
    for (const auto& c : casos) EXPECT_EQ(MontaMensagem(c.mensagem), c.linha) << c.mensagem;
}

TEST(DatabaseCheckTest, AnOracleConnectTextNeedsAnAddressOrADescriptor) {
    EXPECT_TRUE(FormatoOracleAceito(kBancoOracle, "srv/ORCL"));
    EXPECT_TRUE(FormatoOracleAceito(kBancoOracle, "(DESCRIPTION=(CONNECT_DATA=(SID=ORCL)))"));
    EXPECT_FALSE(FormatoOracleAceito(kBancoOracle, "ORCL"));
    EXPECT_FALSE(FormatoOracleAceito(kBancoOracle, ""));
    EXPECT_TRUE(FormatoOracleAceito(kBancoSqlServer, "DMS"));
    EXPECT_TRUE(FormatoOracleAceito(kBancoNenhum, ""));
}

TEST(DatabaseCheckTest, ConnectsWithTheSettingsTheServiceWouldUse) {
    struct Caso {
        int tipo;
        std::string driver;
        std::string tipoEsperado;
        std::string conexaoEsperada;
        std::string driverEsperado;
    };
    // SQL Server joins the host and the database even when the database box looks like an Oracle
    // address. Oracle uses the box unchanged.
    const Caso casos[] = {
        {kBancoOracle, "", "ORACLE", "10.0.0.5/ORCL", "Oracle"},
        {kBancoSqlServer, "", "SQLSERVER", "dbserver01:10.0.0.5/ORCL", "FreeTDS"},
        {kBancoSqlServer, "ODBC Driver 18 for SQL Server", "SQLSERVER", "dbserver01:10.0.0.5/ORCL",
         "ODBC Driver 18 for SQL Server"},
    };
    for (const auto& c : casos) {
        FabricaGravadora fabrica;
        TdmBD dm(fabrica);
        DadosConfiguracao dados;
        dados.tipoBD = c.tipo;
        dados.host = "dbserver01";
        dados.database = "10.0.0.5/ORCL";
        dados.usuario = "dms";
        // A password with ';', '=' and braces must reach the factory unchanged.
        dados.senha = "s;e=n{h}a";
        ASSERT_TRUE(dm.ConexaoBanco(dados, c.driver));
        ASSERT_EQ(fabrica.pedidos.size(), 1u);
        EXPECT_EQ(fabrica.pedidos[0].kind, c.tipoEsperado);
        EXPECT_EQ(fabrica.pedidos[0].connect, c.conexaoEsperada);
        EXPECT_EQ(fabrica.pedidos[0].odbcDriver, c.driverEsperado);
        EXPECT_EQ(fabrica.pedidos[0].user, "dms");
        EXPECT_EQ(fabrica.pedidos[0].password, "s;e=n{h}a");
    }
}

TEST(DatabaseCheckTest, AFailureKeepsTheDriverMessageOnOneLineAndNoKindIsRefused) {
    FabricaGravadora fabrica;
    fabrica.falha = "[unixODBC] falha\r\nna conexao\n";
    TdmBD dm(fabrica);
    DadosConfiguracao dados;
    dados.tipoBD = kBancoOracle;
    dados.database = "srv/ORCL";
    EXPECT_FALSE(dm.ConexaoBanco(dados, ""));
    EXPECT_EQ(dm.sPbMensagem, "[unixODBC] falha na conexao");

    dados.tipoBD = kBancoNenhum;
    // With no kind chosen, no request is made and the message states the reason.
    const std::size_t antes = fabrica.pedidos.size();
    EXPECT_FALSE(dm.ConexaoBanco(dados, ""));
    EXPECT_EQ(dm.sPbMensagem, "Banco de dados não selecionado.");
    EXPECT_EQ(fabrica.pedidos.size(), antes);
}

// One database is created for the whole suite. Each test skips, with the reason, when none could
// be created.
class DatabaseCheckServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (TestDatabase::available()) banco_ = TestDatabase::create("ConfiguratorCheck");
    }
    static void TearDownTestSuite() { banco_.reset(); }
    void SetUp() override {
        if (!banco_) GTEST_SKIP() << TestDatabase::unavailableReason();
    }
    static DadosConfiguracao Dados(const std::string& senha) {
        DadosConfiguracao dados;
        dados.tipoBD = kBancoOracle;
        // The database box holds the test database's full connection string, with its PWD key set
        // to the given password.
        dados.database = platform::db::testing::withConnectionKey(banco_->connectionString(), "PWD", senha);
        return dados;
    }
    // Returns the text after "PWD=" up to the next ';', or to the end of the string. For example,
    // "UID=u;PWD=abc;DSN=x" gives "abc", and a string without PWD gives an empty text.
    static std::string Senha() {
        const std::string& texto = banco_->connectionString();
        const std::string chave = "PWD=";
        const std::size_t inicio = texto.find(chave);
        if (inicio == std::string::npos) return "";
        const std::size_t fim = texto.find(';', inicio);
        // fim − inicio − 4 is the length of the value alone, without the "PWD=" key.
        return texto.substr(inicio + chave.size(), fim == std::string::npos ? std::string::npos : fim - inicio - chave.size());
    }
    static std::unique_ptr<TestDatabase> banco_;
};

std::unique_ptr<TestDatabase> DatabaseCheckServerTest::banco_;

TEST_F(DatabaseCheckServerTest, OpensTheTestDatabaseThroughTheOdbcLayer) {
    TdmBD dm;
    EXPECT_TRUE(dm.ConexaoBanco(Dados(Senha()), "")) << dm.sPbMensagem;
    EXPECT_EQ(dm.sPbMensagem, "");
}

TEST_F(DatabaseCheckServerTest, AWrongPasswordGivesTheDriverMessageOnOneLine) {
    TdmBD dm;
    EXPECT_FALSE(dm.ConexaoBanco(Dados(Senha() + "-errada"), ""));
    EXPECT_FALSE(dm.sPbMensagem.empty());
    // Even a real driver error must come back without CR or LF.
    EXPECT_EQ(dm.sPbMensagem.find_first_of("\r\n"), std::string::npos) << dm.sPbMensagem;
}

}  // namespace
}  // namespace korvane::configurador
