// The portal library that never answers, end to end: the service on a test database, the
// stand-in library made to hang, requests over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "access/base64.h"
#include "build_secrets.h"
#include "db/testing/test_database.h"
#include "http/server.h"
#include "httpc/client.h"
#include "integration/portal_hang_testing.h"
#include "running_service.h"
#include "test_support.h"

namespace {

using platform::db::testing::TestDatabase;
using namespace std::chrono_literals;

constexpr const char* kRevisoes = R"({"chassi":"9BWZZZ377VT004251","tipoBusca":"TESTASARVO","empresaRevenda":"1.1"})";
constexpr const char* kErro = R"({"resposta":"erro","exception":"Biblioteca VeltraSarvo sem resposta)";
constexpr const char* kSemResposta = " em DLL_Inicializa_VeltraSarvo no tempo limite da a\\u00E7\\u00E3o";
// The refusal while the library holds its limit of calls, pAlemDoPrazo of them left.
std::string Recusada(int pLimite, const std::string& pAlemDoPrazo) {
    return ": " + std::to_string(pLimite) + " chamadas em andamento nela, " + pAlemDoPrazo;
}

class PortalE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("PortalE2E", {"db/fixtures/customers.sql", "db/fixtures/portal.sql"}).release();
        // The vehicle search of the revisions needs an owner row.
        db_->connect()->execute(
            "INSERT INTO OFI_FICHA_PROPRIETARIO (CHASSI, CLIENTE, PROPRIETARIO_ATUAL) SELECT CHASSI, 1, 'S' FROM "
            "OFI_FICHA_SEGUIMENTO WHERE CHASSI NOT IN (SELECT CHASSI FROM OFI_FICHA_PROPRIETARIO)");
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
    }

    // The service with the stand-in library, the given deadline of outside calls and host options.
    void Inicia(long long pTempoLimiteAcao, platform::http::ServerOptions pOpcoes) {
        servico_ = std::make_unique<korvane::testkit::RunningService>(
            *db_,
            std::string("BibliotecaPortal=") + KORVANE_PORTAL_STANDIN + "\nArquivoLog=" + pasta_.file("svc.log") +
                "\nTempoLimiteAcao=" + std::to_string(pTempoLimiteAcao) + "\n",
            "", pOpcoes);
        platform::httpc::Client cliente;
        platform::httpc::Request rq{"POST", Base() + "/auth", {}, {}, true, {}};
        rq.headers = {{"Authorization", "Basic " + korvane::EncodeBase64(std::string(korvane::secrets::kAuthUser) + ":" +
                                                                         korvane::secrets::kAuthPassword)},
                      {"Secret", korvane::secrets::kClientSecret}};
        const std::string corpo = cliente.send(rq).body;
        const auto inicio = corpo.find(": \"");
        ASSERT_NE(inicio, std::string::npos) << corpo;
        token_ = corpo.substr(inicio + 3, 36);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(servico_->port()); }
    platform::httpc::Response Chama(const std::string& pMetodo, const std::string& pAlvo, const std::string& pCorpo = {}) {
        platform::httpc::Client cliente;
        platform::httpc::Request rq{pMetodo, Base() + pAlvo, {{"Token", token_}}, pCorpo, !pCorpo.empty(), {}};
        return cliente.send(rq);
    }
    std::vector<std::future<platform::httpc::Response>> Revisoes(int pQuantas) {
        std::vector<std::future<platform::httpc::Response>> revisoes;
        for (int i = 0; i < pQuantas; ++i)
            revisoes.push_back(std::async(std::launch::async, [this] { return Chama("POST", "/getRevisoes", kRevisoes); }));
        return revisoes;
    }
    // Requests that have reached the library's first call, by the portal's debug log.
    int NaBiblioteca() const {
        std::ifstream arquivo(pasta_.file("sarvoDebug.log"), std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
        int n = 0;
        for (auto p = log.find("Antes DLL_Inicializa_VeltraSarvo"); p != std::string::npos;
             p = log.find("Antes DLL_Inicializa_VeltraSarvo", p + 1))
            ++n;
        return n;
    }
    void EsperaNaBiblioteca(int pQuantas) const {
        for (int i = 0; i < 1000 && NaBiblioteca() < pQuantas; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_GE(NaBiblioteca(), pQuantas);
    }

    static inline TestDatabase* db_ = nullptr;
    korvane::testkit::ConfigFolder pasta_{""};
    // Before the service: let go only once it has stopped.
    korvane::testkit::PortalTravado trava_;
    std::unique_ptr<korvane::testkit::RunningService> servico_;
    std::string token_;
};

// 25 revision requests wait on a library that never answers while "/getCliente", which needs
// only the database, is answered all the while, never refused as though the database had
// stopped answering (here after 1 s of no progress). The revisions answer the action's error by
// their deadline: the library's silence, or, for those whose turn came once the calls left in
// it filled the limit, its refusal; the next one is refused at once. Once the library answers
// again, so do the revisions.
TEST_F(PortalE2E, HungLibraryLeavesTheDatabasesRequestsAnswered) {
    platform::http::ServerOptions opcoes;
    opcoes.stuckAfter = 1s;
    Inicia(4000, opcoes);
    trava_.Trava({"DLL_Inicializa_VeltraSarvo"});
    auto revisoes = Revisoes(opcoes.workers);
    EsperaNaBiblioteca(opcoes.workers);
    std::this_thread::sleep_for(1500ms);  // past the 1 s of no progress

    for (int i = 0; i < 3; ++i) {
        const auto cliente = Chama("GET", "/getCliente?cpf=12345678909");
        EXPECT_EQ(cliente.status, 200);
        EXPECT_EQ(cliente.body.find(platform::http::kOverloadText), std::string::npos) << cliente.body;
        EXPECT_NE(cliente.body.find("12345678909"), std::string::npos) << cliente.body;
    }
    int silencio = 0;
    for (auto& f : revisoes) {
        if (f.wait_for(30s) != std::future_status::ready) trava_.Solta();
        const auto r = f.get();
        EXPECT_EQ(r.status, 200);
        const bool calada = r.body.rfind(std::string(kErro) + kSemResposta, 0) == 0;
        silencio += calada;
        EXPECT_TRUE(calada || r.body.rfind(kErro + Recusada(opcoes.outsidePlaces, ""), 0) == 0) << r.body;
    }
    EXPECT_GE(silencio, opcoes.outsidePlaces);
    EXPECT_EQ(korvane::BibliotecaSarvo::ChamadasPresas(), opcoes.outsidePlaces);
    const auto recusada = Chama("POST", "/getRevisoes", kRevisoes);
    EXPECT_EQ(recusada.body.rfind(kErro + Recusada(opcoes.outsidePlaces, std::to_string(opcoes.outsidePlaces) +
                                                                          " al\\u00E9m do prazo; DLL_Inicializa_VeltraSarvo"),
                                  0),
              0u)
        << recusada.body;

    trava_.Solta();
    ASSERT_TRUE(korvane::testkit::PortalTravado::SemChamadasPresas());
    const auto respondida = Chama("POST", "/getRevisoes", kRevisoes);
    EXPECT_NE(respondida.body.find("Comunica\\u00E7\\u00E3o com o portal OK"), std::string::npos) << respondida.body;
}

// 250 revision requests wait on a library whose communication test never answers. They hold
// no database session while they wait: the sessions of the test database stay within what the
// requests at their turns at the database may hold (two each, as many requests as workers, and
// the count's own), the database takes new sessions meanwhile (another instance's) and
// "/getCliente" answers the customer all the while. No revision is refused by the database;
// each answers the library's silence or its refusal.
TEST_F(PortalE2E, RequestsWaitingOnAHungLibraryHoldNoDatabaseSessions) {
    constexpr int kEsperando = 250;
    const platform::http::ServerOptions opcoes;
    Inicia(10000, opcoes);
    trava_.Trava({"DLL_TestaComunicacao_VeltraSarvo"});
    const auto contagem = db_->connect();
    const auto sessoes = [&] {
        return contagem
            ->query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db_->name() + "'")
            .asInteger(0);
    };
    const std::int64_t limite = 2 * opcoes.workers + 1;

    auto revisoes = Revisoes(kEsperando);
    const auto respondidas = [&] {
        int n = 0;
        for (auto& f : revisoes) n += f.wait_for(0s) == std::future_status::ready;
        return n;
    };
    // Each has reached the library or already answered (as the database's refusals would).
    for (int i = 0; i < 1000 && NaBiblioteca() + respondidas() < kEsperando; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    std::int64_t maximo = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 5; ++j) {
            maximo = std::max(maximo, sessoes());
            std::this_thread::sleep_for(50ms);
        }
        const auto cliente = Chama("GET", "/getCliente?cpf=12345678909");
        EXPECT_EQ(cliente.status, 200);
        EXPECT_NE(cliente.body.find("12345678909"), std::string::npos) << cliente.body;
    }
    EXPECT_NO_THROW(db_->connect()->query("SELECT 1 FROM DUAL"));
    EXPECT_EQ(respondidas(), 0) << "answered before the deadline of the library's calls";
    EXPECT_LE(maximo, limite);

    int silencio = 0;
    for (auto& f : revisoes) {
        if (f.wait_for(30s) != std::future_status::ready) trava_.Solta();
        const auto r = f.get();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.find("Too many connections"), std::string::npos) << r.body;
        const bool calada =
            r.body.rfind(std::string(kErro) + " em DLL_TestaComunicacao_VeltraSarvo no tempo limite", 0) == 0;
        silencio += calada;
        EXPECT_TRUE(calada || r.body.rfind(kErro, 0) == 0) << r.body;
    }
    EXPECT_GE(silencio, opcoes.outsidePlaces);
    EXPECT_LE(sessoes(), limite);
}

// Stopping while requests wait on a library that never answers: they are answered by their
// deadline, and the stop ends then, every request answered, rather than after its whole wait;
// the threads left in the library hold it up no longer.
TEST_F(PortalE2E, HungLibraryDoesNotHoldTheStop) {
    platform::http::ServerOptions opcoes;
    opcoes.stopWait = std::chrono::seconds(30);
    Inicia(2000, opcoes);
    trava_.Trava({"DLL_Inicializa_VeltraSarvo"});
    auto revisoes = Revisoes(opcoes.outsidePlaces);
    EsperaNaBiblioteca(opcoes.outsidePlaces);
    EXPECT_TRUE(servico_->Stop());
    for (auto& f : revisoes) {
        const auto r = f.get();
        EXPECT_EQ(r.body.rfind(std::string(kErro) + kSemResposta, 0), 0u) << r.body;
    }
    EXPECT_EQ(korvane::BibliotecaSarvo::ChamadasPresas(), opcoes.outsidePlaces);
}

// The service program stopped by SIGTERM while requests wait on a library that never answers:
// they are answered by their deadline, and the program ends then with exit status 0, telling
// of the calls it leaves in the library, rather than after its whole stop wait with status 1.
TEST_F(PortalE2E, ProgramStopsCleanlyWithCallsLeftInTheLibrary) {
    const int emCurso = platform::http::ServerOptions{}.outsidePlaces;
    std::ofstream(pasta_.file("VeltraKorvane.ini"))
        << "[Config]\nEmpresa=1\nRevenda=1\nLinkPag=http://127.0.0.1:9/api\nBibliotecaPortal=" << KORVANE_PORTAL_STANDIN
        << "\nArquivoLog=" << pasta_.file("svc.log") << "\nTempoLimiteAcao=2000\n[Database]\nBanco=ORACLE\nConexao="
        << db_->connectionString() << "\n";
    trava_.Trava({"DLL_Inicializa_VeltraSarvo"});
    posix_spawn_file_actions_t saida;
    posix_spawn_file_actions_init(&saida);
    posix_spawn_file_actions_addopen(&saida, STDOUT_FILENO, pasta_.file("saida").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string programa = KORVANE_SERVICE_PROGRAM, configuracao = pasta_.dir();
    char* argumentos[] = {const_cast<char*>(programa.c_str()), const_cast<char*>("--config-dir"),
                          const_cast<char*>(configuracao.c_str()), const_cast<char*>("--port"),
                          const_cast<char*>("0"), nullptr};
    pid_t processo = 0;
    ASSERT_EQ(posix_spawn(&processo, programa.c_str(), &saida, nullptr, argumentos, environ), 0);
    posix_spawn_file_actions_destroy(&saida);
    const auto saidaDoPrograma = [&] {
        std::ifstream arquivo(pasta_.file("saida"));
        return std::string((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
    };
    std::smatch porta;
    std::string texto;
    for (int i = 0; i < 500 && !std::regex_search(texto = saidaDoPrograma(), porta, std::regex("porta ([0-9]+)")); ++i)
        std::this_thread::sleep_for(20ms);
    if (porta.empty()) {
        ::kill(processo, SIGKILL);
        ::waitpid(processo, nullptr, 0);
        FAIL() << "the program did not start: " << texto;
    }
    const std::string base = "http://127.0.0.1:" + porta[1].str();
    platform::httpc::Request autentica{"POST", base + "/auth", {}, {}, true, {}};
    autentica.headers = {{"Authorization", "Basic " + korvane::EncodeBase64(std::string(korvane::secrets::kAuthUser) + ":" +
                                                                            korvane::secrets::kAuthPassword)},
                         {"Secret", korvane::secrets::kClientSecret}};
    const std::string corpo = platform::httpc::Client().send(autentica).body;
    const std::string token = corpo.substr(corpo.find(": \"") + 3, 36);
    std::vector<std::future<platform::httpc::Response>> revisoes;
    for (int i = 0; i < emCurso; ++i)
        revisoes.push_back(std::async(std::launch::async, [&] {
            return platform::httpc::Client().send({"POST", base + "/getRevisoes", {{"Token", token}}, kRevisoes, true, {}});
        }));
    EsperaNaBiblioteca(emCurso);
    ASSERT_EQ(::kill(processo, SIGTERM), 0);
    int estado = 0;
    ASSERT_EQ(::waitpid(processo, &estado, 0), processo);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado << "\n" << saidaDoPrograma();
    EXPECT_NE(saidaDoPrograma().find(std::to_string(emCurso) + " chamada(s) presa(s) na biblioteca VeltraSarvo"),
              std::string::npos)
        << saidaDoPrograma();
    for (auto& f : revisoes) {
        const auto r = f.get();
        EXPECT_EQ(r.body.rfind(std::string(kErro) + kSemResposta, 0), 0u) << r.body;
    }
}

}  // namespace
