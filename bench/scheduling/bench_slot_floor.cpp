// The figures beside the "/getHorariosLivresOficina" load run: on a branch of 5 channel
// consultants with 4 appointments each per working day (and on one of 20), the 30-day search
// of every consultant's free times done by the engine alone (BuscarEmTodosConsultores) and by
// the data module's operation, each with its time and its database round trips per request:
// the round trips stay the same for any number of consultants. Loads the branches (company 1,
// branches 5 and 6) into the database first when they are missing.
//
//   bench_slot_floor CONNECTION_STRING DATE(dd/mm/yyyy) [ITERATIONS=50]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conexao_contada.h"
#include "data_module.h"
#include "db/connection_factory.h"
#include "scheduling/horarios_livres.h"
#include "scheduling/request_values.h"
#include "test_support.h"

namespace {

using korvane::scheduling::DateTime;
using platform::db::Connection;

// Branch 5 is the one the load run asks for.
struct Filial {
    // revenda is the branch number and consultores is how many consultants are loaded for it.
    int revenda;
    int consultores;
};
// Branch 5 gets 5 consultants and branch 6 gets 20. Each branch is loaded, if needed, and then
// measured in turn.
constexpr Filial kFiliais[] = {{5, 5}, {6, 20}};
// kPorDia is the number of appointments per consultant on each loaded day. Searches ask for
// NroDias = kDias - 1.
constexpr int kPorDia = 4;
constexpr int kDias = 30;

// Turns a DateTime into an Oracle TO_DATE literal, so the values are written into the SQL text
// itself.
std::string Data(DateTime d) {
    return "TO_DATE('" + platform::time::formatDateTime("dd/mm/yyyy hh:nn:ss", d) + "','dd/mm/yyyy HH24:MI:SS')";
}

// Loads nothing if GER_REVENDA already has the branch row. Only that row is checked, so the
// reception schedules, consultants and appointments are assumed to be present along with it.
void CarregaFilial(Connection& c, DateTime inicio, Filial f) {
    const std::string revenda = std::to_string(f.revenda);
    if (!c.query("SELECT 1 FROM GER_REVENDA WHERE EMPRESA = 1 AND REVENDA = " + revenda).eof()) return;
    // Consultant k of the branch is numbered revenda*100 + k. Branch 5 gets 501 to 505 and branch
    // 6 gets 601 to 620.
    const int primeiro = f.revenda * 100;  // consultant numbers of the branch
    std::string lista;
    // Comma-separated consultant numbers, for example "501,502,503,504,505", stored in the branch
    // row.
    for (int k = 1; k <= f.consultores; ++k) lista += (k > 1 ? "," : "") + std::to_string(primeiro + k);
    c.execute("INSERT INTO GER_REVENDA (EMPRESA, REVENDA, NOME_FANTASIA, VENDEDORES_FLYCHAT) VALUES (1, " + revenda +
              ", 'BANCADA', '" + lista + "')");
    // A time of day is encoded as 30 Dec 1899 plus minutes, so hora(0, 20) is a 20-minute length
    // and hora(8, 0) is 08:00.
    auto hora = [](int h, int m) { return Data(DateTime::encodeDate(1899, 12, 30).addMinutes(h * 60 + m)); };
    // Reception schedule 1 runs 08:00 to 18:00 with 20-minute service and a 12:00 to 13:00 break.
    // Consultants take it as HORARIO_RECEPCAO and take schedule 2 (08:00 to 12:00, 30 minutes) as
    // their Saturday schedule.
    c.execute("INSERT INTO OFI_HORARIO_RECEPCAO (EMPRESA, REVENDA, HORARIO_RECEPCAO, HORA_INICIO, HORA_FIM, "
              "TEMPO_ATENDIMENTO, INTERVALO1_INI, INTERVALO1_FIM) VALUES (1, " + revenda + ", 1, " + hora(8, 0) + ", " + hora(18, 0) +
              ", " + hora(0, 20) + ", " + hora(12, 0) + ", " + hora(13, 0) + ")");
    c.execute("INSERT INTO OFI_HORARIO_RECEPCAO (EMPRESA, REVENDA, HORARIO_RECEPCAO, HORA_INICIO, HORA_FIM, "
              "TEMPO_ATENDIMENTO) VALUES (1, " + revenda + ", 2, " + hora(8, 0) + ", " + hora(12, 0) + ", " + hora(0, 30) + ")");
    std::string atendimentos;
    // Contact numbers count up from 900001 across every consultant of the branch, so each
    // appointment row gets its own.
    int contato = 900000;
    for (int k = 1; k <= f.consultores; ++k) {
        const std::string id = std::to_string(primeiro + k);
        c.execute("INSERT INTO FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO, ATIVO, RECEBE_CONTATOS, "
                  "HORARIO_RECEPCAO, HORARIO_RECEPCAO_SABADO) VALUES (1, " + revenda + ", " + id + ", 'CONSULTOR " + id + "', " + id +
                  ", 'S', 'S', 1, 2)");
        // Appointments cover kDias + 5 days from the start date, so the whole searched window is
        // populated. Days whose dayOfWeek() is 1 get none.
        for (int d = 0; d < kDias + 5; ++d) {
            const DateTime dia = inicio.addDays(d);
            if (dia.dayOfWeek() == 1) continue;
            for (int a = 0; a < kPorDia; ++a) {
                // Each start is 08:00 plus (a*100 + k*20) mod 480 minutes. For k = 1 and a = 3
                // that is 320 minutes, so the appointment starts at 13:20. The offset stays below
                // 480, so starts fall between 08:00 and 15:59, and each appointment lasts 40
                // minutes.
                const DateTime ini = dia.addMinutes(8 * 60 + (a * 100 + k * 20) % 480);
                atendimentos += std::string(atendimentos.empty() ? "" : ",") + "(1, " + revenda + ", " +
                                std::to_string(++contato) +
                                ", 'O', " + Data(ini) + ", " + Data(ini.addMinutes(40)) + ", " + id + ")";
            }
        }
    }
    // Every appointment of the branch goes into one multi-row INSERT. For branch 6 that is 20 × 4
    // rows per loaded day in a single statement.
    c.execute("INSERT INTO OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, DTA_AGENDAMENTO, DTA_TERMINO, "
              "VENDEDOR_AGENDADO) VALUES " + atendimentos);
}

// Hands out ODBC connections that count their statements and waits into one total.
class FabricaContada final : public platform::db::ConnectionFactory {
public:
    // Each open makes a real ODBC connection and wraps it in a counter. The caller receives an
    // Emprestada that refers to the counter, while both vectors keep ownership until the factory
    // is destroyed.
    std::unique_ptr<Connection> open(const platform::db::ConnectionSettings& s) override {
        abertas.push_back(platform::db::odbcFactory().open(s));
        contadas.push_back(std::make_unique<bench::ConexaoContada>(*abertas.back()));
        return std::make_unique<Emprestada>(*contadas.back());
    }
    // Adds up round trips over every connection opened so far, not only the latest one.
    std::int64_t Consultas() const {
        std::int64_t n = 0;
        for (const auto& c : contadas) n += c->consultas;
        return n;
    }
    double EsperaMs() const {
        double ms = 0;
        for (const auto& c : contadas) ms += c->esperaMs;
        return ms;
    }
    // Resets every counter, so a reading taken after one request covers just that request across
    // all the module's connections.
    void Zera() {
        for (auto& c : contadas) c->consultas = 0, c->esperaMs = 0;
    }

private:
    // The module closes what it was given; the counters stay here.
    class Emprestada final : public Connection {
    public:
        explicit Emprestada(Connection& c) : c_(c) {}
        platform::db::ResultSet query(std::string_view sql) override { return c_.query(sql); }
        std::int64_t execute(std::string_view sql) override { return c_.execute(sql); }
        void begin() override { c_.begin(); }
        void commit() override { c_.commit(); }
        void rollback() override { c_.rollback(); }
        bool inTransaction() const override { return c_.inTransaction(); }
        std::string kind() const override { return c_.kind(); }

    private:
        Connection& c_;
    };
    std::vector<std::unique_ptr<Connection>> abertas;
    std::vector<std::unique_ptr<bench::ConexaoContada>> contadas;
};

// Holds the mean and median wall time per request and the average database wait. idas is the
// round-trip count of the last run only.
struct Medida {
    double mediaMs = 0, p50Ms = 0, esperaMs = 0;
    std::int64_t idas = 0;
};

// What one request cost: round trips and the time spent waiting on them.
struct Custo {
    std::int64_t idas = 0;
    double esperaMs = 0;
};

// Runs uma ITERACOES times and times each call. idas is overwritten on each run, on the assumption
// that every run makes the same trips. The waits are averaged by dividing each one by iteracoes as
// it arrives.
template <class Uma>
Medida Mede(int iteracoes, Uma uma) {
    std::vector<double> tempos;
    Medida m;
    for (int i = 0; i < iteracoes; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const Custo c = uma();
        m.idas = c.idas;
        m.esperaMs += c.esperaMs / iteracoes;
        tempos.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(tempos.begin(), tempos.end());
    for (double t : tempos) m.mediaMs += t / iteracoes;
    // The median is taken as the sorted element at size/2. For 50 runs that is index 25, the upper
    // of the two middle values.
    m.p50Ms = tempos[tempos.size() / 2];
    return m;
}

void Mostra(const char* nome, const Medida& m) {
    std::printf("%-54s %7.2f ms mean  %7.2f ms p50  %4lld round trips  %7.2f ms of them waiting on the database\n",
                nome, m.mediaMs, m.p50Ms, static_cast<long long>(m.idas), m.esperaMs);
}

}  // namespace

int main(int argc, char** argv) {
    const char* uso = "usage: bench_slot_floor CONNECTION_STRING DATE(dd/mm/yyyy) [ITERATIONS=50]\n";
    // Two or three arguments are accepted, and a usage error exits with 2.
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "%s", uso);
        return 2;
    }
    // The request-date parser reads the dd/mm/yyyy argument. An empty result fails the check
    // below.
    const auto inicio = korvane::scheduling::DataDaRequisicao(argv[2]);
    // strtol gives 0 for non-numeric text, which the 1 to 100000 range check then rejects.
    const long iteracoes = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 50;
    if (!inicio || iteracoes < 1 || iteracoes > 100000) {
        std::fprintf(stderr, "%s", uso);
        return 2;
    }
    try {
        platform::db::ConnectionSettings settings;
        settings.kind = "ORACLE";
        settings.connect = argv[1];
        // This connection loads the data and serves the engine-only runs. The module opens its own
        // connections separately.
        auto conexao = platform::db::odbcFactory().open(settings);
        for (const Filial& f : kFiliais) {
            CarregaFilial(*conexao, *inicio, f);
            const std::string revenda = std::to_string(f.revenda);

            // Each engine-only run wraps the same connection in a fresh counter and searches every
            // consultant (ConsultorId -1) over NroDias = 29 days.
            const Medida motor = Mede(static_cast<int>(iteracoes), [&] {
                bench::ConexaoContada contada(*conexao);
                korvane::scheduling::THorariosLivres m(contada);
                m.Banco = "ORACLE";
                m.Empresa = 1;
                m.Revenda = f.revenda;
                m.DataInicialBusca = *inicio;
                m.NroDias = kDias - 1;
                m.ConsultorId = -1;
                m.Buscar();
                return Custo{contada.consultas, contada.esperaMs};
            });

            // A per-branch settings folder points the module at the same connection string and at
            // this branch.
            korvane::testkit::ConfigFolder config("[Config]\nEmpresa=1\nRevenda=" + revenda +
                                                  "\nLogAtivo=0\n[Database]\nBanco=ORACLE\nConexao=" + std::string(argv[1]) +
                                                  "\n");
            FabricaContada fabrica;
            // The counting factory is made current before InicializaBanco and cleared only after
            // EncerraConexoes, covering the module's whole life.
            platform::db::setCurrentFactory(&fabrica);
            korvane::TdmVeltraKorvane dm;
            dm.InicializaBanco(config.dir());
            // For branch 5 the body reads
            // {"empresaRevenda":"1.5","data":DATE,"dias":"29","consultorId":"-1"}, with DATE being
            // the command-line argument.
            const std::string corpo = R"({"empresaRevenda":"1.)" + revenda + R"(","data":")" + argv[2] + R"(","dias":")" +
                                      std::to_string(kDias - 1) + R"(","consultorId":"-1"})";
            std::string resposta;
            const Medida operacao = Mede(static_cast<int>(iteracoes), [&] {
                fabrica.Zera();
                resposta = dm.RetornaHorariosLivresOficina(corpo);
                return Custo{fabrica.Consultas(), fabrica.EsperaMs()};
            });
            dm.EncerraConexoes();
            platform::db::setCurrentFactory(nullptr);
            // Only the last reply is checked. It must contain a non-empty consultants array;
            // otherwise its first 300 characters are printed and the program exits with 1.
            if (resposta.find("\"consultores\":[{") == std::string::npos) {
                std::fprintf(stderr, "unexpected reply: %.300s\n", resposta.c_str());
                return 1;
            }
            std::printf("30 days from %s, %d consultants, %d appointments each per working day, %ld runs\n", argv[2],
                        f.consultores, kPorDia, iteracoes);
            Mostra("engine alone (BuscarEmTodosConsultores)", motor);
            Mostra("module operation (RetornaHorariosLivresOficina, -1)", operacao);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_slot_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
