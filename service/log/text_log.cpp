#include "log/text_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "log/log_file.h"
#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {

namespace {

constexpr long long kBlockSize = 128;
constexpr std::string_view kRotatedPrefix = "SvDigLog";
constexpr std::string_view kRotatedMask = "SvDigLog?????????????????.txt";

// Paths whose last line could not be written, so that a failing log is told once and its
// recovery once, not every line. A line written well takes its lock only while some path
// fails.
struct Falhas {
    std::mutex mutex;
    std::set<std::string> caminhos;
    std::atomic<std::size_t> quantos{0};
    std::set<std::string> deixados;  // failing when the settings stopped naming them
};

Falhas& falhas() {
    static Falhas* f = new Falhas;  // lines may be written at exit
    return *f;
}

// What the standard error keeps until the start line. A line told meanwhile by another
// thread waits for the lock, and so comes after the kept ones.
struct Retidos {
    std::mutex mutex;
    std::atomic<bool> retendo{false};
    std::vector<std::string> linhas;
};

Retidos& retidos() {
    static Retidos* r = new Retidos;  // lines may be told at exit
    return *r;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void noteFailure(const std::string& path, std::error_code error) {
    Falhas& f = falhas();
    std::lock_guard lock(f.mutex);
    if (f.deixados.contains(path) || !f.caminhos.insert(path).second) return;
    f.quantos.store(f.caminhos.size());
    AvisaNaSaida("nao foi possivel gravar o log " + path + ": " + error.message());
}

void noteSuccess(const std::string& path) {
    Falhas& f = falhas();
    if (f.quantos.load() == 0) return;
    std::lock_guard lock(f.mutex);
    if (f.caminhos.erase(path) == 0) return;
    f.quantos.store(f.caminhos.size());
    AvisaNaSaida("log " + path + " gravado novamente");
}

// Only whole 128-byte blocks count.
bool passou(long long size, const RetencaoLog& retencao) {
    return (size / kBlockSize) * kBlockSize > retencao.tamanhoMaximo;
}

class Directory {
public:
    explicit Directory(const char* path) : dir_(::opendir(path)) {}
    ~Directory() {
        if (dir_) ::closedir(dir_);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// The folder part with its trailing '/', or empty for a bare file name.
std::string_view folderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

}  // namespace

void AvisaNaSaida(std::string_view texto) noexcept {
    try {
        std::string linha = "veltrakorvane: " + std::string(texto) + "\n";
        Retidos& r = retidos();
        if (r.retendo.load()) {
            std::lock_guard lock(r.mutex);
            if (r.retendo.load()) {
                r.linhas.push_back(std::move(linha));
                return;
            }
        }
        writeAll(STDERR_FILENO, linha);
    } catch (...) {
        // Nowhere left to tell it.
    }
}

void RetemAvisosNaSaida() {
    Retidos& r = retidos();
    std::lock_guard lock(r.mutex);
    r.retendo = true;
}

void LiberaAvisosNaSaida(const std::function<void()>& pLinhaDeInicio) {
    Retidos& r = retidos();
    std::lock_guard lock(r.mutex);
    if (pLinhaDeInicio) pLinhaDeInicio();
    for (const std::string& linha : r.linhas) writeAll(STDERR_FILENO, linha);
    r.linhas.clear();
    r.retendo = false;
}

void LoteDeLog::Adiciona(std::string_view texto) {
    std::string line = platform::time::formatDateTime("dd-mm-yy HH:nn:ss.zzz", platform::time::currentClock().now());
    line += " - ";
    line += texto;
    line += "\r\n";
    bytes_ += platform::text::utf8ToCp1252(line);
    fins_.push_back(bytes_.size());
}

void LoteDeLog::Limpa() {
    bytes_.clear();
    fins_.clear();
}

void GravaLogArquivo(std::string_view path, std::string_view text, const RetencaoLog& retencao) noexcept {
    try {
        LoteDeLog lote;
        lote.Adiciona(text);
        GravaLogArquivo(path, lote, retencao);
    } catch (...) {
        // Logging never fails a request.
    }
}

void GravaLogArquivo(std::string_view path, const LoteDeLog& lote, const RetencaoLog& retencao) noexcept {
    try {
        if (lote.Vazio()) return;
        const std::string file(path);
        const std::string_view bytes = lote.Bytes();
        const std::vector<std::size_t>& fins = lote.Fins();
        PontaDoLog ponta(file);
        std::size_t feitas = 0, inicio = 0;
        while (feitas < fins.size()) {
            if (const std::error_code erro = ponta.Abre()) {
                noteFailure(file, erro);
                return;
            }
            // Up to the entry after which the file passes the limit; the rest go to the next file.
            // One entry left needs no look at the size before it.
            const long long antes = feitas + 1 == fins.size() ? -1 : ponta.Tamanho();
            std::size_t ate = antes < 0 ? fins.size() - 1 : feitas;
            while (ate + 1 < fins.size() && !passou(antes + static_cast<long long>(fins[ate] - inicio), retencao)) ++ate;
            if (!ponta.Acrescenta(bytes.substr(inicio, fins[ate] - inicio))) {
                noteFailure(file, std::error_code(errno, std::generic_category()));
                return;
            }
            noteSuccess(file);
            feitas = ate + 1;
            inicio = fins[ate];
            // Measured after the write, other writers' lines included.
            const long long depois = ponta.Tamanho();
            if (depois < 0 || !passou(depois, retencao)) continue;
            const std::string folder(folderOf(file));
            const bool movido = ponta.MoveDeLado([&](long long tamanho) -> std::optional<std::string> {
                if (!passou(tamanho, retencao)) return std::nullopt;
                return folder + std::string(kRotatedPrefix) +
                       platform::time::formatDateTime("yyyymmddHHnnsszzz", platform::time::currentClock().now()) +
                       ".txt";
            });
            if (movido) LimpaLogsRotacionados(folder + std::string(kRotatedMask), retencao.arquivosMantidos);
        }
    } catch (...) {
        // Logging never fails a request.
    }
}

void VerificaLogArquivo(std::string_view path) noexcept {
    try {
        const std::string file(path);
        PontaDoLog ponta(file);
        if (const std::error_code erro = ponta.Abre())
            noteFailure(file, erro);
        else
            noteSuccess(file);
    } catch (...) {
        // Told at the first line written instead.
    }
}

void LogDeixouDeSerUsado(std::string_view path) noexcept {
    try {
        Falhas& f = falhas();
        std::lock_guard lock(f.mutex);
        const std::string caminho(path);
        if (f.caminhos.erase(caminho) == 0) return;
        f.quantos.store(f.caminhos.size());
        f.deixados.insert(caminho);
        AvisaNaSaida("log " + caminho + " nao e mais usado");
    } catch (...) {
        // Nothing else is kept of it.
    }
}

void LogEmUso(std::string_view path) noexcept {
    try {
        Falhas& f = falhas();
        std::lock_guard lock(f.mutex);
        f.deixados.erase(std::string(path));
    } catch (...) {
        // Its failures stay untold, as while it was left.
    }
}

std::string EscapaControles(std::string_view pTexto) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(pTexto.size());
    const auto comum = [](char b) {
        const auto u = static_cast<unsigned char>(b);
        return u >= 0x20 && u != 0x7F && u != 0xC2 && u != 0xE2;
    };
    for (std::size_t i = 0; i < pTexto.size(); ++i) {
        // A run that needs no escape, most of any text, is copied at once.
        std::size_t fim = i;
        while (fim < pTexto.size() && comum(pTexto[fim])) ++fim;
        out.append(pTexto.substr(i, fim - i));
        i = fim;
        if (i == pTexto.size()) break;
        const unsigned char c = static_cast<unsigned char>(pTexto[i]);
        const unsigned char seguinte = i + 1 < pTexto.size() ? static_cast<unsigned char>(pTexto[i + 1]) : 0;
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (c == 0xC2 && seguinte >= 0x80 && seguinte <= 0x9F) {  // U+0080-U+009F
            out += "\\x";
            out += kHex[seguinte >> 4];
            out += kHex[seguinte & 0xF];
            ++i;
        } else if (c == 0xE2 && seguinte == 0x80 && i + 2 < pTexto.size() &&
                   (pTexto[i + 2] == '\xA8' || pTexto[i + 2] == '\xA9')) {  // U+2028, U+2029
            out += pTexto[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void LimpaLogsRotacionados(std::string_view mask, std::size_t kept) noexcept {
    try {
        const std::string folder(folderOf(mask));
        const std::string pattern(mask.substr(folder.size()));
        const Directory dir(folder.empty() ? "." : folder.c_str());
        if (!dir.get()) return;

        // Only the account's own moved-aside files count and go: names another account left
        // in a shared folder neither push them out nor are deleted, and a link is no file.
        const uid_t conta = ::geteuid();
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (::fnmatch(pattern.c_str(), entry->d_name, FNM_NOESCAPE) != 0) continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == conta)
                names.emplace_back(name);
        }
        if (names.size() <= kept) return;

        // The names carry their time stamps, so the smallest are the oldest.
        std::sort(names.begin(), names.end());
        for (std::size_t k = 0; k + kept < names.size(); ++k)
            ::unlink((folder + names[k]).c_str());
    } catch (...) {
        // Pruning is best effort.
    }
}

}  // namespace korvane
