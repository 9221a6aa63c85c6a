// The parsed settings kept between requests: a stat of the file costs a fraction of a parse.
// Each thread keeps its own copy, so that requests never wait on one another for them.
#include <sys/stat.h>

#include <ctime>
#include <map>

#include "notices.h"
#include "settings.h"

namespace korvane {

namespace {

struct Identidade {
    dev_t dispositivo = 0;
    ino_t inode = 0;
    off_t tamanho = 0;
    timespec modificado{};

    bool operator==(const Identidade& o) const {
        return dispositivo == o.dispositivo && inode == o.inode && tamanho == o.tamanho &&
               modificado.tv_sec == o.modificado.tv_sec && modificado.tv_nsec == o.modificado.tv_nsec;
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

// A file changed within the last second may change again with the same size and time stamp
// (coarse file-system clocks): it is read every time until it is older.
bool Recente(const timespec& modificado) {
    timespec agora{};
    ::clock_gettime(CLOCK_REALTIME, &agora);
    const long long diferencaNs = (static_cast<long long>(agora.tv_sec) - modificado.tv_sec) * 1'000'000'000LL +
                                  (agora.tv_nsec - modificado.tv_nsec);
    return diferencaNs < 1'000'000'000LL && diferencaNs > -1'000'000'000LL;
}

// Every parse tells what it found that the one before did not.
Configuracao LeEAvisa(const std::string& arquivo) {
    LeituraConfiguracao lida = LeConfiguracaoComAchados(arquivo);
    AvisaAchadosDaConfiguracao(arquivo, lida.achados, lida.configuracao);
    return std::move(lida.configuracao);
}

}  // namespace

Configuracao ConfiguracaoAtual(const std::string& arquivo) {
    struct stat st {};
    if (::stat(arquivo.c_str(), &st) != 0) return LeEAvisa(arquivo);  // missing: the defaults
    const Identidade identidade{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    const bool recente = Recente(st.st_mtim);
    if (!recente) {
        const auto it = Lidas().find(arquivo);
        if (it != Lidas().end() && it->second.identidade == identidade) return it->second.configuracao;
    }
    Configuracao c = LeEAvisa(arquivo);
    if (recente)
        Lidas().erase(arquivo);
    else
        Lidas()[arquivo] = Lida{identidade, c};
    return c;
}

}  // namespace korvane
