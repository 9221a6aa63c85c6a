#include "text_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {

namespace {

constexpr long long kBlockSize = 128;
constexpr std::string_view kRotatedPrefix = "SvDigLog";
constexpr std::string_view kRotatedMask = "SvDigLog?????????????????.txt";

// One writer at a time inside the process, so lines never interleave and no thread
// appends to a file another thread is moving aside.
std::mutex& writerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Paths whose last line could not be written, so that a failing log is told once and its
// recovery once, not every line. Guarded by the writer's mutex.
std::set<std::string>& failingPaths() {
    static std::set<std::string> paths;
    return paths;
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

void noteFailure(const std::string& path, int error) {
    if (!failingPaths().insert(path).second) return;
    AvisaNaSaida("nao foi possivel gravar o log " + path + ": " +
                 std::error_code(error, std::generic_category()).message());
}

void noteSuccess(const std::string& path) {
    if (failingPaths().erase(path) == 0) return;
    AvisaNaSaida("log " + path + " gravado novamente");
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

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


// Moves the file without ever replacing an existing one: two rotations in the same
// millisecond would otherwise overwrite the earlier rotated file.
void moveAside(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) return;
    // File systems without the no-replace rename: link() also refuses an existing target.
    if (::link(from.c_str(), to.c_str()) == 0) ::unlink(from.c_str());
}

}  // namespace

void AvisaNaSaida(std::string_view texto) noexcept {
    try {
        writeAll(STDERR_FILENO, "veltrakorvane: " + std::string(texto) + "\n");
    } catch (...) {
        // Nowhere left to tell it.
    }
}

void GravaLogArquivo(std::string_view path, std::string_view text, const RetencaoLog& retencao) noexcept {
    try {
        const std::string file(path);
        std::lock_guard lock(writerMutex());

        // The stamp is taken under the lock so that lines stand in time order.
        std::string line = platform::time::formatDateTime("dd-mm-yy HH:nn:ss.zzz",
                                                          platform::time::currentClock().now());
        line += " - ";
        line += text;
        line += "\r\n";
        const std::string bytes = platform::text::utf8ToCp1252(line);

        bool rotate = false;
        {
            // O_NONBLOCK keeps a FIFO without a reader from hanging the request.
            const FileDescriptor fd(::open(file.c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                                           0640));
            if (fd.get() < 0 || !writeAll(fd.get(), bytes)) {
                noteFailure(file, errno);
                return;
            }
            noteSuccess(file);
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0) return;
            // Only whole 128-byte blocks count.
            rotate = (st.st_size / kBlockSize) * kBlockSize > retencao.tamanhoMaximo;
        }
        if (!rotate) return;

        const std::string folder(folderOf(file));
        const std::string target =
            folder + std::string(kRotatedPrefix) +
            platform::time::formatDateTime("yyyymmddHHnnsszzz", platform::time::currentClock().now()) + ".txt";
        moveAside(file, target);
        LimpaLogsRotacionados(folder + std::string(kRotatedMask), retencao.arquivosMantidos);
    } catch (...) {
        // Logging never fails a request.
    }
}

std::string EscapaControles(std::string_view pTexto) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(pTexto.size());
    for (std::size_t i = 0; i < pTexto.size(); ++i) {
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

        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (::fnmatch(pattern.c_str(), entry->d_name, FNM_NOESCAPE) == 0) names.emplace_back(name);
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
