// Slow, silent and idle clients against the service: a normal client is still answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "build_secrets.h"
#include "running_service.h"

using platform::db::testing::TestDatabase;
using Clock = std::chrono::steady_clock;

namespace {

// origem: the client's own address on loopback, for clients of other addresses.
int Conecta(std::uint16_t porta, const std::string& origem = {}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(porta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in daqui{};
    daqui.sin_family = AF_INET;
    const bool ligado = origem.empty() || (::inet_pton(AF_INET, origem.c_str(), &daqui.sin_addr) == 1 &&
                                           ::bind(fd, reinterpret_cast<sockaddr*>(&daqui), sizeof daqui) == 0);
    if (fd >= 0 && ligado && ::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Every descriptor the process may have: the attack holds both ends of thousands of them.
rlim_t ElevaLimiteDeDescritores() {
    rlimit limite{};
    ::getrlimit(RLIMIT_NOFILE, &limite);
    limite.rlim_cur = limite.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limite);
    ::getrlimit(RLIMIT_NOFILE, &limite);
    return limite.rlim_cur;
}

// The head of a reply and its body (by its Content-Length), read within 5 s; "" when none came.
struct Resposta {
    std::string cabecalho;
    std::string corpo;
};

Resposta LeResposta(int fd) {
    timeval espera{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    std::string lido;
    std::size_t fim;
    char bloco[4096];
    while ((fim = lido.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, bloco, sizeof bloco, 0);
        if (n <= 0) return {lido, {}};
        lido.append(bloco, static_cast<std::size_t>(n));
    }
    Resposta r{lido.substr(0, fim + 4), lido.substr(fim + 4)};
    const auto campo = r.cabecalho.find("Content-Length: ");
    const std::size_t tamanho = campo == std::string::npos ? 0 : std::stoul(r.cabecalho.substr(campo + 16));
    while (r.corpo.size() < tamanho) {
        const ssize_t n = ::recv(fd, bloco, sizeof bloco, 0);
        if (n <= 0) break;
        r.corpo.append(bloco, static_cast<std::size_t>(n));
    }
    return r;
}

class HostileClients : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (TestDatabase::available()) db_ = TestDatabase::create("HostileClients").release();
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
        service_ = std::make_unique<korvane::testkit::RunningService>(*db_);
    }
    void TearDown() override {
        for (int fd : abertos_) ::close(fd);
        service_.reset();
    }

    // From addresses of their own, a hundred connections each: within each one's share.
    void Abre(int quantos) {
        for (int i = 0; i < quantos; ++i) {
            const std::size_t n = abertos_.size();
            const int fd = Conecta(service_->port(), "127.0.1." + std::to_string(1 + n / 100));
            ASSERT_GE(fd, 0) << "connection " << abertos_.size();
            abertos_.push_back(fd);
        }
    }

    static TestDatabase* db_;
    std::unique_ptr<korvane::testkit::RunningService> service_;
    std::vector<int> abertos_;
};

TestDatabase* HostileClients::db_ = nullptr;

}  // namespace

TEST_F(HostileClients, NormalClientIsAnsweredDuringTheAttack) {
    constexpr int kOcioso = 5000, kSilencioso = 25, kLento = 30;
    const rlim_t limite = ElevaLimiteDeDescritores();
    if (limite < 2 * (kOcioso + kSilencioso + kLento) + 500)
        GTEST_SKIP() << "the process may hold only " << limite << " descriptors";
    // Room for them all: what is tried here is that held connections hold no worker.
    platform::http::ServerOptions opcoes;
    opcoes.maxConnections = 2 * (kOcioso + kSilencioso + kLento);
    service_.reset();
    service_ = std::make_unique<korvane::testkit::RunningService>(*db_, "", "", opcoes);

    Abre(kSilencioso);  // connected, never a byte
    const std::size_t primeiroLento = abertos_.size();
    Abre(kLento);
    // The thread's own copy: abertos_ grows (and moves) while it sends.
    const std::vector<int> lentosFds(abertos_.begin() + static_cast<std::ptrdiff_t>(primeiroLento), abertos_.end());
    std::atomic<bool> fim{false};
    std::thread lentos([&fim, lentosFds] {
        // One header byte every so often, never the end of the header.
        const std::string cabecalho = "GET /getversao HTTP/1.1\r\nHost: x\r\nX-Lento: " + std::string(200, 'a');
        for (std::size_t b = 0; !fim && b < cabecalho.size(); ++b) {
            for (int fd : lentosFds) ::send(fd, &cabecalho[b], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    Abre(kOcioso);  // idle: connected, waiting

    std::vector<double> segundos;
    for (int i = 0; i < 20; ++i) {
        const auto inicio = Clock::now();
        const std::string corpo = service_->Call("GET", "/getversao").body;
        segundos.push_back(std::chrono::duration<double>(Clock::now() - inicio).count());
        EXPECT_EQ(corpo.rfind("{   \"titulo\" : \"Veltra DMS Database Services tuvi\"", 0), 0u) << corpo;
    }
    fim = true;
    lentos.join();
    for (std::size_t i = 0; i < segundos.size(); ++i) EXPECT_LT(segundos[i], 1.0) << "request " << i;
}

// A request whose header already tells that its body will never be read is answered from the
// header, before any of the body is sent; the bodies that are read share a budget.
TEST_F(HostileClients, BodiesAreRefusedFromTheirHeader) {
    const std::string k16MB = "16777216";
    const std::string semToken =
        "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":203,\"Descricao\":\"Erro ao autenticar credenciais!\"}, "
        "\"DSversion\":\"v1.0.19.62\" }";
    const std::string token = std::string("Token: ") + korvane::secrets::kMasterToken + "\r\n";
    struct Caso {
        const char* nome;
        std::string cabecalho;  // without Content-Length
        std::string tamanho;
        std::string status;
        std::string corpo;
    };
    const Caso casos[] = {
        {"no token", "POST /getModelosOficina HTTP/1.1\r\n", k16MB, "200", semToken},
        {"token not ours", "POST /postAgendamentoOficina HTTP/1.1\r\nToken: 0123456789abcdef0123456789abcdef\r\n", k16MB,
         "200", semToken},
        {"no administrator token", "POST /admin/getSQL HTTP/1.1\r\n" + token, k16MB, "200",
         "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":204,\"Descricao\":\"Acesso nao permitido.\"}}"},
        {"relay without token", "POST /v2?function=Geral/Situacao&method=POST HTTP/1.1\r\n", k16MB, "500",
         "{\"MensagemDeErro\": \"Erro ao autenticar credenciais!\",\"DetalhesDoErro\": \"VeltraKorvane\","
         "\"SqlOrigemErro\": null,\"ParametrosSql\": null,\"TraceList\": null}"},
        {"JSON body larger than any request", "POST /getModelosOficina HTTP/1.1\r\n" + token,
         std::to_string(korvane::kMaiorCorpoJson + 1), "413", "Request body too large"},
        {"administrator SQL larger than any request",
         "POST /admin/getSQL HTTP/1.1\r\nToken: " + std::string(korvane::secrets::kAdminToken) + "\r\n",
         std::to_string(korvane::kMaiorCorpoJson + 1), "413", "Request body too large"},
        {"administrator update larger than any request",
         "POST /admin/postSQL HTTP/1.1\r\nToken: " + std::string(korvane::secrets::kAdminToken) + "\r\n", k16MB,
         "413", "Request body too large"},
    };
    for (const Caso& c : casos) {
        const int fd = Conecta(service_->port());
        ASSERT_GE(fd, 0);
        abertos_.push_back(fd);
        const std::string cabecalho = c.cabecalho + "Host: x\r\nContent-Length: " + c.tamanho + "\r\n\r\n";
        ::send(fd, cabecalho.data(), cabecalho.size(), MSG_NOSIGNAL);
        const Resposta r = LeResposta(fd);
        EXPECT_EQ(r.cabecalho.rfind("HTTP/1.1 " + c.status + " ", 0), 0u) << c.nome << ": " << r.cabecalho;
        EXPECT_NE(r.cabecalho.find("Connection: Close"), std::string::npos) << c.nome;
        EXPECT_EQ(r.corpo, c.corpo) << c.nome;
    }

    // A body no action reads is dropped as it comes; the request is answered as always.
    const std::string info = service_->Call("POST", "/getCliente", std::string(4 << 20, 'x')).body;
    EXPECT_EQ(info.rfind("{  { \"title\" : \" Veltra DMS Database Services \" }", 0), 0u) << info.substr(0, 200);

    // The administrator's statement within that limit runs as always.
    const std::string sql = "{\"sql\":\"select 1 X from dual\",\"registros\":10}";
    const auto linhas = service_->Call("POST", "/admin/getSQL", sql + std::string(korvane::kMaiorCorpoJson - sql.size(), ' '),
                                       {{"Token", korvane::secrets::kAdminToken}});
    EXPECT_EQ(linhas.body.rfind("{\"retornoSql\":[{\"X\":1}]", 0), 0u) << linhas.body.substr(0, 200);
}

// Partners (each from an address of its own) that announce the longest bodies and send none,
// or all but 1 MB and stall, hold nothing for what they have not sent, and never what is kept
// for small bodies: other clients' small POSTs are answered beside them, none refused with the
// overload text; a long body is still refused once its bytes pass what long bodies may hold
// (eight of 16 MB).
TEST_F(HostileClients, LongBodiesLeftHalfWayLeaveSmallRequestsAnswered) {
    const std::string token = korvane::secrets::kMasterToken;
    const std::string cabecalho = "POST /v2?function=x&method=POST HTTP/1.1\r\nHost: x\r\nToken: " + token +
                                  "\r\nContent-Length: 16777216\r\n\r\n";
    auto pequenos = [&](const char* quando) {
        for (int i = 0; i < 10; ++i) {
            const auto r = service_->Call("POST", "/getConsultores", "{\"empresaRevenda\":\"1.1\"}", {{"Token", token}});
            EXPECT_EQ(r.status, 200) << quando << ": " << r.body;
            EXPECT_EQ(r.body.find(platform::http::kOverloadText), std::string::npos) << quando;
        }
    };
    std::vector<int> longos;
    for (int i = 0; i < 9; ++i) {
        const int fd = Conecta(service_->port(), "127.0.2." + std::to_string(1 + i));
        ASSERT_GE(fd, 0);
        abertos_.push_back(fd);
        longos.push_back(fd);
        ::send(fd, cabecalho.data(), cabecalho.size(), MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pequenos("beside nine lengths of 16 MB never sent");

    // Eight of them send 15 MB and stall: together as much as long bodies may hold.
    const std::string quase(15u << 20, 'a');
    for (int i = 0; i < 8; ++i) {
        std::size_t enviado = 0;
        while (enviado < quase.size()) {
            const ssize_t n = ::send(longos[static_cast<std::size_t>(i)], quase.data() + enviado, quase.size() - enviado,
                                     MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            enviado += static_cast<std::size_t>(n);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // what the sockets still hold is read
    pequenos("beside eight bodies stalled 1 MB short");

    // The ninth sends its body: refused once its bytes pass what is left.
    const std::string todo(16u << 20, 'a');
    ::send(longos[8], todo.data(), todo.size(), MSG_NOSIGNAL);
    const Resposta recusada = LeResposta(longos[8]);
    EXPECT_EQ(recusada.cabecalho.rfind("HTTP/1.1 503 ", 0), 0u) << recusada.cabecalho;
    EXPECT_EQ(recusada.corpo, platform::http::kOverloadText);
}

// One client with a valid token, coming through the trusted proxy, takes what it can of the
// bodies, the reserve and the connections: long bodies stalled 1 KiB short, hundreds of small
// ones stalled 536 bytes short, and a few more for the last bytes. Only its share is held:
// small POSTs of other clients, through the proxy or not, are answered, none with the
// overload text.
TEST_F(HostileClients, OneClientHoldsOnlyItsShareAndOthersAreAnswered) {
    service_.reset();
    service_ = std::make_unique<korvane::testkit::RunningService>(*db_, "ProxiesConfiaveis=127.0.0.1\n");
    const std::string token = korvane::secrets::kMasterToken;
    const auto cabecalho = [&](const std::string& alvo, std::size_t tamanho) {
        return "POST " + alvo + " HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.5\r\nToken: " + token +
               "\r\nContent-Length: " + std::to_string(tamanho) + "\r\n\r\n";
    };
    // True when the service refused it at once (503) or closed it.
    const auto envia = [&](const std::string& cabeca, std::size_t corpo) {
        const int fd = Conecta(service_->port());
        if (fd < 0) return true;
        abertos_.push_back(fd);
        const std::string tudo = cabeca + std::string(corpo, 'a');
        std::size_t enviado = 0;
        while (enviado < tudo.size()) {
            const ssize_t n = ::send(fd, tudo.data() + enviado, tudo.size() - enviado, MSG_NOSIGNAL);
            if (n <= 0) return true;
            enviado += static_cast<std::size_t>(n);
        }
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) == 1;
    };
    for (int i = 0; i < 8; ++i) envia(cabecalho("/v2?function=x&method=POST", 16u << 20), (16u << 20) - 1024);
    for (int i = 0; i < 280; ++i) envia(cabecalho("/getHorariosOficina", 65536), 65000);
    // The last bytes, as small as they come, until the service takes no more.
    for (const std::size_t ultimos : {4096u, 512u, 64u, 8u, 1u})
        for (int i = 0; i < 64 && !envia(cabecalho("/getHorariosOficina", ultimos + 1), ultimos); ++i) {
        }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // what the sockets still hold is read

    const std::string pequeno = "{\"empresaRevenda\":\"1.1\"}";
    for (int i = 0; i < 5; ++i) {
        const auto r = service_->Call("POST", "/getConsultores", pequeno,
                                      {{"Token", token}, {"X-Forwarded-For", "203.0.113.6"}});
        EXPECT_EQ(r.status, 200) << "another client through the proxy: " << r.body;
        EXPECT_EQ(r.body.find(platform::http::kOverloadText), std::string::npos);

        const int fd = Conecta(service_->port(), "127.0.0.2");
        ASSERT_GE(fd, 0);
        abertos_.push_back(fd);
        const std::string direto = "POST /getConsultores HTTP/1.1\r\nHost: x\r\nToken: " + token +
                                   "\r\nContent-Length: " + std::to_string(pequeno.size()) + "\r\n\r\n" + pequeno;
        ::send(fd, direto.data(), direto.size(), MSG_NOSIGNAL);
        const Resposta d = LeResposta(fd);
        EXPECT_EQ(d.cabecalho.rfind("HTTP/1.1 200 ", 0), 0u) << "a client of its own: " << d.cabecalho << d.corpo;
    }
}
