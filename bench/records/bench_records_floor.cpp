// The floor of the records load runs: the very statement the service sends for one request
// (taken from the data module on a recording connection), run straight through the ODBC API in a
// loop on N threads for a fixed time, all rows fetched. With "seed" it loads bench/records/
// seed.sql into the database first.
//
//   bench_records_floor CONNECTION_STRING seed
//   bench_records_floor CONNECTION_STRING revisoes|pecas [THREADS=4] [SECONDS=10] [reconnect] [BODY]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data_module.h"
#include "db/testing/sql_script.h"
#include "floor_harness.h"
#include "test_support.h"

namespace {

// The statement of one request of the operation, in the Oracle dialect.
std::string Instrucao(const std::string& operacao, const std::string& corpo) {
    korvane::testkit::RecordingFactory gravador("ORACLE");
    korvane::testkit::FactoryScope escopo(gravador);
    korvane::testkit::ConfigFolder config(
        "[Config]\nEmpresa=1\nRevenda=1\nLinkPag=http://127.0.0.1/VeltraDMS\n[Database]\nBanco=ORACLE\nConexao=x\n");
    korvane::TdmVeltraKorvane dm;
    dm.InicializaBanco(config.dir());
    if (operacao == "revisoes")
        dm.RetornaClientesRevisao(corpo);
    else
        dm.RetornaPecas(corpo);
    dm.EncerraConexoes();
    const auto instrucoes = gravador.statements();
    return instrucoes.empty() ? std::string() : instrucoes.back();
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage =
        "usage: bench_records_floor CONNECTION_STRING seed\n"
        "       bench_records_floor CONNECTION_STRING revisoes|pecas [THREADS=4] [SECONDS=10] [reconnect] [BODY]\n";
    if (argc < 3) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    platform::db::ConnectionSettings settings;
    settings.kind = "ORACLE";
    settings.connect = argv[1];
    const std::string acao = argv[2];
    if (acao == "seed") {
        auto con = platform::db::odbcFactory().open(settings);
        platform::db::testing::runSqlFile(*con, "bench/records/seed.sql");
        return 0;
    }
    if (acao != "revisoes" && acao != "pecas") {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const long threads = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 4;
    const double seconds = argc > 4 ? std::strtod(argv[4], nullptr) : 10.0;
    const bool reconnect = argc > 5 && std::string(argv[5]) == "reconnect";
    const std::string corpo = argc > 6 ? argv[6] : "{}";
    if (threads < 1 || threads > 256 || !(seconds > 0) || seconds > 600) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const std::string sql = Instrucao(acao, corpo);
    if (sql.empty()) {
        std::fprintf(stderr, "no statement for %s\n", acao.c_str());
        return 1;
    }
    const std::size_t linhas = bench::PlainOdbc(settings.connect).Query(sql).size();
    return bench::RunFloor(settings.connect, threads, seconds, reconnect, [&](bench::PlainOdbc& c) { c.Query(sql); },
                           "statement of " + acao + " (" + std::to_string(linhas) + " rows)");
}
