// The service against a database that is slow, restarted or asked for millions of rows.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "build_secrets.h"
#include "data_module.h"
#include "running_service.h"

using platform::db::testing::TestDatabase;

namespace {

const std::pair<std::string, std::string> kAdmin{"Token", korvane::secrets::kAdminToken};

std::string ConsultaAdmin(const std::string& sql, int registros) {
    return "{\"sql\":\"" + sql + "\",\"registros\":" + std::to_string(registros) + "}";
}

class DatabaseLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("DatabaseLimits").release();
        auto c = db_->connect();
        c->execute("CREATE TABLE T_GRANDE (N NUMBER(9), TEXTO VARCHAR2(40))");
        c->execute("INSERT INTO T_GRANDE SELECT seq, CONCAT('linha ', seq) FROM seq_1_to_" + std::to_string(kLinhas));
        c->execute("CREATE TABLE T_TRAVADA (N NUMBER(9))");
        c->execute("INSERT INTO T_TRAVADA VALUES (7)");
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
    }

    static std::string RespostaEsperada() {
        std::string texto = "{\"retornoSql\":[";
        for (int n = 1; n <= kLinhas; ++n) {
            if (n > 1) texto += ',';
            texto += "{\"N\":" + std::to_string(n) + ",\"TEXTO\":\"linha " + std::to_string(n) + "\"}";
        }
        return texto + "]}";
    }

    static constexpr int kLinhas = 200000;
    static TestDatabase* db_;
};

TestDatabase* DatabaseLimits::db_ = nullptr;

}  // namespace

TEST_F(DatabaseLimits, StatementOverTheSettingsLimitAnswersTheErrorReply) {
    korvane::testkit::RunningService service(*db_, "", "TempoLimiteComando=1\n");
    const std::string resposta =
        service.Call("POST", "/admin/getSQL", ConsultaAdmin("select sleep(30) X from dual", 10), {kAdmin}).body;
    EXPECT_EQ(resposta,
              "{\"resposta\":\"erro\",\"exception\":\"Statement cancelled: it ran longer than the time limit of 1 s\"}");
    // The next request finds the session usable.
    EXPECT_EQ(service.Call("POST", "/admin/getSQL", ConsultaAdmin("select 1 X from dual", 10), {kAdmin}).body,
              "{\"retornoSql\":[{\"X\":1}]}");
}

// Every worker waits on a table another session holds locked: requests that need no
// statement are still answered, one more that does is refused once nothing has moved for the
// host's stuck time instead of piling up, and the ones waiting get their rows when the lock goes.
TEST_F(DatabaseLimits, AStuckDatabaseStopsNoOtherRequest) {
    korvane::testkit::RunningService service(*db_);
    const int workers = platform::http::ServerOptions{}.workers;
    auto travador = db_->connect();
    travador->execute("LOCK TABLES T_TRAVADA WRITE");
    const std::string consulta = ConsultaAdmin("select N from T_TRAVADA", 10);
    std::vector<std::future<korvane::testkit::RunningService::Reply>> presas;
    for (int i = 0; i < workers; ++i)
        presas.push_back(std::async(std::launch::async, [&] { return service.Call("POST", "/admin/getSQL", consulta, {kAdmin}); }));
    auto monitor = db_->connect();
    const std::string esperando = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db_->name() +
                                  "' AND INFO LIKE '%T_TRAVADA%' AND ID <> CONNECTION_ID()";
    for (int i = 0; i < 500 && std::stoi(monitor->query(esperando).asString(0)) < workers; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(std::stoi(monitor->query(esperando).asString(0)), workers);

    const auto chamada = [&](const std::string& metodo, const std::string& alvo, const std::string& corpo) {
        auto f = std::async(std::launch::async, [&, metodo, alvo, corpo] { return service.Call(metodo, alvo, corpo, {kAdmin}); });
        if (f.wait_for(platform::http::ServerOptions{}.stuckAfter + std::chrono::seconds(5)) != std::future_status::ready) {
            travador->execute("UNLOCK TABLES");  // lets everything end before the failure is reported
            f.wait();
            ADD_FAILURE() << alvo << " not answered while the database was stuck";
        }
        return f.get();
    };
    EXPECT_EQ(chamada("GET", "/", "").status, 200);
    EXPECT_NE(chamada("POST", "/admin/getSQL", consulta).body.find(platform::http::kOverloadText), std::string::npos);

    travador->execute("UNLOCK TABLES");
    for (auto& f : presas) EXPECT_EQ(f.get().body, "{\"retornoSql\":[{\"N\":7}]}");
}

// A database that takes 50 ms for every statement and four times as many clients as workers:
// busy, not stuck, so every request waits its turn and gets its rows, none is refused.
TEST_F(DatabaseLimits, ASlowButMovingDatabaseRefusesNobody) {
    korvane::testkit::RunningService service(*db_);
    const int clientes = 4 * platform::http::ServerOptions{}.workers;
    const int pedidos = 3;
    const std::string consulta = ConsultaAdmin("select sleep(0.05) X from dual", 10);
    std::vector<std::future<std::vector<std::string>>> respostas;
    for (int i = 0; i < clientes; ++i)
        respostas.push_back(std::async(std::launch::async, [&] {
            std::vector<std::string> corpos;
            for (int n = 0; n < pedidos; ++n) corpos.push_back(service.Call("POST", "/admin/getSQL", consulta, {kAdmin}).body);
            return corpos;
        }));
    int certas = 0;
    for (auto& f : respostas)
        for (const std::string& corpo : f.get()) {
            if (corpo == "{\"retornoSql\":[{\"X\":0}]}") ++certas;
            else ADD_FAILURE() << corpo.substr(0, 300);
        }
    EXPECT_EQ(certas, clientes * pedidos);
}

TEST_F(DatabaseLimits, SessionsKilledWhileIdleInThePoolAreReplaced) {
    korvane::testkit::RunningService service(*db_);
    std::vector<std::thread> aquecimento;
    for (int i = 0; i < 8; ++i)
        aquecimento.emplace_back([&] { service.Call("POST", "/admin/getSQL", ConsultaAdmin("select 1 X from dual", 10), {kAdmin}); });
    for (auto& t : aquecimento) t.join();
    ASSERT_GT(service.pool().idleCount(), 0u);

    // As a database restart does: every session of the service ends while idle.
    auto admin = db_->connect();
    platform::db::ResultSet sessoes = admin->query(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + db_->name() + "' AND ID <> CONNECTION_ID()");
    ASSERT_GT(sessoes.rowCount(), 0u);
    for (; !sessoes.eof(); sessoes.next()) admin->execute("KILL CONNECTION " + sessoes.asString(0));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(service.Call("POST", "/admin/getSQL", ConsultaAdmin("select 2 X from dual", 10), {kAdmin}).body,
                  "{\"retornoSql\":[{\"X\":2}]}")
            << "request " << i;
}

TEST_F(DatabaseLimits, EveryRowOfAHugeResultArrivesWithTheSameBytes) {
    korvane::testkit::RunningService service(*db_);
    const std::string resposta =
        service.Call("POST", "/admin/getSQL", ConsultaAdmin("select N, TEXTO from T_GRANDE order by N", -1), {kAdmin})
            .body;
    EXPECT_EQ(resposta.size(), RespostaEsperada().size());
    EXPECT_TRUE(resposta == RespostaEsperada()) << resposta.substr(0, 200);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST_F(DatabaseLimits, MemoryOfAHugeResultStaysBounded) {
    korvane::testkit::RunningService service(*db_);
    // Counts what the reply writer is handed and how far the heap grows meanwhile.
    class Medida final : public korvane::SaidaDeResposta {
    public:
        explicit Medida(std::size_t base) : base_(base) {}
        void Escreve(std::string_view texto) override {
            bytes += texto.size();
            const std::size_t agora = mallinfo2().uordblks;
            if (agora > base_ && agora - base_ > crescimento) crescimento = agora - base_;
        }
        bool Descarta() override { return false; }
        std::size_t bytes = 0;
        std::size_t crescimento = 0;

    private:
        std::size_t base_;
    };
    const std::string sql = "select N, TEXTO from T_GRANDE order by N";
    // What the driver itself holds for the result (some drivers keep it whole on the client).
    std::size_t doDriver = 0;
    {
        auto conexao = db_->connect();
        const std::size_t antes = mallinfo2().uordblks;
        conexao->queryBatches(sql, 1, [&](platform::db::ResultSet&) {
            if (doDriver == 0) doDriver = mallinfo2().uordblks - std::min(antes, mallinfo2().uordblks) + 1;
        });
    }
    korvane::TdmVeltraKorvane dm;
    dm.InicializaBanco(service.config().dir());
    Medida medida(mallinfo2().uordblks);
    dm.RetornaSQLSelect(ConsultaAdmin(sql, -1), medida);
    EXPECT_EQ(medida.bytes, RespostaEsperada().size());
    // The reply is over 7 MB and its rows, held whole, several times that: beyond the driver's
    // share, what is held at any moment is a small part of it.
    EXPECT_LT(medida.crescimento, doDriver + medida.bytes / 4)
        << "heap grew by " << medida.crescimento << " bytes, the driver's share " << doDriver;
}
#endif
