// Slow, silent and idle clients against the service: a normal client is still answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "running_service.h"

using platform::db::testing::TestDatabase;
using Clock = std::chrono::steady_clock;

namespace {

int Conecta(std::uint16_t porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = htons(porta);
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0) return fd;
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

    void Abre(int quantos) {
        for (int i = 0; i < quantos; ++i) {
            const int fd = Conecta(service_->port());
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

    Abre(kSilencioso);  // connected, never a byte
    const std::size_t primeiroLento = abertos_.size();
    Abre(kLento);
    std::atomic<bool> fim{false};
    std::thread lentos([&] {
        // One header byte every so often, never the end of the header.
        const std::string cabecalho = "GET /getversao HTTP/1.1\r\nHost: x\r\nX-Lento: " + std::string(200, 'a');
        for (std::size_t b = 0; !fim && b < cabecalho.size(); ++b) {
            for (std::size_t i = primeiroLento; i < primeiroLento + kLento; ++i)
                ::send(abertos_[i], &cabecalho[b], 1, MSG_NOSIGNAL);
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
