#include "data_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "db/connection_pool.h"
#include "db/db_error.h"
#include "sys/blocking_call.h"
#include "test_support.h"
#include "text/encoding.h"
#include "time/clock.h"

using namespace korvane;
using platform::db::FieldType;
using platform::db::ResultSet;

namespace {

// The log is written in Windows-1252; read it back as UTF-8.
std::string LeLog(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return platform::text::cp1252ToUtf8(ss.str());
}

class DataModule : public ::testing::Test {
protected:
    DataModule() : scope_(factory_), config_("") {}

    // Writes the settings (the log switched on into the fixture's folder) and initialises.
    void Inicia(const std::string& config, const std::string& database) {
        std::ofstream(config_.file("VeltraKorvane.ini"))
            << "[Config]\nLogAtivo=1\nArquivoLog=" << config_.file("svc.log") << "\n" << config << "[Database]\n"
            << database;
        dm_.InicializaBanco(config_.dir());
    }
    std::string Log() { return LeLog(config_.file("svc.log")); }

    testkit::RecordingFactory factory_;
    testkit::FactoryScope scope_;
    testkit::ConfigFolder config_;
    TdmVeltraKorvane dm_;
};

}  // namespace

TEST_F(DataModule, DatabaseKindInAnyLetterCaseAndTheConnectionOpenedOnFirstUse) {
    struct Caso { const char* banco; int tipo; bool linguagem; };
    const Caso casos[] = {{"oracle", 1, false}, {"Oracle", 1, false}, {"SqlServer", 2, true}, {"SQLSERVER", 2, true}};
    for (const auto& c : casos) {
        testkit::RecordingFactory factory;
        testkit::FactoryScope scope(factory);
        TdmVeltraKorvane dm;
        testkit::ConfigFolder config(std::string("[Config]\nLinkPag=http://x\n[Database]\nConexao=srv01:DMS\nBanco=") +
                                     c.banco + "\n");
        dm.InicializaBanco(config.dir());
        EXPECT_EQ(dm.Banco(), c.tipo) << c.banco;
        EXPECT_EQ(dm.sPbMensagem, "") << c.banco;
        EXPECT_TRUE(factory.settings.empty()) << c.banco;  // nothing needed a connection yet
        dm.conVeltraKorvane();
        dm.conVeltraKorvane();
        ASSERT_EQ(factory.settings.size(), 1u) << c.banco;
        EXPECT_EQ(factory.settings[0].connect, "srv01:DMS");
        const std::vector<std::string> esperadas =
            c.linguagem ? std::vector<std::string>{"SET LANGUAGE 'Brazilian'"} : std::vector<std::string>{};
        EXPECT_EQ(factory.statements(), esperadas) << c.banco;
        // A session the pool opens in the module's place is set up the same way.
        EXPECT_EQ(factory.settings[0].sessionSetup, c.linguagem ? "SET LANGUAGE 'Brazilian'" : "") << c.banco;
    }
}

// While the request waits on a partner its two sessions are back in the pool; the connections
// it holds stay valid, and a session taken for them afterwards that the pool had to open
// speaks the module's language, as one the module opened would.
TEST_F(DataModule, SessionsGoBackWhileThePartnerIsAwaitedAndReturnSetUp) {
    testkit::RecordingFactory factory("SQLSERVER");
    platform::db::ConnectionPool pool(factory);
    testkit::FactoryScope scope(pool);
    TdmVeltraKorvane dm;
    testkit::ConfigFolder config("[Config]\nLinkPag=http://x\n[Database]\nConexao=srv01:DMS\nBanco=SQLSERVER\n");
    dm.InicializaBanco(config.dir());
    platform::db::Connection& consultas = dm.conVeltraKorvane();
    platform::db::Connection& escritas = dm.conSQLConnetion();
    consultas.query("antes");
    EXPECT_EQ(pool.idleCount(), 0u);
    platform::sys::aboutToBlock(platform::sys::Wait::Outside);
    EXPECT_EQ(pool.idleCount(), 2u);
    {
        // Other requests take both meanwhile.
        auto a = pool.open(factory.settings[0]);
        auto b = pool.open(factory.settings[0]);
        factory.shared().clear();
        consultas.query("depois");
        escritas.execute("update T set X = 1");
    }
    EXPECT_EQ(factory.settings.size(), 4u);
    EXPECT_EQ(factory.statements(), (std::vector<std::string>{"SET LANGUAGE 'Brazilian'", "depois",
                                                              "SET LANGUAGE 'Brazilian'", "update T set X = 1"}));
}

TEST_F(DataModule, RestBaseUrlFromTheSettingsOrTheDatabaseWhenUsed) {
    platform::time::FixedClock relogio(platform::time::DateTime::encodeDateTime(2026, 3, 4, 5, 6, 7));
    platform::time::setCurrentClock(&relogio);
    Inicia("LinkPag=http://dms.local/api\n", "Banco=ORACLE\n");
    EXPECT_EQ(dm_.LinkPag(), "http://dms.local/api");
    EXPECT_TRUE(factory_.statements().empty());

    const ResultSet principal({{"URL_VELTRA_DMS", FieldType::String}},
                              {{std::string("https://h/VeltraDMSPrincipal/x/VeltraDMSPrincipal")}});
    factory_.shared().addResult(principal);
    std::ofstream(config_.file("VeltraKorvane.ini")) << "[Database]\nBanco=ORACLE\nConexao=URL1\n";
    TdmVeltraKorvane outro;
    outro.InicializaBanco(config_.dir());
    EXPECT_TRUE(factory_.settings.empty());  // logging off: nothing reads it yet
    EXPECT_EQ(outro.LinkPag(), "https://h/VeltraDMS/x/VeltraDMS");
    EXPECT_EQ(outro.LinkPag(), "https://h/VeltraDMS/x/VeltraDMS");
    EXPECT_EQ(factory_.statements(), std::vector<std::string>{"SELECT URL_VELTRA_DMS FROM GER_REVENDA"});

    // Kept for the same database a few seconds; then read again.
    factory_.shared().addResult(ResultSet({{"URL_VELTRA_DMS", FieldType::String}}, {{std::nullopt}}));
    relogio.set(relogio.now().addMinutes(0));
    TdmVeltraKorvane logo;
    logo.InicializaBanco(config_.dir());
    EXPECT_EQ(logo.LinkPag(), "https://h/VeltraDMS/x/VeltraDMS");
    EXPECT_EQ(factory_.statements().size(), 1u);
    relogio.set(platform::time::DateTime::encodeDateTime(2026, 3, 4, 5, 6, 12));
    TdmVeltraKorvane depois;
    depois.InicializaBanco(config_.dir());
    EXPECT_EQ(depois.LinkPag(), "");
    EXPECT_EQ(factory_.statements().size(), 2u);
    platform::time::setCurrentClock(nullptr);
}

TEST_F(DataModule, UrlLogLineReadsTheUrlInItsPlace) {
    factory_.shared().addResult(ResultSet({{"URL_VELTRA_DMS", FieldType::String}}, {{std::string("https://b/api")}}));
    Inicia("", "Banco=ORACLE\nConexao=URL2\n");
    EXPECT_NE(Log().find(" - Url do VeltraDMS: https://b/api\r\nConfigurou banco de dados DMS.\r\n"), std::string::npos)
        << Log();
    EXPECT_EQ(factory_.statements(), std::vector<std::string>{"SELECT URL_VELTRA_DMS FROM GER_REVENDA"});
    EXPECT_EQ(dm_.LinkPag(), "https://b/api");
    EXPECT_EQ(factory_.statements().size(), 1u);
}

// The API's address may carry a login or a key: the log shows where, never those.
TEST_F(DataModule, UrlLogLineShowsNoCredentialsNorQuery) {
    Inicia("LinkPag=https://api:Segredo1@b:8443/VeltraDMS?chave=K3Y#x\n", "Banco=ORACLE\nConexao=URL2\n");
    EXPECT_NE(Log().find(" - Url do VeltraDMS: https://***@b:8443/VeltraDMS?***#***\r\nConfigurou banco de dados DMS.\r\n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("Segredo1"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("K3Y"), std::string::npos) << Log();
    EXPECT_EQ(dm_.LinkPag(), "https://api:Segredo1@b:8443/VeltraDMS?chave=K3Y#x");
}

TEST_F(DataModule, StartEntryNamesTheSettingsButNoPassword) {
    // The user is the one the connection really uses: a connection string's own, when it
    // carries one (or a password, which keeps Usuario out of it too).
    struct Caso { std::string conexao; std::string logada; std::string usuario; std::string usuarioIni = "KTR"; };
    const std::string nenhum = "(nenhum na conexão; vale o do DSN ou do driver)";
    const Caso casos[] = {
        {"ZEPHRA", "ZEPHRA", "KTR"},
        {"ZEPHRA", "ZEPHRA", "OUTRO", "OUTRO"},  // the same connection text, another user
        {"DSN=dms;UID=u;PWD=segredo1", "DSN=dms;UID=u;PWD=***", "u"},
        {"DRIVER={X};Password = segredo1 ;SERVER=s", "DRIVER={X};Password =***;SERVER=s", nenhum},
        {"DSN=dms;PWD={segr;edo}}1};UID=u", "DSN=dms;PWD=***;UID=u", "u"},
        {"DSN=dms;pwd={segr;edo1", "DSN=dms;pwd=***", nenhum},
        {"DSN=dms;;UID", "DSN=dms;;UID", "KTR"},
        {"DRIVER={MariaDB Unicode};DATABASE=dms;UID=korvane", "DRIVER={MariaDB Unicode};DATABASE=dms;UID=korvane",
         "korvane"},
    };
    for (const auto& c : casos) {
        std::remove(config_.file("svc.log").c_str());
        Inicia("Empresa=1\nRevenda=2\nLinkPag=http://x\n",
               "Banco=oracle\nConexao=" + c.conexao + "\nUsuario=" + c.usuarioIni + "\nSenha=outrasenha\n");
        const std::string log = Log();
        EXPECT_NE(log.find(" - Iniciando serviço com parâmetros:\r\n  Empresa e Revenda: 1.2\r\n  Banco: ORACLE\r\n"
                           "  Conexão: " + c.logada + "\r\n  Usuário: " + c.usuario + "\r\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("segr"), std::string::npos) << log;
        EXPECT_EQ(log.find("edo"), std::string::npos) << log;
        EXPECT_EQ(log.find("outrasenha"), std::string::npos) << log;
        EXPECT_NE(log.find(" - Url do VeltraDMS: http://x\r\nConfigurou banco de dados DMS.\r\n"), std::string::npos);
    }
}

// A kind of database the service does not know has no default to fall back on: every action
// that uses the database answers its error with the kind named, and no connection is tried.
TEST_F(DataModule, AnUnknownKindFailsTheDatabaseActionsWithItsName) {
    Inicia("LinkPag=http://x\n", "Banco=MSSQL\n");
    EXPECT_EQ(dm_.RetornaDadosCliente("12345678909"),
              "{\"resposta\":\"erro\",\"exception\":\"Tipo de banco de dados desconhecido: MSSQL\"}");
    EXPECT_TRUE(factory_.settings.empty());
}

TEST_F(DataModule, ConnectionFailureIsAbsorbedAndReportedOnUse) {
    Inicia("LinkPag=http://x\n", "Banco=DB2\n");
    EXPECT_EQ(dm_.Banco(), 0);
    EXPECT_EQ(dm_.sPbMensagem.rfind("Exception em InicializaBanco - EDatabaseError - ", 0), 0u) << dm_.sPbMensagem;
    EXPECT_NE(Log().find(dm_.sPbMensagem), std::string::npos);
    EXPECT_THROW(dm_.conVeltraKorvane(), platform::db::DbError);
    EXPECT_THROW(dm_.conSQLConnetion(), platform::db::DbError);
    EXPECT_TRUE(factory_.settings.empty());
}

TEST_F(DataModule, UnreachableDatabaseIsReportedOnceWhenFirstUsed) {
    class Recusa final : public platform::db::ConnectionFactory {
    public:
        std::unique_ptr<platform::db::Connection> open(const platform::db::ConnectionSettings&) override {
            ++aberturas;
            throw platform::db::DbError("servidor fora do ar");
        }
        int aberturas = 0;
    } recusa;
    testkit::FactoryScope escopo(recusa);
    Inicia("", "Banco=ORACLE\nConexao=URL4\n");  // logging on: the URL line needs the database
    EXPECT_EQ(dm_.sPbMensagem, "Exception em InicializaBanco - EDatabaseError - servidor fora do ar");
    EXPECT_EQ(dm_.LinkPag(), "");
    EXPECT_THROW(dm_.conVeltraKorvane(), platform::db::DbError);
    EXPECT_THROW(dm_.conSQLConnetion(), platform::db::DbError);
    EXPECT_EQ(recusa.aberturas, 1);  // one try per request
    const std::string log = Log();
    // Once in the request (the database's change of state has a line of its own: notices_test).
    const std::string falha = "Exception em InicializaBanco - EDatabaseError - servidor fora do ar";
    EXPECT_EQ(log.find(falha), log.rfind(falha)) << log;
    EXPECT_EQ(log.find("Url do VeltraDMS"), std::string::npos) << log;
}

TEST_F(DataModule, ConfigStrAndLogSwitch) {
    Inicia("Empresa=1\nRevenda=2\nLinkPag=http://x\n", "Banco=ORACLE\n");
    EXPECT_EQ(dm_.ConfigStr(), "Empresa: 1 - Revenda: 2 - LogAtivo: True - ArquivoLog: " + config_.file("svc.log"));

    TdmVeltraKorvane padrao;
    testkit::ConfigFolder vazio("[Config]\nLinkPag=http://x\n");
    padrao.InicializaBanco(vazio.dir());
    EXPECT_EQ(padrao.ConfigStr(), "Empresa: 0 - Revenda: 0 - LogAtivo: False - ArquivoLog: /tmp/SvrVeltraKorvane.log");
    EXPECT_FALSE(padrao.LogAtivo());
    EXPECT_EQ(padrao.ArquivoConfig(), vazio.dir() + "./VeltraKorvane.ini");
}
