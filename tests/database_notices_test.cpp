// A real database server out of reach, and back, as the service tells it: once each way,
// through the real ODBC driver and the connection pool, whatever the number of requests.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "data_module.h"
#include "database_probe.h"
#include "db/db_error.h"
#include "db/connection_pool.h"
#include "db/testing/test_database.h"
#include "build_secrets.h"
#include "httpc/client.h"
#include "service_program.h"
#include "test_support.h"
#include "text/encoding.h"

using platform::db::testing::TestDatabase;

namespace {

// The test server's socket, which the connection string names; empty when it names none.
std::string SoqueteDoServidor(const std::string& dsn) {
    const std::size_t inicio = dsn.find("SOCKET=");
    if (inicio == std::string::npos) return {};
    const std::size_t fim = dsn.find(';', inicio);
    return dsn.substr(inicio + 7, fim == std::string::npos ? std::string::npos : fim - inicio - 7);
}

}  // namespace

TEST(DatabaseNotices, AServerOutOfReachIsToldOnceAndSoIsItsReturn) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const auto db = TestDatabase::create("DatabaseNotices");
    const std::string& dsn = db->connectionString();
    const std::string soquete = SoqueteDoServidor(dsn);
    ASSERT_FALSE(soquete.empty()) << "the test server is reached through its socket";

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

namespace {

// The service log, written in Windows-1252, as UTF-8 text.
std::string Conteudo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    return platform::text::cp1252ToUtf8(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Whether the file comes to hold the text (that many times) within 20 s (the probe looks at
// the settings every second).
bool PassaATer(const std::string& caminho, const std::string& texto, std::size_t vezes = 1) {
    for (int i = 0; i < 200; ++i) {
        if (korvane::testkit::Ocorrencias(Conteudo(caminho), texto) >= vezes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A settings folder on the database, with the service log on, whose Empresa and Revenda are
// changed as an editor saves: written aside and moved in.
struct ConfiguracaoDaRevenda {
    explicit ConfiguracaoDaRevenda(std::string pConexao) : conexao(std::move(pConexao)) {}
    void Grava(const std::string& empresaRevenda) const {
        std::ofstream(arquivo + ".novo") << "[Config]\n" << empresaRevenda << "LogAtivo=1\nArquivoLog=" << log
                                         << "\nLinkPag=http://127.0.0.1:9/api\n[Database]\nBanco=ORACLE\nConexao="
                                         << conexao << "\n";
        std::filesystem::rename(arquivo + ".novo", arquivo);
    }
    std::string conexao;
    korvane::testkit::ConfigFolder pasta{""};
    std::string arquivo = pasta.file("VeltraKorvane.ini");
    std::string log = pasta.file("svc.log");
};

}  // namespace

// The configurator's form starts at company 0 and branch 0: a service so configured is told
// at start, and again when the settings name another pair the DMS lacks, never for one it has.
TEST(DatabaseNotices, ACompanyOrBranchTheDmsLacksIsToldAtStartAndAfterEachChange) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const auto db = TestDatabase::create("DealershipNotices", {"db/fixtures/db_layer.sql"});
    const ConfiguracaoDaRevenda cfg(db->connectionString());
    const std::string& log = cfg.log;
    const std::string prefixo = "Configuração " + cfg.pasta.dir() + "VeltraKorvane.ini: ";
    const std::string nula = prefixo + "Empresa=0 e Revenda=0 não são uma revenda do DMS (";
    const std::string semRevenda = prefixo + "Empresa=1 e Revenda=9 não são uma revenda do DMS (";

    platform::db::ConnectionPool pool(platform::db::odbcFactory());
    korvane::testkit::FactoryScope escopo(pool);
    cfg.Grava("Empresa=0\nRevenda=0\n");
    {
        korvane::SondaDoBanco sonda(cfg.pasta.dir());
        ASSERT_TRUE(PassaATer(log, nula)) << Conteudo(log);
        EXPECT_NE(Conteudo(log).find("a empresa 0 não está em GER_REVENDA"), std::string::npos) << Conteudo(log);
        cfg.Grava("Empresa=1\nRevenda=9\n");
        ASSERT_TRUE(PassaATer(log, semRevenda)) << Conteudo(log);
        EXPECT_NE(Conteudo(log).find("a empresa 1 não tem a revenda 9 em GER_REVENDA"), std::string::npos);
        cfg.Grava("Empresa=1\nRevenda=2\n");
        // Checked once the probe has written the start entry of the new settings.
        ASSERT_TRUE(PassaATer(log, "Empresa e Revenda: 1.2")) << Conteudo(log);
    }
    const std::string tudo = Conteudo(log);
    EXPECT_EQ(korvane::testkit::Ocorrencias(tudo, "não são uma revenda do DMS"), 2u) << tudo;
    EXPECT_EQ(korvane::testkit::Ocorrencias(tudo, "Empresa=1 e Revenda=2"), 0u) << tudo;
}

// A pair the DMS lacks is a mistake of the settings file: set to a branch the DMS has, the
// journal's last settings line says the file is read well again; set back, the pair is told
// again. Each of company and branch, through the probe and the real driver.
TEST(DatabaseNotices, APairTheDmsLacksMendedEndsItsAlarmAndBackIsToldAgain) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const auto db = TestDatabase::create("DealershipMended", {"db/fixtures/db_layer.sql"});
    const ConfiguracaoDaRevenda cfg(db->connectionString());
    const std::string prefixo = "Configuração " + cfg.pasta.dir() + "VeltraKorvane.ini";
    const std::string bemLida = prefixo + " lida sem problemas de novo";
    struct Caso {
        const char* nome;
        std::string falta, certa;  // Empresa and Revenda
        std::string dito;          // the start of what is told of the pair the DMS lacks
    };
    const Caso casos[] = {
        {"company", "Empresa=9\nRevenda=1\n", "Empresa=1\nRevenda=1\n", prefixo + ": Empresa=9 e Revenda=1 não são"},
        {"branch", "Empresa=1\nRevenda=7\n", "Empresa=1\nRevenda=2\n", prefixo + ": Empresa=1 e Revenda=7 não são"},
    };

    platform::db::ConnectionPool pool(platform::db::odbcFactory());
    korvane::testkit::FactoryScope escopo(pool);
    std::size_t mendados = 0;
    cfg.Grava(casos[0].falta);
    korvane::SondaDoBanco sonda(cfg.pasta.dir());
    for (const Caso& c : casos) {
        for (std::size_t vez = 1; vez <= 2; ++vez) {
            cfg.Grava(c.falta);
            ASSERT_TRUE(PassaATer(cfg.log, c.dito, vez)) << c.nome << "\n" << Conteudo(cfg.log);
            cfg.Grava(c.certa);
            ASSERT_TRUE(PassaATer(cfg.log, bemLida, ++mendados)) << c.nome << "\n" << Conteudo(cfg.log);
        }
    }
}

namespace {

// The real driver's sessions, without a pool (each request and each look of the probe opens
// its own), counted as they open.
class SessoesContadas final : public platform::db::ConnectionFactory {
public:
    std::unique_ptr<platform::db::Connection> open(const platform::db::ConnectionSettings& s) override {
        auto sessao = platform::db::odbcFactory().open(s);
        {
            std::lock_guard lock(mutex_);
            ++abertas_;
        }
        abriu_.notify_all();
        return sessao;
    }
    // Whether that many sessions come to have opened within 20 s.
    bool Abriu(std::size_t vezes) {
        std::unique_lock lock(mutex_);
        return abriu_.wait_for(lock, std::chrono::seconds(20), [&] { return abertas_ >= vezes; });
    }

private:
    std::mutex mutex_;
    std::condition_variable abriu_;
    std::size_t abertas_ = 0;
};

}  // namespace

// The server went out of reach under a request while the probe's own last look found all in
// order; back, with no request coming, the probe's next round tells it back.
TEST(DatabaseNotices, AnOutageARequestFoundIsToldOverWithNoRequestComing) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const auto db = TestDatabase::create("QuietReturn", {"db/fixtures/db_layer.sql"});
    const std::string soquete = SoqueteDoServidor(db->connectionString());
    ASSERT_FALSE(soquete.empty()) << "the test server is reached through its socket";
    // The server is out of reach while the link to its socket is not there.
    const korvane::testkit::ConfigFolder ligacao("");
    const std::string link = ligacao.file("mysqld.sock");
    std::filesystem::create_symlink(soquete, link);
    const ConfiguracaoDaRevenda cfg(platform::db::testing::withConnectionKey(db->connectionString(), "SOCKET", link));
    cfg.Grava("Empresa=1\nRevenda=1\n");
    const std::string inacessivel = "Banco de dados inacessível (ORACLE ";
    const std::string deVolta = "Banco de dados acessível de novo (ORACLE ";

    SessoesContadas sessoes;
    korvane::testkit::FactoryScope escopo(sessoes);
    {
        // The round short here; in service it is 30 s.
        korvane::SondaDoBanco sonda(cfg.pasta.dir(), std::chrono::milliseconds(200));
        ASSERT_TRUE(sessoes.Abriu(1));  // the probe's first look, on a session it holds
        std::filesystem::remove(link);
        korvane::TdmVeltraKorvane dm;
        dm.InicializaBanco(cfg.pasta.dir());
        EXPECT_THROW(dm.conVeltraKorvane(), platform::db::DbError);
        dm.EncerraConexoes();
        ASSERT_TRUE(PassaATer(cfg.log, inacessivel)) << Conteudo(cfg.log);
        std::filesystem::create_symlink(soquete, link);
        EXPECT_TRUE(PassaATer(cfg.log, deVolta)) << Conteudo(cfg.log);
    }
    const std::string tudo = Conteudo(cfg.log);
    EXPECT_EQ(korvane::testkit::Ocorrencias(tudo, inacessivel), 1u) << tudo;
    EXPECT_EQ(korvane::testkit::Ocorrencias(tudo, deVolta), 1u) << tudo;
    EXPECT_LT(tudo.find(inacessivel), tudo.find(deVolta)) << tudo;
}

// GER_REVENDA given the row of the settings' company 9 and branch 1, as the DMS's own
// administrator adds a branch.
void AcrescentaRevenda91(const TestDatabase& db) {
    db.connect()->execute(
        "INSERT INTO GER_REVENDA (EMPRESA, REVENDA, CNPJ, NOME_FANTASIA) VALUES (9, 1, '99888777000166', 'Nova')");
}

// A company the DMS lacks, added to GER_REVENDA while the alarm stands: the settings file
// unchanged, the probe's next round finds it and the file's all-clear ends the alarm.
TEST(DatabaseNotices, ABranchAddedToTheDmsEndsItsAlarmAtTheProbesNextRound) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const auto db = TestDatabase::create("DealershipAdded", {"db/fixtures/db_layer.sql"});
    const ConfiguracaoDaRevenda cfg(db->connectionString());
    const std::string prefixo = "Configuração " + cfg.pasta.dir() + "VeltraKorvane.ini";

    platform::db::ConnectionPool pool(platform::db::odbcFactory());
    korvane::testkit::FactoryScope escopo(pool);
    cfg.Grava("Empresa=9\nRevenda=1\n");
    {
        // The round short here; in service it is 30 s.
        korvane::SondaDoBanco sonda(cfg.pasta.dir(), std::chrono::milliseconds(200));
        ASSERT_TRUE(PassaATer(cfg.log, prefixo + ": Empresa=9 e Revenda=1 não são")) << Conteudo(cfg.log);
        AcrescentaRevenda91(*db);
        ASSERT_TRUE(PassaATer(cfg.log, prefixo + " lida sem problemas de novo")) << Conteudo(cfg.log);
    }
    EXPECT_EQ(korvane::testkit::Ocorrencias(Conteudo(cfg.log), "não são uma revenda do DMS"), 1u) << Conteudo(cfg.log);
}

// The service program told a company the DMS lacks; the company added to GER_REVENDA, SIGHUP
// (systemctl reload) ends the alarm at once, well before the probe's 30 s round.
TEST(DatabaseNotices, ABranchAddedToTheDmsEndsTheProgramsAlarmOnSighup) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const auto db = TestDatabase::create("DealershipReload", {"db/fixtures/db_layer.sql"});
    const ConfiguracaoDaRevenda cfg(db->connectionString());
    const std::string prefixo = "veltrakorvane: Configuração " + cfg.pasta.dir() + "VeltraKorvane.ini";
    cfg.Grava("Empresa=9\nRevenda=1\n");
    korvane::testkit::ServiceProgram programa(cfg.pasta);
    ASSERT_NE(programa.port(), 0) << programa.Out() << programa.Err();
    using korvane::testkit::ServiceProgram;
    const auto diz = [&](const std::string& texto) {
        return ServiceProgram::Within(std::chrono::seconds(20),
                                      [&] { return programa.Err().find(texto) != std::string::npos; });
    };
    ASSERT_TRUE(diz(prefixo + ": Empresa=9 e Revenda=1 não são")) << programa.Err();
    AcrescentaRevenda91(*db);
    ASSERT_EQ(::kill(programa.pid(), SIGHUP), 0);
    ASSERT_TRUE(diz(prefixo + " lida sem problemas de novo")) << programa.Err();
    EXPECT_EQ(programa.Stop(), 0);
    const std::string saida = programa.Err();
    // The journal's last settings line.
    EXPECT_EQ(saida.rfind("veltrakorvane: Configuração"), saida.rfind(prefixo + " lida sem problemas de novo"))
        << saida;
}

// The service program on a misspelt Conexao tells the database out of reach; once the settings
// are mended, the journal's last database line tells the misspelt one no longer used (within
// the probe's second, no request needed) and the service log says so too, while requests run
// on the mended database.
TEST(DatabaseNotices, AMendedConexaoEndsTheProgramsAlarm) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const auto db = TestDatabase::create("MendedConexao");
    korvane::testkit::ConfigFolder pasta("");
    const std::string arquivo = pasta.file("VeltraKorvane.ini");
    const std::string log = pasta.file("svc.log");
    const auto grava = [&](const std::string& conexao) {
        std::ofstream(arquivo + ".novo") << "[Config]\nEmpresa=1\nRevenda=1\nLogAtivo=1\nArquivoLog=" << log
                                         << "\nLinkPag=http://127.0.0.1:9/api\n[Database]\nBanco=ORACLE\nConexao="
                                         << conexao << "\n";
        std::filesystem::rename(arquivo + ".novo", arquivo);
    };
    grava(platform::db::testing::withConnectionKey(db->connectionString(), "SOCKET", pasta.file("sem-servidor.sock")));
    korvane::testkit::ServiceProgram programa(pasta);
    ASSERT_NE(programa.port(), 0) << programa.Out() << programa.Err();
    using korvane::testkit::ServiceProgram;
    const std::string inacessivel = "veltrakorvane: Banco de dados inacessível (";
    ASSERT_TRUE(ServiceProgram::Within(std::chrono::seconds(20),
                                       [&] { return programa.Err().find(inacessivel) != std::string::npos; }))
        << programa.Err();
    const std::string alarme = programa.Err();
    const std::size_t inicio = alarme.find(inacessivel) + inacessivel.size();
    const std::string nome = alarme.substr(inicio, alarme.find("): ", inicio) - inicio);

    grava(db->connectionString());
    const std::string fim = "Banco de dados não é mais usado (" + nome + ")";
    ASSERT_TRUE(ServiceProgram::Within(std::chrono::seconds(20),
                                       [&] { return programa.Err().find(fim) != std::string::npos; }))
        << programa.Err();
    platform::httpc::Request consulta{"POST", "http://127.0.0.1:" + std::to_string(programa.port()) + "/admin/getSQL",
                                      {{"Token", korvane::secrets::kAdminToken}},
                                      "{\"sql\":\"select 1 X from dual\"}", true, {}};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(platform::httpc::Client().send(consulta).body.rfind("{\"retornoSql\":[{\"X\":", 0), 0u) << i;
    EXPECT_EQ(programa.Stop(), 0);
    const std::string saida = programa.Err();
    EXPECT_EQ(saida.rfind("Banco de dados"), saida.rfind(fim)) << saida;  // the last database line
    EXPECT_EQ(korvane::testkit::Ocorrencias(saida, inacessivel), 1u) << saida;
    EXPECT_NE(Conteudo(log).find(fim), std::string::npos) << Conteudo(log);
}
