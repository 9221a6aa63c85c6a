// Numbers per second handed out by the numerators on the test database (KORVANE_TEST_DSN,
// see scripts/dms-db), one session and eight sessions drawing from the same counter, each
// session on its own connection.
//
//   BM_Contador:  the counter row of GER_NUMERADOR (update under the row lock, commit).
//   BM_Sequencia: a sequence (CAC_CONTATO on Oracle).
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

#include "db/testing/test_database.h"
#include "numerators.h"

namespace {

using platform::db::testing::TestDatabase;

TestDatabase* Banco() {
    static std::unique_ptr<TestDatabase> db;
    static std::once_flag criado;
    std::call_once(criado, [] { db = TestDatabase::create("NumeratorsBench"); });
    return db.get();
}

void Reserva(benchmark::State& state, const std::string& numerador, const std::string& tabela) {
    if (!TestDatabase::available()) {
        state.SkipWithError(TestDatabase::unavailableReason().c_str());
        return;
    }
    auto conexao = Banco()->connect();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            korvane::ReservaNumeros(*conexao, 1, 1, numerador, tabela, 1, true, korvane::EsperaReal));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Contador(benchmark::State& state) { Reserva(state, "ID", "FLY_CLIENTE"); }
void BM_Sequencia(benchmark::State& state) { Reserva(state, "CONTATO", "CAC_CONTATO"); }

BENCHMARK(BM_Contador)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Sequencia)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
