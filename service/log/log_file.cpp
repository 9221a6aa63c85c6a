#include "log/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace korvane {

// One open descriptor of a path and the file it was opened on.
struct PontaAberta {
    std::mutex mutex;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;

    void Fecha() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

namespace {

// About one per core: a writer finds one free without waiting.
constexpr std::size_t kPontasPorCaminho = 8;
// Paths whose descriptors stay open; past it those of the paths least recently first used
// are closed (and opened, and kept in the count, again if written again).
constexpr std::size_t kCaminhosAbertos = 8;

// How often the kept descriptors are compared with the file each path names, so that a log
// deleted or moved away is let go of, and its space given back, without waiting for a write.
constexpr auto kIntervaloDaVigia = std::chrono::seconds(1);

// A lock another writer holds for longer than this belongs to a process that stopped:
// without the shared lock the line is written all the same, and without the exclusive one
// the file is moved aside at a later write.
constexpr auto kEsperaTravaCompartilhada = std::chrono::seconds(2);
constexpr auto kEsperaTravaExclusiva = std::chrono::seconds(1);

class CategoriaRecusa final : public std::error_category {
public:
    const char* name() const noexcept override { return "log"; }
    std::string message(int pValor) const override {
        switch (static_cast<RecusaDoLog>(pValor)) {
            case RecusaDoLog::LinkSimbolico: return "o caminho e um link simbolico, que o servico nao segue";
            case RecusaDoLog::DeOutroUsuario: return "o arquivo pertence a outro usuario";
        }
        return "recusado";
    }
};

// Whether st, the path's own entry, is the file the descriptor was opened on, and the
// account's still: one given to another account since is let go of like one moved away, and
// its next opening refuses it.
bool Nomeia(const struct stat& st, const PontaAberta& p) {
    return st.st_dev == p.dev && st.st_ino == p.ino && st.st_uid == ::geteuid();
}

}  // namespace

std::error_code make_error_code(RecusaDoLog pRecusa) {
    static const CategoriaRecusa categoria;
    return {static_cast<int>(pRecusa), categoria};
}

struct ArquivoDoLog {
    explicit ArquivoDoLog(std::string pCaminho) : caminho(std::move(pCaminho)) {}

    const std::string caminho;
    std::array<PontaAberta, kPontasPorCaminho> pontas;
    std::atomic<unsigned> proxima{0};
    // Among the paths whose descriptors stay open (the registry's order): only those are
    // closed by the watch and by SIGHUP, so a path pushed out keeps none.
    std::atomic<bool> acompanhado{false};

    // The file whose last write was cut short, its entry left without a line end.
    std::atomic<bool> haCorte{false};
    std::mutex mutexCorte;
    dev_t devCortado = 0;
    ino_t inoCortado = 0;

    // Whether the file p has an entry cut short at its end; the mark goes to the caller, who
    // ends that line (a mark of another file, moved aside since, is dropped).
    bool TomaCorte(const PontaAberta& p) {
        if (!haCorte.load(std::memory_order_relaxed)) return false;
        std::lock_guard lock(mutexCorte);
        if (!haCorte.load(std::memory_order_relaxed)) return false;
        haCorte.store(false, std::memory_order_relaxed);
        return devCortado == p.dev && inoCortado == p.ino;
    }
    void MarcaCorte(const PontaAberta& p) {
        std::lock_guard lock(mutexCorte);
        devCortado = p.dev;
        inoCortado = p.ino;
        haCorte.store(true, std::memory_order_relaxed);
    }

    PontaAberta& Livre() {
        const unsigned inicio = proxima.fetch_add(1, std::memory_order_relaxed);
        for (std::size_t k = 0; k < kPontasPorCaminho; ++k) {
            PontaAberta& p = pontas[(inicio + k) % kPontasPorCaminho];
            if (p.mutex.try_lock()) return p;
        }
        PontaAberta& p = pontas[inicio % kPontasPorCaminho];
        p.mutex.lock();
        return p;
    }

    // Those in use are left alone: their writers go on.
    void FechaLivres() {
        for (PontaAberta& p : pontas) {
            if (!p.mutex.try_lock()) continue;
            p.Fecha();
            p.mutex.unlock();
        }
    }

    // Those of a file the path no longer names (deleted, moved aside); those in use are left
    // to their writers, who check the path before they write.
    void FechaAlheias() {
        struct stat st {};
        const bool existe = ::lstat(caminho.c_str(), &st) == 0;
        for (PontaAberta& p : pontas) {
            if (!p.mutex.try_lock()) continue;
            if (p.fd >= 0 && !(existe && Nomeia(st, p))) p.Fecha();
            p.mutex.unlock();
        }
    }
};

namespace {

// Every path ever written, for the life of the process (a few bytes each), so that the
// threads' caches never point at a freed one.
class RegistroDeArquivos {
public:
    ArquivoDoLog& Do(const std::string& pCaminho) {
        // Most threads write one or two paths: asked without the shared lock.
        struct Lembrado {
            std::string caminho;
            ArquivoDoLog* arquivo = nullptr;
        };
        thread_local std::array<Lembrado, 2> lembrados;
        for (const Lembrado& l : lembrados)
            if (l.arquivo && l.caminho == pCaminho) return Acompanhado(*l.arquivo);
        ArquivoDoLog& arquivo = Busca(pCaminho);
        lembrados[1] = std::move(lembrados[0]);
        lembrados[0] = {pCaminho, &arquivo};
        return arquivo;
    }

    void FechaTodas() {
        std::lock_guard lock(mutex_);
        for (ArquivoDoLog* arquivo : ordem_) arquivo->FechaLivres();
    }

    // Outside the registry's lock: a write to a path not yet seen never waits on the stats.
    void FechaAlheias() {
        std::vector<ArquivoDoLog*> abertos;
        {
            std::lock_guard lock(mutex_);
            abertos = ordem_;
        }
        for (ArquivoDoLog* arquivo : abertos) arquivo->FechaAlheias();
    }

private:
    ArquivoDoLog& Busca(const std::string& pCaminho) {
        std::lock_guard lock(mutex_);
        auto [it, novo] = arquivos_.try_emplace(pCaminho);
        if (novo) it->second = std::make_unique<ArquivoDoLog>(pCaminho);
        Acompanha(*it->second);
        return *it->second;
    }

    // A path pushed out by newer ones and written again opens descriptors again: back into
    // the order, or the watch and SIGHUP would never close them.
    ArquivoDoLog& Acompanhado(ArquivoDoLog& pArquivo) {
        if (!pArquivo.acompanhado.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            Acompanha(pArquivo);
        }
        return pArquivo;
    }

    // Under mutex_.
    void Acompanha(ArquivoDoLog& pArquivo) {
        if (pArquivo.acompanhado.load(std::memory_order_relaxed)) return;
        pArquivo.acompanhado.store(true, std::memory_order_release);
        ordem_.push_back(&pArquivo);
        if (!vigiando_) vigiando_ = Vigia();
        if (ordem_.size() > kCaminhosAbertos) {
            ArquivoDoLog* antigo = ordem_.front();
            ordem_.erase(ordem_.begin());
            antigo->acompanhado.store(false, std::memory_order_relaxed);
            // Paired with the writers' fence (~PontaDoLog): a descriptor in use now is closed
            // by its writer, who sees the path pushed out.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            antigo->FechaLivres();
        }
    }

    // A thread of its own, for the life of the process (the registry is never destroyed),
    // started with the first path; none when it cannot be started: the writers still check.
    bool Vigia();

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<ArquivoDoLog>> arquivos_;
    std::vector<ArquivoDoLog*> ordem_;  // with descriptors perhaps open, oldest first
    bool vigiando_ = false;
};

RegistroDeArquivos& Registro() {
    static RegistroDeArquivos* registro = new RegistroDeArquivos;  // lines may be written at exit
    return *registro;
}

bool RegistroDeArquivos::Vigia() {
    try {
        std::thread([this] {
            while (true) {
                std::this_thread::sleep_for(kIntervaloDaVigia);
                FechaAlheias();
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// flock with a bound on the wait: tried at once, then again at growing intervals. A file
// system without the locks (ENOLCK and the like) is written and rotated as if each writer
// were alone, as before there were locks.
bool Trava(int fd, int pOperacao, std::chrono::steady_clock::duration pEspera) {
    const auto limite = std::chrono::steady_clock::now() + pEspera;
    auto pausa = std::chrono::microseconds(20);
    while (true) {
        if (::flock(fd, pOperacao | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(pausa);
        pausa = std::min<std::chrono::microseconds>(pausa * 2, std::chrono::milliseconds(5));
    }
}

// Whether the path itself, not a link in its place, names the file the descriptor was
// opened on, still the account's.
bool AindaNomeia(const PontaAberta& p, const std::string& pCaminho) {
    struct stat st {};
    return ::lstat(pCaminho.c_str(), &st) == 0 && Nomeia(st, p);
}

// The path's file opened for appending, when it is the service's own: created with no access
// for others, narrowed to it when older versions left it readable or writable by others; a
// link in its place and a file of another account are refused. -1 with pErro set otherwise.
int AbreDaConta(const std::string& pCaminho, struct stat& pEstado, std::error_code& pErro) {
    // O_NONBLOCK keeps a FIFO without a reader from hanging the request.
    const int fd = ::open(pCaminho.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int erro = errno;
        struct stat lst {};
        pErro = erro == ELOOP && ::lstat(pCaminho.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)
                    ? make_error_code(RecusaDoLog::LinkSimbolico)
                    : std::error_code(erro, std::generic_category());
        return -1;
    }
    if (::fstat(fd, &pEstado) != 0)
        pErro = std::error_code(errno, std::generic_category());
    else if (pEstado.st_uid != ::geteuid())
        pErro = make_error_code(RecusaDoLog::DeOutroUsuario);
    else if ((pEstado.st_mode & 077) != 0 && ::fchmod(fd, pEstado.st_mode & 07700) != 0)
        pErro = std::error_code(errno, std::generic_category());
    else
        return fd;
    ::close(fd);
    return -1;
}

// Moves the file without ever replacing an existing one: two rotations in the same
// millisecond would otherwise overwrite the earlier rotated file.
bool MoveSemSubstituir(const std::string& pDe, const std::string& pPara) {
    if (::renameat2(AT_FDCWD, pDe.c_str(), AT_FDCWD, pPara.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: link() also refuses an existing target.
    if (::link(pDe.c_str(), pPara.c_str()) != 0) return false;
    ::unlink(pDe.c_str());
    return true;
}

}  // namespace

PontaDoLog::PontaDoLog(const std::string& pCaminho)
    : mCaminho(pCaminho), mArquivo(Registro().Do(pCaminho)), mPonta(mArquivo.Livre()) {}

PontaDoLog::~PontaDoLog() {
    Solta();
    mPonta.mutex.unlock();
    // The path pushed out of the order while this write ran: the closing passed over this
    // descriptor, and nothing else would close it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!mArquivo.acompanhado.load(std::memory_order_relaxed) && mPonta.mutex.try_lock()) {
        mPonta.Fecha();
        mPonta.mutex.unlock();
    }
}

void PontaDoLog::Solta() {
    if (!mTravada) return;
    ::flock(mPonta.fd, LOCK_UN);
    mTravada = false;
}

std::error_code PontaDoLog::Abre() {
    Solta();
    // Each turn finds the path naming another file than the one just opened: another writer
    // moved it aside meanwhile. A few turns are more than a file of the kept size allows.
    for (int volta = 0; volta < 16; ++volta) {
        if (mPonta.fd < 0) {
            struct stat st {};
            std::error_code erro;
            const int fd = AbreDaConta(mCaminho, st, erro);
            if (fd < 0) return erro;
            mPonta.fd = fd;
            mPonta.dev = st.st_dev;
            mPonta.ino = st.st_ino;
        }
        mTravada = Trava(mPonta.fd, LOCK_SH, kEsperaTravaCompartilhada);
        if (AindaNomeia(mPonta, mCaminho)) return {};
        Solta();
        mPonta.Fecha();
    }
    return {};  // the file last opened, moved or not: a line is worth more than the rule
}

long long PontaDoLog::Tamanho() const {
    struct stat st {};
    return ::fstat(mPonta.fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool PontaDoLog::Acrescenta(std::string_view pBytes) {
    std::string comFimDeLinha;
    const bool cortado = mArquivo.TomaCorte(mPonta);
    if (cortado) {
        comFimDeLinha.reserve(pBytes.size() + 2);
        comFimDeLinha.append("\r\n").append(pBytes);
        pBytes = comFimDeLinha;
    }
    std::size_t escritos = 0;
    while (escritos < pBytes.size()) {
        const ssize_t n = ::write(mPonta.fd, pBytes.data() + escritos, pBytes.size() - escritos);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int erro = errno;
            // A full disk or a size limit stops a write part way: what reached the file ends
            // on a line of its own only when it ended with a whole entry.
            if (escritos == 0 ? cortado : pBytes[escritos - 1] != '\n') mArquivo.MarcaCorte(mPonta);
            errno = erro;
            return false;
        }
        escritos += static_cast<std::size_t>(n);
    }
    return true;
}

bool PontaDoLog::MoveDeLado(const std::function<std::optional<std::string>(long long)>& pDestino) {
    bool movido = false;
    // flock drops the shared lock before it waits for the exclusive one, so two writers that
    // both saw the file pass the limit never wait on each other; the second finds it moved.
    if (Trava(mPonta.fd, LOCK_EX, kEsperaTravaExclusiva)) {
        mTravada = true;
        if (AindaNomeia(mPonta, mCaminho))
            if (const auto destino = pDestino(Tamanho())) movido = MoveSemSubstituir(mCaminho, *destino);
    }
    Solta();
    mPonta.Fecha();
    return movido;
}

void FechaPontasDoLog() noexcept {
    try {
        Registro().FechaTodas();
    } catch (...) {
        // A lock that cannot be taken: the writes check the path themselves.
    }
}

}  // namespace korvane
