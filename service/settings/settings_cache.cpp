// The parsed settings kept between requests: a stat of the file costs a fraction of a parse.
// The process parses a changed file once and every thread takes a copy of that one result: a
// request on an unchanged file takes no lock at all. A request never waits on the file: while
// it is being written, or while another thread reads it, requests run with the settings in force.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "settings/notices.h"
#include "settings/settings.h"
#include "settings/settings_watch.h"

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

// The process's view of each file, behind the reading's lock, which only a changed file takes.
struct DoArquivo {
    Compartilhada boa;       // the last settings read well from it; null: none yet
    Compartilhada emVigor;   // boa, or what stands without it; null: never read
    Identidade identidade;   // of the file at the last reading
    bool vale = false;       // the file is still the one that gave boa
    bool grandeDemaisDito = false;  // a file past the limit was told since the last good read
    bool perdaDita = false;         // lost events told since the last read
    // The file as it was when first found empty or being written, and when that was.
    std::optional<Identidade> incompletaVista;
    std::chrono::steady_clock::time_point incompletaDesde;
};

struct Arquivos {
    std::mutex mutex;  // the reading's: held while a file is looked at and read, never by a waiting request
    std::map<std::string, DoArquivo> porArquivo;
    VigiaDeArquivos vigia;
    // The settings in force per file, for a request that finds the reading's lock held.
    std::mutex publicadasMutex;
    std::map<std::string, Compartilhada> publicadas;
};

Arquivos& DoProcesso() {
    static Arquivos arquivos;
    return arquivos;
}

// A file changed within the last second may change again with the same size and time stamp
// (coarse file-system clocks): no thread keeps it, and where the kernel does not tell its
// changes it is read every time until it is older.
bool Recente(const timespec& modificado) {
    const auto idade = Idade(modificado);
    return idade < std::chrono::seconds(1) && idade > -std::chrono::seconds(1);
}

// A file written in place a moment ago, where the kernel does not tell when its writer closed
// it, may be part way through its writer's writes (a shell's printf writes line by line), and
// a part of it can look whole: it is taken once it was left alone for a moment. Judged after the
// read, so that the writes the read saw are counted. The change time moving alone (a rename, a
// chmod) tells a file that was not written in place last.
constexpr std::chrono::milliseconds kSossego{20};
// Where the kernel lost events, those of a writer holding the file may be among them, and so may
// the close of one done since: the longer quiet lets a writer pause without its part taken, and
// still takes a save whose close went untold.
constexpr std::chrono::seconds kSossegoAposPerda{1};

std::chrono::nanoseconds FaltaParaSossego(const std::string& arquivo,
                                          std::chrono::nanoseconds sossego = kSossego) {
    struct stat st {};
    if (::stat(arquivo.c_str(), &st) != 0 || !MesmoInstante(st.st_mtim, st.st_ctim)) return {};
    const auto idade = Idade(st.st_mtim);
    return idade < std::chrono::nanoseconds::zero() || idade >= sossego ? std::chrono::nanoseconds{} : sossego - idade;
}

// Only where nothing waits on it: the first reading (before it there are no settings to run
// with) and SIGHUP's.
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

// A file past the limit is told once until it is read well again, however it grows meanwhile
// (each size would be a finding of its own).
bool GrandeDemaisJaDito(const LeituraConfiguracao& lida, DoArquivo& estado) {
    if (lida.incompleta != LeituraIncompleta::GrandeDemais) return false;
    return std::exchange(estado.grandeDemaisDito, true);
}

// Under the reading's lock. Every read tells what it found that the one before did not. A
// missing file gives the defaults; one there but not taken (unreadable, empty, being written...)
// leaves the last good settings in force, the defaults only when there are none.
Compartilhada AvisaLida(const std::string& arquivo, LeituraConfiguracao lida, DoArquivo& estado) {
    if (lida.Boa()) {
        estado.incompletaVista.reset();
        estado.grandeDemaisDito = false;
        estado.boa = std::make_shared<const Configuracao>(std::move(lida.configuracao));
        AvisaAchadosDaConfiguracao(arquivo, lida.achados, *estado.boa);
        return estado.boa;
    }
    const bool jaDito = GrandeDemaisJaDito(lida, estado);
    if (lida.erro != ENOENT && estado.boa) {
        if (!jaDito && !DeUmaGravacaoEmCurso(arquivo, lida, estado))
            AvisaAchadosDaConfiguracao(
                arquivo, {AchadoArquivoNaoLido(arquivo, lida, "mantidos os valores da última leitura")}, *estado.boa);
        return estado.boa;
    }
    if (!jaDito) AvisaAchadosDaConfiguracao(arquivo, lida.achados, lida.configuracao);
    return std::make_shared<const Configuracao>(std::move(lida.configuracao));
}

enum class Leitura {
    DePedido,  // a request's: never waits, takes only a file that is whole
    Primeira,  // nothing was read before: awaited, as at the start
    Forcada,   // SIGHUP's: read now, whatever the stat says
};

void Publica(const std::string& arquivo, DoArquivo& estado, Compartilhada emVigor) {
    estado.emVigor = emVigor;
    std::lock_guard lock(DoProcesso().publicadasMutex);
    DoProcesso().publicadas[arquivo] = std::move(emVigor);
}

Compartilhada Publicada(const std::string& arquivo) {
    std::lock_guard lock(DoProcesso().publicadasMutex);
    const auto it = DoProcesso().publicadas.find(arquivo);
    return it == DoProcesso().publicadas.end() ? nullptr : it->second;
}

struct EmVigor {
    Compartilhada configuracao;
    bool guardada = false;  // read well, and the file is as it was then
};

// Under the reading's lock: takes the file when it changed and is whole. Where the kernel tells
// when a writer closes the file, one still open is left to the request after its close; where
// it does not, a file written in place a moment ago is left to a request after its quiet, and
// where it lost events, to the request after its close or its longer quiet.
EmVigor Atualiza(const std::string& arquivo, LeitorDeConfiguracao pLe, DoArquivo& estado, const Identidade& identidade,
                 bool recente, Leitura leitura) {
    VigiaDeArquivos& vigia = DoProcesso().vigia;
    EscritaDoArquivo escrita = vigia.Escrita(arquivo);
    // A link's target changes where the watched folder hears nothing of it.
    struct stat link {};
    if (escrita.contada && ::lstat(arquivo.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) escrita.contada = false;
    if (!estado.emVigor) leitura = Leitura::Primeira;
    if (leitura == Leitura::DePedido && estado.vale && estado.identidade == identidade &&
        (escrita.contada ? !escrita.mudou : !recente))
        return {estado.emVigor, true};
    if (leitura != Leitura::Primeira && escrita.contada && escrita.aberta) return {estado.emVigor, false};
    if (leitura != Leitura::Primeira && escrita.contada && escrita.incerta) {
        // A file as it was taken lost nothing worth telling.
        if (!estado.perdaDita && !(estado.vale && estado.identidade == identidade)) {
            AvisaEventosPerdidos(arquivo, kSossegoAposPerda, *estado.emVigor);
            estado.perdaDita = true;
        }
        if (FaltaParaSossego(arquivo, kSossegoAposPerda) > std::chrono::nanoseconds::zero())
            return {estado.emVigor, false};
    }
    estado.perdaDita = false;
    // Whatever happens during the read is a later change.
    vigia.Visto(arquivo);
    LeituraConfiguracao lida = leitura == Leitura::DePedido ? pLe(arquivo) : LeSossegado(arquivo, pLe);
    estado.identidade = identidade;
    estado.vale = false;
    // A writer saving back to back empties the file again right after the close seen above: a
    // read of the part written since looks whole. The kernel tells the emptying before any of the
    // next save's writes can be read, so a read that saw them finds it told now; the settings in
    // force stand until that save is closed.
    if (leitura != Leitura::Primeira && vigia.Escrita(arquivo).gravada) return {estado.emVigor, false};
    const bool contadaAoFechar = escrita.contada && escrita.mudou;
    if (leitura == Leitura::DePedido && lida.Boa() && !contadaAoFechar &&
        FaltaParaSossego(arquivo) > std::chrono::nanoseconds::zero())
        return {estado.emVigor, false};
    const bool boa = lida.Boa();
    Publica(arquivo, estado, AvisaLida(arquivo, std::move(lida), estado));
    // A failed read is tried again by the next request: a chmod may mend it at any moment.
    estado.vale = boa && (escrita.contada || !recente);
    return {estado.emVigor, boa};
}

Configuracao DoArquivoAgora(const std::string& arquivo, LeitorDeConfiguracao pLe, Leitura leitura) {
    struct stat st {};
    const bool existe = ::stat(arquivo.c_str(), &st) == 0;
    const Identidade identidade = DoArquivoVisto(st);
    const bool recente = existe && Recente(st.st_mtim);
    // Kept by the thread only while the file stays as it was when it was read well.
    const bool guardavel = existe && !recente;
    if (leitura == Leitura::DePedido && guardavel) {
        const auto it = DestaThread().find(arquivo);
        if (it != DestaThread().end() && it->second.identidade == identidade) return it->second.configuracao;
    }

    std::unique_lock lock(DoProcesso().mutex, std::defer_lock);
    if (leitura == Leitura::DePedido) {
        if (!lock.try_lock()) {
            // Another thread reads it: the settings in force serve meanwhile.
            if (const Compartilhada emVigor = Publicada(arquivo)) return *emVigor;
            lock.lock();  // never read yet: the first reading is awaited
        }
    } else {
        lock.lock();
    }
    const EmVigor emVigor = Atualiza(arquivo, pLe, DoProcesso().porArquivo[arquivo], identidade, recente, leitura);
    lock.unlock();
    if (emVigor.guardada && guardavel)
        DestaThread()[arquivo] = Lida{identidade, *emVigor.configuracao};
    else
        DestaThread().erase(arquivo);
    return *emVigor.configuracao;
}

}  // namespace

Configuracao ConfiguracaoAtual(const std::string& arquivo) { return ConfiguracaoAtual(arquivo, LeConfiguracaoComAchados); }

Configuracao ConfiguracaoAtual(const std::string& arquivo, LeitorDeConfiguracao pLe) {
    return DoArquivoAgora(arquivo, pLe, Leitura::DePedido);
}

Configuracao ConfiguracaoRelida(const std::string& arquivo) {
    return DoArquivoAgora(arquivo, LeConfiguracaoComAchados, Leitura::Forcada);
}

}  // namespace korvane
