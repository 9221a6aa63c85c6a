// Bookings per second through the booking class on the test database (KORVANE_TEST_DSN):
//
//   distinct slots:  each booking asks for mechanic 11 on a day of its own, from 1 and from
//                    8 threads (all of them lock the same mechanic, so they queue on it);
//   contested slot:  50 threads ask for one slot at once; one books, 49 are refused; the
//                    figure is requests decided per second and the time of a whole round.
//
//   booking_bench [BOOKINGS] [ROUNDS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "db/testing/test_database.h"
#include "json/parser.h"
#include "scheduling/agendamento_agendar.h"

namespace {

using korvane::scheduling::DateTime;
using korvane::scheduling::TAgendamentoAgendar;
using platform::db::Connection;
using platform::db::testing::TestDatabase;
using Relogio = std::chrono::steady_clock;

const char* const kTabelas[] = {"CAC_CONTATO", "OFI_ATENDIMENTO", "OFI_SOLICITACAO", "OFI_PECA_SOLICITADA",
                                "OFI_SERVICO_SOLICITADO", "OFI_PROGRAMACAO_OFICINA", "CAC_PROVIDENCIA"};

void Limpa(Connection& c) {
    for (const char* t : kTabelas) c.execute(std::string("DELETE FROM ") + t + " WHERE CONTATO >= 1000");
}

int Agenda(Connection& c, DateTime dia, int contato) {
    TAgendamentoAgendar a(c);
    a.SetEmpresa(1);
    a.SetRevenda(1);
    a.SetClienteId(500);
    a.SetKm(1000);
    a.Chassi = "9BWZZZ377VT004251";
    a.Parceiro = std::string(1, 'F');
    a.DataHoraAgendar = dia.addMinutes(9 * 60);
    a.SetSolicitacoesJson(platform::json::parse(R"([{"tipo":"SOLICITACAO","codigo":"MEC","descricao":"x","servicoId":"100"}])"));
    a.AgendaPorMecanico = true;
    a.SetHoraInicio("09:00");
    a.SetHoraFim("10:30");
    a.SetHoraRecepcao("08:40");
    const int r = a.Agendar(contato);
    if (r <= 0 && std::getenv("BOOKING_BENCH_VERBOSE"))
        std::fprintf(stderr, "%s: %s\n", platform::time::formatDateTime("dd/mm/yyyy", dia).c_str(), a.Mensagem.c_str());
    return r;
}

// Weekdays from 8 March 2021 on (the fixture's only holiday is earlier; Saturdays have no 08:40 reception).
std::vector<DateTime> Dias(int n) {
    std::vector<DateTime> dias;
    for (DateTime d = DateTime::encodeDate(2021, 3, 8); static_cast<int>(dias.size()) < n; d = d.addDays(1))
        if (d.dayOfWeek() != 1 && d.dayOfWeek() != 7) dias.push_back(d);
    return dias;
}

void Distintos(const TestDatabase& db, int reservas, int threads) {
    std::vector<std::unique_ptr<Connection>> conexoes;
    for (int i = 0; i < threads; ++i) conexoes.push_back(db.connect());
    const std::vector<DateTime> dias = Dias(reservas);
    std::atomic<int> proximo{0}, feitos{0};
    const auto t0 = Relogio::now();
    std::vector<std::thread> ts;
    for (int i = 0; i < threads; ++i)
        ts.emplace_back([&, i] {
            for (int k; (k = proximo++) < reservas;)
                if (Agenda(*conexoes[i], dias[k], 1000 + k) > 0) ++feitos;
        });
    for (auto& t : ts) t.join();
    const double s = std::chrono::duration<double>(Relogio::now() - t0).count();
    std::printf("distinct slots   threads %2d  bookings %4d/%4d  %8.1f bookings/s  %6.2f ms each\n", threads,
                feitos.load(), reservas, feitos / s, 1000.0 * s / reservas);
    Limpa(*conexoes[0]);
}

void Disputado(const TestDatabase& db, int rodadas) {
    constexpr int kPedidos = 50;
    std::vector<std::unique_ptr<Connection>> conexoes;
    for (int i = 0; i < kPedidos; ++i) conexoes.push_back(db.connect());
    const DateTime dia = DateTime::encodeDate(2021, 3, 1);
    double total = 0;
    int vencedores = 0;
    for (int r = 0; r < rodadas; ++r) {
        std::atomic<int> prontos{0}, ganhos{0};
        std::vector<std::thread> ts;
        Relogio::time_point inicio;
        for (int i = 0; i < kPedidos; ++i)
            ts.emplace_back([&, i] {
                if (++prontos == kPedidos) inicio = Relogio::now();
                while (prontos.load() < kPedidos) std::this_thread::yield();
                if (Agenda(*conexoes[i], dia, 1000 + r * 100 + i) > 0) ++ganhos;
            });
        for (auto& t : ts) t.join();
        total += std::chrono::duration<double>(Relogio::now() - inicio).count();
        vencedores += ganhos;
        Limpa(*conexoes[0]);
    }
    std::printf("contested slot   threads %2d  rounds %d  winners %d  %8.1f requests decided/s  %7.1f ms per round\n",
                kPedidos, rodadas, vencedores, rodadas * kPedidos / total, 1000.0 * total / rodadas);
}

}  // namespace

int main(int argc, char** argv) {
    if (!TestDatabase::available()) {
        std::fprintf(stderr, "%s\n", TestDatabase::unavailableReason().c_str());
        return 1;
    }
    const int reservas = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rodadas = argc > 2 ? std::atoi(argv[2]) : 10;
    auto db = TestDatabase::create("BookingBench", {"db/fixtures/scheduling_branch.sql", "db/fixtures/booking_branch.sql"});
    Distintos(*db, reservas, 1);
    Distintos(*db, reservas, 8);
    Disputado(*db, rodadas);
    return 0;
}
