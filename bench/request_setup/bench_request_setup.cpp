// The work every request does around its operation: reading the settings (parsed, or kept
// while the file is unchanged, by one worker or many at once), starting a data module that
// needs no statement, and reading the resident memory; and the parse of the worst settings
// files an administrator can leave: just within the size limit and full of unreadable lines,
// and past it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "data_module.h"
#include "settings/settings.h"
#include "sys/process_memory.h"

namespace {

// A settings file as the configurator writes it, dated a minute back so it is kept parsed.
class Pasta {
public:
    explicit Pasta(const std::string& acrescimo = {}) {
        static int n = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("korvane-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::create_directories(dir_);
        arquivo_ = korvane::CaminhoConfiguracao(dir_.string());
        std::ofstream(arquivo_) << "[Config]\nEmpresa=1\nRevenda=1\nLogAtivo=0\nArquivoLog=/tmp/x.log\nPorta=8085\n"
                                   "DirInstal=/srv/korvane/\nIpMaq=10.0.0.5\nLinkPag=http://127.0.0.1:9/api\n"
                                   "[Database]\nBanco=ORACLE\nHost=\nConexao=ZEPHRA\nUsuario=KTR\nSenha=segredo\n"
                                   "[ConfigIIS]\nDominioIIS=X\nUsuarioIIS=admin\nSenhaIIS=c2VncmVkbw==\n"
                                << acrescimo;
        const std::time_t antes = std::time(nullptr) - 60;
        const timespec tempos[2] = {{antes, 0}, {antes, 0}};
        ::utimensat(AT_FDCWD, arquivo_.c_str(), tempos, 0);
    }
    ~Pasta() { std::filesystem::remove_all(dir_); }
    const std::string& arquivo() const { return arquivo_; }
    std::string dir() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
    std::string arquivo_;
};

void BM_SettingsParsed(benchmark::State& state) {
    Pasta pasta;
    for (auto _ : state) benchmark::DoNotOptimize(korvane::LeConfiguracao(pasta.arquivo()));
}
BENCHMARK(BM_SettingsParsed);

// One file for every thread: the kept parse is the process's.
void BM_SettingsKept(benchmark::State& state) {
    static const Pasta pasta;
    for (auto _ : state) benchmark::DoNotOptimize(korvane::ConfiguracaoAtual(pasta.arquivo()));
}
BENCHMARK(BM_SettingsKept)->Threads(1)->Threads(8)->Threads(25);

// Lines of "x" filling BYTES.
std::string LinhasIlegiveis(std::size_t bytes) {
    std::string linhas;
    linhas.reserve(bytes);
    while (linhas.size() + 2 <= bytes) linhas += "x\n";
    return linhas;
}

// Lines of "x" up to the size limit: each is a finding, the first ten kept.
void BM_SettingsParsedJustWithinTheLimit(benchmark::State& state) {
    const std::size_t configurador = std::filesystem::file_size(Pasta().arquivo());
    const Pasta cheia(LinhasIlegiveis(korvane::kTamanhoMaximoConfiguracao - configurador));
    for (auto _ : state) benchmark::DoNotOptimize(korvane::LeConfiguracaoComAchados(cheia.arquivo()));
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(cheia.arquivo()));
}
BENCHMARK(BM_SettingsParsedJustWithinTheLimit)->Unit(benchmark::kMillisecond);

// 1,000,000 lines of "x" appended: past the limit, not read.
void BM_SettingsPastTheLimit(benchmark::State& state) {
    const Pasta cheia(LinhasIlegiveis(2'000'000));
    for (auto _ : state) benchmark::DoNotOptimize(korvane::LeConfiguracaoComAchados(cheia.arquivo()));
}
BENCHMARK(BM_SettingsPastTheLimit);

// "/", a refused token: the module starts and closes without a connection.
void BM_ModuleWithoutStatement(benchmark::State& state) {
    Pasta pasta;
    for (auto _ : state) {
        korvane::TdmVeltraKorvane dm;
        dm.InicializaBanco(pasta.dir());
        benchmark::DoNotOptimize(dm.TokenValido("00000000-0000-0000-0000-000000000000"));
        dm.EncerraConexoes();
    }
}
BENCHMARK(BM_ModuleWithoutStatement);

void BM_ResidentMemory(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::sys::residentKB());
}
BENCHMARK(BM_ResidentMemory);

}  // namespace

BENCHMARK_MAIN();
