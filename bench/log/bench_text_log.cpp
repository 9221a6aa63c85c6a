// The service log's writer as the workers use it: entries of a request's size from 1, 8 and 25
// threads at once into one file, one entry per call and a request's three entries in one
// batch; next to the floor, the same bytes appended with write() on one descriptor kept open
// (O_APPEND), no stamp, no conversion, no lock. The file is moved aside at the usual 5 MB
// size, as in production. Items per second count entries.
//
//   bench_text_log [--benchmark_filter=...]
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "log/text_log.h"

namespace {

namespace fs = std::filesystem;

const std::string kTexto = "Iniciando requisição <getCliente>";

// One folder for the run, its files removed at the end.
const fs::path& Pasta() {
    static const fs::path pasta = [] {
        std::string modelo = (fs::temp_directory_path() / "bench-text-log-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) std::abort();
        std::atexit([] { fs::remove_all(Pasta()); });
        return fs::path(modelo);
    }();
    return pasta;
}

void BM_GravaLogArquivo(benchmark::State& state) {
    const std::string caminho = (Pasta() / "service.log").string();
    for (auto _ : state) korvane::GravaLogArquivo(caminho, kTexto);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GravaLogArquivo)->Threads(1)->Threads(8)->Threads(25)->UseRealTime();

void BM_GravaLoteDeTres(benchmark::State& state) {
    const std::string caminho = (Pasta() / "service.log").string();
    for (auto _ : state) {
        korvane::LoteDeLog lote;
        for (int k = 0; k < 3; ++k) lote.Adiciona(kTexto);
        korvane::GravaLogArquivo(caminho, lote);
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_GravaLoteDeTres)->Threads(1)->Threads(8)->Threads(25)->UseRealTime();

// The floor: one descriptor for every thread, bytes of the same size, truncated now and then
// so the file stays as small as the log's.
void BM_PisoWrite(benchmark::State& state) {
    static int fd = -1;
    if (state.thread_index() == 0)
        fd = ::open((Pasta() / "floor.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC | O_CLOEXEC, 0600);
    const std::string linha = "13-12-26 07:08:09.012 - Iniciando requisi\xE7\xE3o <getCliente>\r\n";
    long long escritos = 0;
    for (auto _ : state) {
        if (::write(fd, linha.data(), linha.size()) < 0) state.SkipWithError("write failed");
        if (++escritos % 50'000 == 0 && state.thread_index() == 0 && ::ftruncate(fd, 0) != 0)
            state.SkipWithError("truncate failed");
    }
    if (state.thread_index() == 0) ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PisoWrite)->Threads(1)->Threads(8)->Threads(25)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
