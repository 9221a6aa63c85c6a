#pragma once
// The open ends of the log files. Per path a few descriptors stay open (O_APPEND) between
// writes, each used by one thread at a time, so that the workers of one process never wait on
// one another for the log. Instances that share one file (administrators set that up) keep
// each other right through advisory locks on the file: every write holds a shared lock and
// first checks that the path still names the open file; a file is moved aside only under the
// exclusive lock. So no line goes into a file another writer has moved aside. A thread
// compares the kept descriptors with the file each path names every second and closes those
// of a file deleted, moved away or given to another account, so that none is kept past that,
// however idle the service.
//
// The log holds customers' data, so it is written only into a file of the service's own
// account, with no access for anyone else: created so, narrowed when an older one was not,
// and never through a symbolic link.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace korvane {

struct PontaAberta;
struct ArquivoDoLog;

// Why the file a path names is not used for the log, besides the system's own errors.
enum class RecusaDoLog { LinkSimbolico = 1, DeOutroUsuario };
std::error_code make_error_code(RecusaDoLog pRecusa);

// One descriptor of a path, the caller's alone while the object lives (pCaminho too must
// live that long).
class PontaDoLog {
public:
    explicit PontaDoLog(const std::string& pCaminho);
    ~PontaDoLog();  // releases the lock and the descriptor (which stays open for the next)
    PontaDoLog(const PontaDoLog&) = delete;
    PontaDoLog& operator=(const PontaDoLog&) = delete;

    // The file the path names now, open and under the shared lock: no error, or why it is
    // not (nothing written then): the system's errno, or a RecusaDoLog.
    std::error_code Abre();
    // With Abre done: the file's size in bytes (-1 when it cannot be read), and an append
    // made in one write (false with errno set when it failed). After a write cut short, the
    // next one to the same file begins with CR LF, so no entry goes on a cut one's line.
    long long Tamanho() const;
    bool Acrescenta(std::string_view pBytes);
    // With Abre done: under the exclusive lock, moves the file aside to the name pDestino
    // gives for its size then, when the path still names it and pDestino gives one (nothing
    // when another writer moved it first). Whatever the outcome, the next Abre opens the file
    // the path names then. True when this call moved it.
    bool MoveDeLado(const std::function<std::optional<std::string>(long long)>& pDestino);

private:
    void Solta();
    const std::string& mCaminho;
    ArquivoDoLog& mArquivo;
    PontaAberta& mPonta;
    bool mTravada = false;
};

// Closes the descriptors kept open of every path, so that the next write opens the file each
// path names then (SIGHUP's reopen). One in use at that moment is left to its writer, whose
// next write checks the path anyway.
void FechaPontasDoLog() noexcept;

}  // namespace korvane

template <>
struct std::is_error_code_enum<korvane::RecusaDoLog> : std::true_type {};
