// Cost of the slot searches as the window and the resources grow.
//
//   BM_Varredura: the in-memory sweep and fit of one resource (days x appointments/day).
//   BM_Busca*: whole searches on the test database (KORVANE_TEST_DSN, see scripts/dms-db),
//   with the database round trips of one search in the counter "round_trips".
//   Arguments: days of the window, consultants = mechanics = boxes, appointments per
//   resource and day (1 sparse, 8 dense).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>

#include "conexao_contada.h"
#include "db/testing/test_database.h"
#include "scheduling/horarios_livres.h"
#include "scheduling/sweep.h"

namespace {

using korvane::scheduling::Agendamento;
using korvane::scheduling::DateTime;
using korvane::scheduling::THorariosLivres;
using platform::db::Connection;
using platform::db::ResultSet;
using platform::db::testing::TestDatabase;

const DateTime kInicio = DateTime::encodeDate(2021, 3, 1);  // a Monday

// Builds weekly profiles of 08:00 to 18:00 in 10-minute steps with a 12:00 to 13:00 pause, and
// uses the same profile for Saturday. Then it lays out porDia 40-minute appointments per kept day,
// starting 70 minutes apart from 08:00.
void BM_Varredura(benchmark::State& state) {
    const int dias = static_cast<int>(state.range(0));
    const int porDia = static_cast<int>(state.range(1));
    korvane::scheduling::PerfisSemana perfis;
    perfis.SegSex = {DateTime::encodeTime(8, 0, 0), DateTime::encodeTime(18, 0, 0), DateTime::encodeTime(0, 10, 0), {}};
    perfis.SegSex.Pausas[0] = {DateTime::encodeTime(12, 0, 0), DateTime::encodeTime(13, 0, 0)};
    perfis.Sab = perfis.SegSex;
    std::vector<DateTime> diasUteis;
    std::vector<Agendamento> ags;
    for (int d = 0; d < dias; ++d) {
        const DateTime dia = kInicio.addDays(d);
        // Days whose dayOfWeek() is 1 are left out of both the working days and the appointments.
        if (dia.dayOfWeek() == 1) continue;
        diasUteis.push_back(dia);
        for (int a = 0; a < porDia; ++a) {
            const DateTime ini = dia.addMinutes(8 * 60 + a * 70);
            ags.push_back({ini, ini.addMinutes(40)});
        }
    }
    for (auto _ : state) {
        // A new grid each pass, so every sweep starts from empty. The timing also covers turning
        // its list into free intervals per day.
        korvane::scheduling::TAgendaHorarios g;
        korvane::scheduling::VarreAgenda(diasUteis, perfis, ags, g);
        auto dias = korvane::scheduling::IntervalosLivresPorDia(g.ListaHorarios, DateTime::encodeTime(1, 30, 0),
                                                                 DateTime::encodeTime(0, 10, 0));
        benchmark::DoNotOptimize(dias);
    }
    // The loop's own dias shadows this variable only inside the loop, so the complexity N here is
    // the window length in days.
    state.SetComplexityN(dias);
}
// 4 windows × 2 densities gives 8 runs, fitted against linear growth in days.
BENCHMARK(BM_Varredura)->ArgsProduct({{7, 30, 90, 366}, {1, 8}})->Complexity(benchmark::oN);

std::string Data(DateTime d) {
    return "TO_DATE('" + platform::time::formatDateTime("dd/mm/yyyy hh:nn:ss", d) + "','dd/mm/yyyy HH24:MI:SS')";
}

// One branch with n consultants, mechanics and general boxes, 90 days of appointments.
struct Filial {
    // The connection is declared after the database, so it is destroyed first.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conexao;
};

// Loads branch 1 with consultants, mechanics and boxes numbered 1 to n, where box k is tied to
// mechanic k. It also loads service 100 at 1.5 time units, reception from 07:00 to 18:00 in
// 20-minute slots, and workshop shifts of 08:00 to 12:00 and 13:00 to 18:00.
void Carrega(Connection& c, int n, int porDia) {
    std::string lista;
    for (int k = 1; k <= n; ++k) lista += (k > 1 ? "," : "") + std::to_string(k);
    c.execute("INSERT INTO GER_REVENDA (EMPRESA, REVENDA, VENDEDORES_FLYCHAT, MECANICOS_FLYCHAT) VALUES (1, 1, '" + lista +
              "', '" + lista + "')");
    c.execute("INSERT INTO OFI_MAODEOBRA (EMPRESA, MAODEOBRA) VALUES (1, '1')");
    c.execute("INSERT INTO OFI_SERVICO (EMPRESA, SERVICO, MAODEOBRA, UNIDADE_TEMPO) VALUES (1, 100, '1', 1.5)");
    auto hora = [](int h, int m) { return Data(DateTime::encodeDate(1899, 12, 30).addMinutes(h * 60 + m)); };
    c.execute("INSERT INTO OFI_HORARIO_RECEPCAO (EMPRESA, REVENDA, HORARIO_RECEPCAO, HORA_INICIO, HORA_FIM, "
              "TEMPO_ATENDIMENTO) VALUES (1, 1, 1, " + hora(7, 0) + ", " + hora(18, 0) + ", " + hora(0, 20) + ")");
    c.execute("INSERT INTO OFI_HORARIO_MECANICO (EMPRESA, REVENDA, HORARIO_OFICINA, INICIO_TURNO1, FINAL_TURNO1, "
              "INICIO_TURNO2, FINAL_TURNO2) VALUES (1, 1, 10, " + hora(8, 0) + ", " + hora(12, 0) + ", " + hora(13, 0) +
              ", " + hora(18, 0) + ")");
    for (int k = 1; k <= n; ++k) {
        const std::string id = std::to_string(k);
        c.execute("INSERT INTO FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO, ATIVO, RECEBE_CONTATOS, "
                  "HORARIO_RECEPCAO, HORARIO_RECEPCAO_SABADO) VALUES (1, 1, " + id + ", 'C" + id + "', " + id +
                  ", 'S', 'S', 1, 1)");
        c.execute("INSERT INTO OFI_MECANICO (EMPRESA, REVENDA, MECANICO, NOME, USUARIO, PRODUTIVO, PERMITE_AGENDAMENTO, "
                  "HORARIO_OFICINA, HORARIO_OFICINA_SAB, NIVEL_HABILIDADE_TOYOTA) VALUES (1, 1, " + id + ", 'M" + id +
                  "', " + id + ", 'S', 'S', 10, 10, 1)");
        c.execute("INSERT INTO OFI_BOX (EMPRESA, REVENDA, BOX, TIPO_BOX, MECANICO1, DESCRICAO) VALUES (1, 1, " + id +
                  ", 1, " + id + ", 'BOX " + id + "')");
    }
    int contato = 0;
    std::string atend, prog;
    // Sends a buffer once it passes 20,000 characters, or, when fim is true, whatever remains.
    // This keeps each multi-row INSERT bounded.
    auto descarrega = [&](bool fim) {
        if (atend.size() > 20000 || (fim && !atend.empty())) {
            c.execute("INSERT INTO OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, DTA_AGENDAMENTO, DTA_TERMINO, "
                      "VENDEDOR_AGENDADO) VALUES " + atend);
            atend.clear();
        }
        if (prog.size() > 20000 || (fim && !prog.empty())) {
            c.execute("INSERT INTO OFI_PROGRAMACAO_OFICINA (EMPRESA, REVENDA, CONTATO, MECANICO, DTA_AGENDAMENTO, "
                      "DTA_ENCERRAMENTO) VALUES " + prog);
            prog.clear();
        }
    };
    // 92 days from kInicio cover the largest searched window of 90 days.
    for (int d = 0; d < 92; ++d) {
        const DateTime dia = kInicio.addDays(d);
        if (dia.dayOfWeek() == 1) continue;
        for (int k = 1; k <= n; ++k) {
            for (int a = 0; a < porDia; ++a) {
                // Each start is 08:00 plus (a*70 + k*10) mod 540 minutes. For k = 2 and a = 7 that
                // is 510 minutes, so the appointment starts at 16:30. Each appointment also gets a
                // workshop programme row with the same contact and mechanic k.
                const DateTime ini = dia.addMinutes(8 * 60 + ((a * 70 + k * 10) % 540));
                const std::string id = std::to_string(k), ct = std::to_string(++contato);
                atend += std::string(atend.empty() ? "" : ",") + "(1, 1, " + ct + ", 'O', " + Data(ini) + ", " +
                         Data(ini.addMinutes(40)) + ", " + id + ")";
                prog += std::string(prog.empty() ? "" : ",") + "(1, 1, " + ct + ", " + id + ", " + Data(ini) + ", " +
                        Data(ini.addMinutes(40)) + ")";
            }
        }
        descarrega(false);
    }
    descarrega(true);
}

// Creates one database per (n, porDia) pair on first use and keeps it for the whole process. The
// lock serializes the lookup and the load.
Filial* FilialPara(int n, int porDia) {
    static std::map<std::pair<int, int>, Filial> filiais;
    static std::mutex trava;
    std::lock_guard<std::mutex> l(trava);
    // std::map elements keep their address when others are inserted, so the returned pointer stays
    // valid.
    Filial& f = filiais[{n, porDia}];
    if (!f.db) {
        f.db = TestDatabase::create("SlotBench" + std::to_string(n) + "x" + std::to_string(porDia));
        f.conexao = f.db->connect();
        Carrega(*f.conexao, n, porDia);
    }
    return &f;
}

// Skips with the database's reason when no test database is reachable. Otherwise each pass builds
// a fresh counter and engine over the shared connection. round_trips reports the last pass's
// count.
template <class Busca>
void ExecutaBusca(benchmark::State& state, Busca busca) {
    if (!TestDatabase::available()) {
        state.SkipWithError(TestDatabase::unavailableReason().c_str());
        return;
    }
    const int dias = static_cast<int>(state.range(0));
    Filial* f = FilialPara(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    std::int64_t consultas = 0;
    for (auto _ : state) {
        bench::ConexaoContada c(*f->conexao);
        THorariosLivres m(c);
        m.Banco = "ORACLE";
        m.Empresa = 1;
        m.Revenda = 1;
        m.DataInicialBusca = kInicio;
        // A 30-day run asks for NroDias = 29.
        m.NroDias = dias - 1;
        busca(m);
        benchmark::DoNotOptimize(m.JsonRetornoHorariosLivres);
        consultas = c.consultas;
    }
    state.counters["round_trips"] = static_cast<double>(consultas);
}

// The consultant search is fixed to a 10:00 to 11:00 range in 20-minute steps.
void BM_BuscaConsultores(benchmark::State& state) {
    ExecutaBusca(state, [](THorariosLivres& m) {
        m.HoraInicio = "10:00";
        m.HoraFim = "11:00";
        m.Intervalo = 20;
        m.BuscarHorariosConsultorToyota();
    });
}

void BM_BuscaMecanicos(benchmark::State& state) {
    ExecutaBusca(state, [](THorariosLivres& m) {
        // Adds the service 100 that Carrega loaded.
        m.IncluirServico(100);
        m.BuscarHorariosPorMecanicos();
    });
}

void BM_BuscaBoxes(benchmark::State& state) {
    ExecutaBusca(state, [](THorariosLivres& m) {
        m.IntervaloRecDev = 20;
        m.IncluirServicoToyota(100);
        m.BuscarHorariosServicosToyota();
    });
}

// 3 windows × 2 sizes × 2 densities gives 12 runs per search, or 36 in all. They share 4 lazily
// loaded databases, one per (size, density) pair.
const std::vector<std::vector<std::int64_t>> kGrade = {{7, 30, 90}, {5, 20}, {1, 8}};
BENCHMARK(BM_BuscaConsultores)->ArgsProduct(kGrade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuscaMecanicos)->ArgsProduct(kGrade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuscaBoxes)->ArgsProduct(kGrade)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
