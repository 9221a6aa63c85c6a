// The parsed settings kept between requests: a stat of the file costs a fraction of a parse.
// Each thread keeps its own copy, so that requests never wait on one another for them.
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>

#include "settings/notices.h"
#include "settings/settings.h"

namespace korvane {

namespace {

bool MesmoInstante(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

struct Identidade {
    dev_t dispositivo = 0;
    ino_t inode = 0;
    off_t tamanho = 0;
    timespec modificado{};
    timespec alterado{};  // also a new owner or mode: a chown that makes the file readable again

    bool operator==(const Identidade& o) const {
        return dispositivo == o.dispositivo && inode == o.inode && tamanho == o.tamanho &&
               MesmoInstante(modificado, o.modificado) && MesmoInstante(alterado, o.alterado);
    }
};

struct Lida {
    Identidade identidade;
    Configuracao configuracao;
};

std::map<std::string, Lida>& Lidas() {
    thread_local std::map<std::string, Lida> lidas;
    return lidas;
}

// The last settings read well from each file, by whichever thread: what a file that can no
// longer be read leaves in force. Written only by a parse, read only when a read fails.
struct BemLidas {
    std::mutex mutex;
    std::map<std::string, Configuracao> porArquivo;
};

BemLidas& UltimasBemLidas() {
    static BemLidas bemLidas;
    return bemLidas;
}

// A file changed within the last second may change again with the same size and time stamp
// (coarse file-system clocks): it is read every time until it is older.
bool Recente(const timespec& modificado) {
    timespec agora{};
    ::clock_gettime(CLOCK_REALTIME, &agora);
    const long long diferencaNs = (static_cast<long long>(agora.tv_sec) - modificado.tv_sec) * 1'000'000'000LL +
                                  (agora.tv_nsec - modificado.tv_nsec);
    return diferencaNs < 1'000'000'000LL && diferencaNs > -1'000'000'000LL;
}

// Every parse tells what it found that the one before did not. A file there but unreadable
// (a mode or owner that shuts the service's account out) leaves the last good settings in
// force; a missing one gives the defaults.
LeituraConfiguracao LeEAvisa(const std::string& arquivo, LeitorDeConfiguracao pLe) {
    LeituraConfiguracao lida = pLe(arquivo);
    if (lida.erro == 0) {
        std::lock_guard lock(UltimasBemLidas().mutex);
        UltimasBemLidas().porArquivo[arquivo] = lida.configuracao;
    } else if (lida.erro != ENOENT) {
        std::lock_guard lock(UltimasBemLidas().mutex);
        const auto it = UltimasBemLidas().porArquivo.find(arquivo);
        if (it != UltimasBemLidas().porArquivo.end()) {
            lida.configuracao = it->second;
            lida.achados = {AchadoArquivoIlegivel(arquivo, lida.erro, "mantidos os valores da última leitura")};
        }
    }
    AvisaAchadosDaConfiguracao(arquivo, lida.achados, lida.configuracao);
    return lida;
}

}  // namespace

Configuracao ConfiguracaoAtual(const std::string& arquivo) { return ConfiguracaoAtual(arquivo, LeConfiguracaoComAchados); }

Configuracao ConfiguracaoAtual(const std::string& arquivo, LeitorDeConfiguracao pLe) {
    struct stat st {};
    if (::stat(arquivo.c_str(), &st) != 0) return LeEAvisa(arquivo, pLe).configuracao;
    const Identidade identidade{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    const bool recente = Recente(st.st_mtim);
    if (!recente) {
        const auto it = Lidas().find(arquivo);
        if (it != Lidas().end() && it->second.identidade == identidade) return it->second.configuracao;
    }
    LeituraConfiguracao lida = LeEAvisa(arquivo, pLe);
    // A failed read is tried again by the next request: a chmod may mend it at any moment.
    if (recente || lida.erro != 0)
        Lidas().erase(arquivo);
    else
        Lidas()[arquivo] = Lida{identidade, lida.configuracao};
    return std::move(lida.configuracao);
}

}  // namespace korvane
