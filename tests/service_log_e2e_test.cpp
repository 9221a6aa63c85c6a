// The service log under requests that run no action: a flood on one pipelined connection and
// requests the HTTP host refuses by itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "access/base64.h"
#include "build_secrets.h"
#include "running_service.h"
#include "service_program.h"

using platform::db::testing::TestDatabase;

namespace {

// Sends the bytes on one connection while reading every reply until the service closes it;
// returns what came back.
std::string Conversa(std::uint16_t porta, const std::string& enviado) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(porta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) {
        if (fd >= 0) ::close(fd);
        return {};
    }
    timeval espera{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    std::string recebido;
    std::thread leitor([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) recebido.append(buffer, static_cast<std::size_t>(n));
    });
    for (std::size_t feito = 0; feito < enviado.size();) {
        const ssize_t n = ::send(fd, enviado.data() + feito, enviado.size() - feito, MSG_NOSIGNAL);
        if (n <= 0) break;
        feito += static_cast<std::size_t>(n);
    }
    leitor.join();
    ::close(fd);
    return recebido;
}

using korvane::testkit::Ocorrencias;

class ServiceLogE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("ServiceLogE2E").release();
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
        korvane::EntradasBrevesDoServico().Encerra();
        service_ = std::make_unique<korvane::testkit::RunningService>(
            *db_, "LogAtivo=1\nArquivoLog=" + logs_.file("svc.log") + "\nTamanhoMaximoLog=4096\nArquivosLogMantidos=2\n");
    }
    void TearDown() override { service_.reset(); }

    std::string TodoOLog() const { return korvane::testkit::LogGuardado(logs_, "svc.log"); }

    static TestDatabase* db_;
    korvane::testkit::ConfigFolder logs_{""};
    std::unique_ptr<korvane::testkit::RunningService> service_;
};

TestDatabase* ServiceLogE2E::db_ = nullptr;

TEST_F(ServiceLogE2E, PipelinedFloodWithoutTokenLeavesTheRealWorkInTheLog) {
    const auto token = service_->Call("POST", "/auth", "",
                                      {{"Authorization", "Basic " + korvane::EncodeBase64(
                                                                        std::string(korvane::secrets::kAuthUser) + ":" +
                                                                        korvane::secrets::kAuthPassword)},
                                       {"Secret", korvane::secrets::kClientSecret}});
    ASSERT_NE(token.body.find("\"token\""), std::string::npos) << token.body;
    ASSERT_EQ(service_->Call("GET", "/getFamiliasOficina", "", {{"Token", korvane::secrets::kMasterToken}}).status,
              200);

    constexpr int kPedidos = 2000;
    std::string enviado;
    for (int i = 0; i < kPedidos; ++i) {
        enviado += "GET /getversao HTTP/1.1\r\nHost: h\r\n\r\n";
        enviado += "GET /getCliente?12345678909 HTTP/1.1\r\nHost: h\r\nToken: 00000000-0000-0000-0000-000000000000\r\n\r\n";
    }
    enviado += "GET /getversao HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
    const std::string respostas = Conversa(service_->port(), enviado);
    ASSERT_EQ(Ocorrencias(respostas, "HTTP/1.1 200 OK"), 2u * kPedidos + 1);

    const std::string log = TodoOLog();
    EXPECT_NE(log.find("Iniciando requisi\xE7\xE3o <auth>"), std::string::npos);
    EXPECT_NE(log.find("Iniciando requisi\xE7\xE3o <getFamiliasOficina>"), std::string::npos);
    EXPECT_NE(log.find("Finalizando requisi\xE7\xE3o <getFamiliasOficina>"), std::string::npos);
    // The flood wrote at most its share of a minute or two, never its thousands of requests.
    EXPECT_LE(Ocorrencias(log, "de [127.0.0.1]:"), 2u * korvane::LimiteDeEntradasBreves::kEntradasPorMinuto);
    EXPECT_GE(Ocorrencias(log, "de [127.0.0.1]:"), 1u);
}

// What the HTTP host tells of its own reaches the service log: a reply it broke off because its
// client took nothing or its rest had no room (a brief entry with the path), the database
// judged stuck and its end, and the spool folder unusable and its end.
TEST_F(ServiceLogE2E, RepliesTheHostBreaksOffAndAStuckDatabaseAreTold) {
    platform::http::ServerOptions opcoes;
    korvane::PreparaHost(opcoes, service_->config().dir());
    opcoes.onReplyCut("127.0.0.9", "/getClientesLetra", platform::http::ReplyCut::Silent);
    opcoes.onReplyCut("127.0.0.8", "/getClientesAniversario", platform::http::ReplyCut::NoRoom);
    opcoes.onDatabaseStuck(true);
    opcoes.onDatabaseStuck(false);
    opcoes.onSpoolFolder(false, opcoes.spoolFolder, "No space left on device");
    opcoes.onSpoolFolder(true, opcoes.spoolFolder, "");
    const std::string log = TodoOLog();
    EXPECT_NE(log.find("Requisi\xE7\xE3o </getClientesLetra> de [127.0.0.9]: resposta interrompida: o cliente n\xE3o "
                       "recebeu nada em 60 s\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Requisi\xE7\xE3o </getClientesAniversario> de [127.0.0.8]: resposta interrompida: sem espa\xE7o "
                       "para guardar o que o cliente ainda n\xE3o recebeu\r\n"),
              std::string::npos)
        << log;
    const auto travado = log.find("Banco de dados sem resposta: nenhuma requisi\xE7\xE3o atendida por ele h\xE1 5 s");
    EXPECT_NE(travado, std::string::npos) << log;
    EXPECT_NE(log.find("Banco de dados respondendo de novo", travado), std::string::npos) << log;
    const auto pasta = log.find("Pasta tempor\xE1ria das respostas longas " + opcoes.spoolFolder +
                                " inutiliz\xE1vel (No space left on device): respostas longas s\xE3o recusadas");
    EXPECT_NE(pasta, std::string::npos) << log;
    EXPECT_NE(log.find("Pasta tempor\xE1ria das respostas longas " + opcoes.spoolFolder +
                       " utiliz\xE1vel de novo: respostas longas aceitas",
                       pasta),
              std::string::npos)
        << log;
}

TEST_F(ServiceLogE2E, RequestsTheHostRefusesLeaveABriefEntry) {
    struct Caso { std::string enviado; const char* status; };
    const Caso casos[] = {
        {"GARBAGE\r\n\r\n", "400"},
        {"POST /getCliente HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde", "400"},
        {"POST /getCliente HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "413"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(Conversa(service_->port(), c.enviado).rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << c.enviado;
        EXPECT_NE(TodoOLog().find(std::string("Requisi\xE7\xE3o <> de [127.0.0.1]: recusada pelo servidor HTTP (") +
                                  c.status + ")\r\n"),
                  std::string::npos)
            << c.enviado;
    }
    EXPECT_EQ(Ocorrencias(TodoOLog(), "recusada pelo servidor HTTP"), 3u);
}

using korvane::testkit::ServiceProgram;

// The service program on settings of its own that need no database (the probe's failure is
// all it tells of one).
class ServiceProgramLog : public ::testing::Test {
protected:
    void Grava(const std::string& arquivoLog) {
        const std::string arquivo = pasta_.file("VeltraKorvane.ini");
        std::ofstream(arquivo + ".novo") << "[Config]\nLogAtivo=1\nArquivoLog=" << arquivoLog
                                         << "\n[Database]\nDriverODBC=korvane-no-such-driver\n";
        std::filesystem::rename(arquivo + ".novo", arquivo);
    }
    bool ErroMostra(const ServiceProgram& programa, const std::string& texto) {
        return ServiceProgram::Within(std::chrono::seconds(20),
                                      [&] { return programa.Err().find(texto) != std::string::npos; });
    }

    korvane::testkit::ConfigFolder pasta_{""};
    std::string log_ = pasta_.file("svc.log");
};

// The process's descriptors open on the file (device, inode).
std::size_t DescritoresDe(pid_t processo, const struct stat& arquivo) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(processo) + "/fd")) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == arquivo.st_dev && st.st_ino == arquivo.st_ino) ++n;
    }
    return n;
}

// A log deleted or moved away, as on a full disk, with no request coming: within a few
// seconds the idle service keeps no descriptor of it, so its space comes back.
TEST_F(ServiceProgramLog, AnIdleServiceLetsGoOfALogDeletedOrMovedAway) {
    Grava(log_);
    ServiceProgram programa(pasta_);
    ASSERT_NE(programa.port(), 0) << programa.Out() << programa.Err();
    struct Caso {
        const char* nome;
        std::function<void()> tira;
    };
    const Caso casos[] = {
        {"deleted", [&] { std::filesystem::remove(log_); }},
        {"moved away", [&] { std::filesystem::rename(log_, log_ + ".1"); }},
    };
    for (const Caso& c : casos) {
        // Requests at once, so that several descriptors are kept; SIGHUP's line makes sure
        // the file is there whatever the brief entries' limit left out.
        std::vector<std::thread> pedidos;
        for (int i = 0; i < 8; ++i)
            pedidos.emplace_back([&] {
                Conversa(programa.port(), "GET /getversao HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
            });
        for (std::thread& t : pedidos) t.join();
        ::kill(programa.pid(), SIGHUP);
        ASSERT_TRUE(ServiceProgram::Within(std::chrono::seconds(20), [&] {
            return korvane::testkit::LogGuardado(pasta_, "svc.log").find("sinal SIGHUP recebido") != std::string::npos &&
                   std::filesystem::exists(log_);
        })) << c.nome;
        struct stat arquivo {};
        ASSERT_EQ(::stat(log_.c_str(), &arquivo), 0) << c.nome;
        ASSERT_TRUE(ServiceProgram::Within(std::chrono::seconds(20),
                                           [&] { return DescritoresDe(programa.pid(), arquivo) > 0; }))
            << c.nome;
        c.tira();
        EXPECT_TRUE(ServiceProgram::Within(std::chrono::seconds(30),
                                           [&] { return DescritoresDe(programa.pid(), arquivo) == 0; }))
            << c.nome << ": " << DescritoresDe(programa.pid(), arquivo) << " kept";
        std::filesystem::remove(log_ + ".1");
    }
    EXPECT_EQ(programa.Stop(), 0);
}

// ArquivoLog naming a folder, then mended: the journal's last word on that path says it is no
// longer used, since no line will ever be written there to tell its recovery.
TEST_F(ServiceProgramLog, AMendedArquivoLogEndsTheProgramsAlarm) {
    const std::string pastaDoLog = pasta_.file("logs");
    std::filesystem::create_directory(pastaDoLog);
    Grava(pastaDoLog);
    ServiceProgram programa(pasta_);
    ASSERT_NE(programa.port(), 0) << programa.Out() << programa.Err();
    ::kill(programa.pid(), SIGHUP);  // a line for the log, whatever else writes one
    const std::string alarme = "veltrakorvane: nao foi possivel gravar o log " + pastaDoLog + ": Is a directory\n";
    ASSERT_TRUE(ErroMostra(programa, alarme)) << programa.Err();
    Grava(log_);
    const std::string fim = "veltrakorvane: log " + pastaDoLog + " nao e mais usado\n";
    ASSERT_TRUE(ErroMostra(programa, fim)) << programa.Err();
    ::kill(programa.pid(), SIGHUP);
    ASSERT_TRUE(ErroMostra(programa, "sinal SIGHUP recebido")) << programa.Err();
    EXPECT_EQ(programa.Stop(), 0);
    const std::string saida = programa.Err();
    EXPECT_EQ(Ocorrencias(saida, alarme), 1u) << saida;
    EXPECT_EQ(Ocorrencias(saida, fim), 1u) << saida;
    EXPECT_EQ(saida.rfind(pastaDoLog), saida.rfind(fim) + fim.find(pastaDoLog)) << saida;  // the path's last word
}

}  // namespace
