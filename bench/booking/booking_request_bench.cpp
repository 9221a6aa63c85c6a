// Consultant bookings per second through "/postAgendamentoOficina" (distinct slots, the
// consultant's moment checked) on an in-process service, driven by a small HTTP load driver,
// next to the same statements run straight through ODBC (one booking's statements recorded,
// then replayed with other contact numbers). Needs KORVANE_TEST_DSN.
//
//   booking_request_bench [REQUESTS] [THREADS]
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "build_secrets.h"
#include "db/connection_pool.h"
#include "db/testing/test_database.h"
#include "http/server.h"
#include "test_support.h"
#include "time/clock.h"
#include "time/datetime.h"
#include "web/web_module.h"

namespace {

using platform::db::Connection;
using platform::db::testing::TestDatabase;
using platform::time::DateTime;
using Relogio = std::chrono::steady_clock;

// Records every statement of the connections it opens, in order, with the transaction marks.
class Gravadora final : public platform::db::ConnectionFactory {
public:
    std::unique_ptr<Connection> open(const platform::db::ConnectionSettings& s) override {
        return std::make_unique<Conexao>(platform::db::odbcFactory().open(s), *this);
    }
    std::vector<std::string> instrucoes;

private:
    class Conexao final : public Connection {
    public:
        Conexao(std::unique_ptr<Connection> c, Gravadora& g) : c_(std::move(c)), g_(g) {}
        platform::db::ResultSet query(std::string_view sql) override { Grava("Q", sql); return c_->query(sql); }
        std::int64_t execute(std::string_view sql) override { Grava("E", sql); return c_->execute(sql); }
        void begin() override { Grava("B", ""); c_->begin(); }
        void commit() override { Grava("C", ""); c_->commit(); }
        void rollback() override { Grava("R", ""); c_->rollback(); }
        bool inTransaction() const override { return c_->inTransaction(); }
        std::string kind() const override { return c_->kind(); }

    private:
        void Grava(const char* tipo, std::string_view sql) { g_.instrucoes.push_back(std::string(tipo) + std::string(sql)); }
        std::unique_ptr<Connection> c_;
        Gravadora& g_;
    };
};

// Slot k: weekdays from 8 March 2021, consultant 7's reception points 07:00-09:40 (20 minutes).
std::string Pedido(int k) {
    DateTime dia = DateTime::encodeDate(2021, 3, 8);
    int n = k / 9;
    while (true) {
        if (dia.dayOfWeek() != 1 && dia.dayOfWeek() != 7 && n-- == 0) break;
        dia = dia.addDays(1);
    }
    const DateTime hora = DateTime::encodeTime(7, 0, 0).addMinutes(20 * (k % 9));
    return R"({"consultorId":"7","validaHorario":"true","veiculo":{"placa":"ABC1D23"},"data":")" +
           platform::time::formatDateTime("yyyy-mm-dd", dia) + R"(","hora":")" +
           platform::time::formatDateTime("hh:nn", hora) +
           R"(","cliente":{"documento":"12345678909"},"solicitacoes":[{"tipo":"kitrevisao","codigo":"9","kit":"9"},)"
           R"({"tipo":"lavagem","codigo":"S"}]})";
}

std::string Post(std::uint16_t porta, const std::string& corpo) {
    Poco::Net::HTTPClientSession s("127.0.0.1", porta);
    Poco::Net::HTTPRequest rq("POST", "/postAgendamentoOficina", Poco::Net::HTTPMessage::HTTP_1_1);
    rq.set("Token", korvane::secrets::kMasterToken);
    rq.setContentType("application/json; charset=utf-8");
    rq.setContentLength(static_cast<std::streamsize>(corpo.size()));
    s.sendRequest(rq) << corpo;
    Poco::Net::HTTPResponse rs;
    std::string r;
    Poco::StreamCopier::copyToString(s.receiveResponse(rs), r);
    return r;
}

template <class F>
void Mede(const char* titulo, int total, int threads, F&& uma) {
    std::atomic<int> proximo{0}, ok{0};
    const auto t0 = Relogio::now();
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            for (int k; (k = proximo++) < total;)
                if (uma(t, k)) ++ok;
        });
    for (auto& t : ts) t.join();
    const double s = std::chrono::duration<double>(Relogio::now() - t0).count();
    std::printf("%-34s threads %2d  %4d/%4d booked  %8.1f bookings/s  %7.2f ms each\n", titulo, threads, ok.load(),
                total, ok / s, 1000.0 * s * threads / total);
}

}  // namespace

int main(int argc, char** argv) {
    if (!TestDatabase::available()) {
        std::fprintf(stderr, "%s\n", TestDatabase::unavailableReason().c_str());
        return 1;
    }
    const int total = argc > 1 ? std::atoi(argv[1]) : 300;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    auto db = TestDatabase::create("BookingRequestBench", {"db/fixtures/scheduling_branch.sql",
                                                           "db/fixtures/booking_branch.sql",
                                                           "db/fixtures/booking_request.sql"});
    korvane::testkit::ConfigFolder config("[Config]\nEmpresa=1\nRevenda=1\n[Database]\nBanco=ORACLE\nConexao=" +
                                          db->connectionString() + "\n");
    platform::time::FixedClock relogio(DateTime::encodeDateTime(2021, 2, 20, 10, 0, 0));
    platform::time::setCurrentClock(&relogio);

    // One booking's statements, recorded on the module's own connections.
    Gravadora gravadora;
    platform::db::setCurrentFactory(&gravadora);
    {
        korvane::TdmVeltraKorvane dm;
        dm.InicializaBanco(config.dir());
        const std::string r = dm.CriaAgendamentoOficinaNovo(Pedido(total + 100));
        dm.EncerraConexoes();
        if (r.find("\"agendamento\":3001") == std::string::npos) {
            std::fprintf(stderr, "recording booking failed: %s\n", r.c_str());
            return 1;
        }
    }
    platform::db::ConnectionPool pool(platform::db::odbcFactory());
    platform::db::setCurrentFactory(&pool);

    platform::http::ServerOptions opcoes;
    opcoes.bindAddress = "127.0.0.1";
    opcoes.port = 0;
    const std::string dir = config.dir();
    platform::http::Server servidor(opcoes, [dir](const platform::http::Request& rq, platform::http::Response& rs) {
        korvane::TWM wm(dir);
        wm.Despacha(rq, rs);
    });
    servidor.start();
    for (int t : {1, threads}) {
        const int base = t == 1 ? 0 : total;  // distinct slots in each run
        Mede("/postAgendamentoOficina (HTTP)", total, t, [&](int, int k) {
            return Post(servidor.port(), Pedido(base + k + (t == 1 ? 0 : 200)).c_str()).find("\"agendamento\"") !=
                   std::string::npos;
        });
    }
    servidor.stop();

    // The same statements straight through ODBC, with other contact numbers.
    std::vector<std::unique_ptr<Connection>> conexoes;
    for (int t = 0; t < threads; ++t) conexoes.push_back(db->connect());
    // Each statement cut at the recorded contact number once, so the replay only joins texts.
    struct Instrucao {
        char tipo;
        std::vector<std::string> partes;
    };
    std::vector<Instrucao> roteiro;
    const std::regex contato("\\b3001\\b");
    for (const std::string& s : gravadora.instrucoes) {
        if (s.find("create sequence") != std::string::npos) continue;  // made once, by the recorded booking
        Instrucao i{s[0], {}};
        const std::string sql = s.substr(1);
        std::sregex_token_iterator it(sql.begin(), sql.end(), contato, -1), fim;
        for (; it != fim; ++it) i.partes.push_back(*it);
        if (i.partes.empty() || (sql.size() >= 4 && sql.compare(sql.size() - 4, 4, "3001") == 0)) i.partes.push_back("");
        roteiro.push_back(std::move(i));
    }
    for (int t : {1, threads}) {
        std::atomic<int> numero{t == 1 ? 100000 : 200000};
        Mede("same statements through ODBC", total, t, [&](int i, int) {
            Connection& c = *conexoes[static_cast<std::size_t>(i)];
            const std::string n = std::to_string(numero++);
            for (const Instrucao& ins : roteiro) {
                std::string sql = ins.partes[0];
                for (std::size_t p = 1; p < ins.partes.size(); ++p) sql += n + ins.partes[p];
                switch (ins.tipo) {
                    case 'Q': c.query(sql); break;
                    case 'E': c.execute(sql); break;
                    case 'B': c.begin(); break;
                    case 'C': c.commit(); break;
                    case 'R': c.rollback(); break;
                }
            }
            return true;
        });
    }
    platform::db::setCurrentFactory(nullptr);
    platform::time::setCurrentClock(nullptr);
    return 0;
}
