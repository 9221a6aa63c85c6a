// The parsed settings kept between requests: a stat of the file costs a fraction of a parse.
// The process parses a changed file once, under a lock, and every thread takes a copy of that
// one result: a request on an unchanged file takes no lock at all.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

Identidade DoArquivoVisto(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

// How long ago the instant was, by the wall clock the file system stamps with.
std::chrono::nanoseconds Idade(const timespec& instante) {
    timespec agora{};
    ::clock_gettime(CLOCK_REALTIME, &agora);
    return std::chrono::seconds(agora.tv_sec - instante.tv_sec) + std::chrono::nanoseconds(agora.tv_nsec - instante.tv_nsec);
}

using Compartilhada = std::shared_ptr<const Configuracao>;

// A copy of the process's parse: a request copies its settings from memory of its own thread
// rather than from memory every worker reads.
struct Lida {
    Identidade identidade;
    Configuracao configuracao;
};

// What this thread last took, by file: compared with a stat, without a lock.
std::map<std::string, Lida>& DestaThread() {
    thread_local std::map<std::string, Lida> lidas;
    return lidas;
}

// The process's view of each file, behind one lock that only a changed file takes.
struct DoArquivo {
    Compartilhada boa;       // the last settings read well from it; null: none yet
    Identidade identidade;   // of the file that gave boa
    bool vale = false;       // the file is still the one that gave boa
    // The file as it was when first found empty or being written, and when that was.
    std::optional<Identidade> incompletaVista;
    std::chrono::steady_clock::time_point incompletaDesde;
};

struct Arquivos {
    std::mutex mutex;
    std::map<std::string, DoArquivo> porArquivo;
};

Arquivos& DoProcesso() {
    static Arquivos arquivos;
    return arquivos;
}

// A file changed within the last second may change again with the same size and time stamp
// (coarse file-system clocks): it is read every time until it is older.
bool Recente(const timespec& modificado) {
    const auto idade = Idade(modificado);
    return idade < std::chrono::seconds(1) && idade > -std::chrono::seconds(1);
}

// A file written in place a moment ago may be part way through its writer's writes (a shell's
// printf writes line by line), and a part of it can look whole: read again once it was left
// alone for a moment. Judged after the read, so that the writes the read saw are counted. The
// change time moving alone (a rename, a chmod) tells a file that was not written in place last.
constexpr std::chrono::milliseconds kSossego{20};

std::chrono::nanoseconds FaltaParaSossego(const std::string& arquivo) {
    struct stat st {};
    if (::stat(arquivo.c_str(), &st) != 0 || !MesmoInstante(st.st_mtim, st.st_ctim)) return {};
    const auto idade = Idade(st.st_mtim);
    return idade < std::chrono::nanoseconds::zero() || idade >= kSossego ? std::chrono::nanoseconds{} : kSossego - idade;
}

LeituraConfiguracao LeSossegado(const std::string& arquivo, LeitorDeConfiguracao pLe) {
    for (int vez = 1;; ++vez) {
        LeituraConfiguracao lida = pLe(arquivo);
        const auto falta = FaltaParaSossego(arquivo);
        if (falta == std::chrono::nanoseconds::zero() || vez == 3) return lida;
        std::this_thread::sleep_for(falta);
    }
}

// An empty file or one being written is what an editor saving in place leaves for a moment
// (and a stat in the middle of a truncation may show the new size with the old times): while
// the last good settings stand, it is told only once it stayed so, unchanged, for a second.
bool DeUmaGravacaoEmCurso(const std::string& arquivo, const LeituraConfiguracao& lida, DoArquivo& estado) {
    if (lida.incompleta != LeituraIncompleta::Vazio && lida.incompleta != LeituraIncompleta::MudouDuranteALeitura)
        return false;
    struct stat st {};
    if (::stat(arquivo.c_str(), &st) != 0) return false;
    const Identidade agora = DoArquivoVisto(st);
    const auto instante = std::chrono::steady_clock::now();
    if (!estado.incompletaVista || !(*estado.incompletaVista == agora)) {
        estado.incompletaVista = agora;
        estado.incompletaDesde = instante;
        return true;
    }
    return instante - estado.incompletaDesde < std::chrono::seconds(1);
}

struct EmVigor {
    Compartilhada configuracao;
    bool lidaAgora = false;  // read well by this parse
};

// Under the lock. Every parse tells what it found that the one before did not. A missing file
// gives the defaults; one there but not taken (unreadable, empty, being written...) leaves the
// last good settings in force, the defaults only when there are none.
EmVigor LeEAvisa(const std::string& arquivo, LeitorDeConfiguracao pLe, DoArquivo& estado) {
    LeituraConfiguracao lida = LeSossegado(arquivo, pLe);
    if (lida.Boa()) {
        estado.incompletaVista.reset();
        estado.boa = std::make_shared<const Configuracao>(std::move(lida.configuracao));
        AvisaAchadosDaConfiguracao(arquivo, lida.achados, *estado.boa);
        return {estado.boa, true};
    }
    if (lida.erro != ENOENT && estado.boa) {
        if (!DeUmaGravacaoEmCurso(arquivo, lida, estado))
            AvisaAchadosDaConfiguracao(
                arquivo, {AchadoArquivoNaoLido(arquivo, lida, "mantidos os valores da última leitura")}, *estado.boa);
        return {estado.boa};
    }
    AvisaAchadosDaConfiguracao(arquivo, lida.achados, lida.configuracao);
    return {std::make_shared<const Configuracao>(std::move(lida.configuracao))};
}

}  // namespace

Configuracao ConfiguracaoAtual(const std::string& arquivo) { return ConfiguracaoAtual(arquivo, LeConfiguracaoComAchados); }

Configuracao ConfiguracaoAtual(const std::string& arquivo, LeitorDeConfiguracao pLe) {
    struct stat st {};
    const bool existe = ::stat(arquivo.c_str(), &st) == 0;
    const Identidade identidade = DoArquivoVisto(st);
    const bool recente = existe && Recente(st.st_mtim);
    // Kept only while the file stays as it was when it was read well.
    const bool guardavel = existe && !recente;
    if (guardavel) {
        const auto it = DestaThread().find(arquivo);
        if (it != DestaThread().end() && it->second.identidade == identidade) return it->second.configuracao;
    }

    std::unique_lock lock(DoProcesso().mutex);
    DoArquivo& estado = DoProcesso().porArquivo[arquivo];
    if (guardavel && estado.vale && estado.identidade == identidade) {
        const Compartilhada boa = estado.boa;
        lock.unlock();
        DestaThread()[arquivo] = Lida{identidade, *boa};
        return *boa;
    }
    const EmVigor emVigor = LeEAvisa(arquivo, pLe, estado);
    // A failed read is tried again by the next request: a chmod may mend it at any moment.
    const bool vale = guardavel && emVigor.lidaAgora;
    estado.vale = vale;
    estado.identidade = identidade;
    lock.unlock();
    if (vale)
        DestaThread()[arquivo] = Lida{identidade, *emVigor.configuracao};
    else
        DestaThread().erase(arquivo);
    return *emVigor.configuracao;
}

}  // namespace korvane
