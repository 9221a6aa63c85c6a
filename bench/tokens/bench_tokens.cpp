// Token issue (/auth's work after the request is read) and token check (every guarded
// request), on one data module as a request uses it.
#include <benchmark/benchmark.h>

#include "access/base64.h"
#include "build_secrets.h"
#include "data_module.h"

namespace {

const std::string kBasic =
    korvane::EncodeBase64(std::string(korvane::secrets::kAuthUser) + ":" + korvane::secrets::kAuthPassword);

void BM_TokenIssue(benchmark::State& state) {
    korvane::TdmVeltraKorvane dm;
    for (auto _ : state) benchmark::DoNotOptimize(dm.ValidaUsuarioSenhaSecret(kBasic, korvane::secrets::kClientSecret));
}
BENCHMARK(BM_TokenIssue);

void BM_TokenCheck(benchmark::State& state) {
    korvane::TdmVeltraKorvane dm;
    const std::string token = dm.ValidaUsuarioSenhaSecret(kBasic, korvane::secrets::kClientSecret);
    for (auto _ : state) benchmark::DoNotOptimize(dm.TokenValido(token));
}
BENCHMARK(BM_TokenCheck);

// A request builds its own module, cipher included.
void BM_ModuleAndTokenCheck(benchmark::State& state) {
    const std::string token = korvane::TdmVeltraKorvane().ValidaUsuarioSenhaSecret(kBasic, korvane::secrets::kClientSecret);
    for (auto _ : state) {
        korvane::TdmVeltraKorvane dm;
        benchmark::DoNotOptimize(dm.TokenValido(token));
    }
}
BENCHMARK(BM_ModuleAndTokenCheck);

}  // namespace

BENCHMARK_MAIN();
