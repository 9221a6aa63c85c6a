#pragma once
// The service's text log: time-stamped lines, the file moved aside once it passes a size
// (5,000,000 bytes unless the settings say otherwise), a number of moved-aside files (five)
// kept beside it. Lines are formatted outside any lock and appended to a descriptor kept
// open; instances that share the file move it aside in turn (log_file.h).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// How much of the log is kept: the size past which the file is moved aside and how many
// moved-aside files remain in its folder.
struct RetencaoLog {
    long long tamanhoMaximo = 5'000'000;
    std::size_t arquivosMantidos = 5;
};

// Entries to be written together, in the order added: each is stamped and converted when it
// is added, so the time it carries is that of the event, whenever it reaches the file.
class LoteDeLog {
public:
    // "dd-mm-yy HH:nn:ss.zzz - " + texto + CR LF, texto given in UTF-8, kept in Windows-1252.
    void Adiciona(std::string_view texto);
    bool Vazio() const { return fins_.empty(); }
    void Limpa();
    const std::string& Bytes() const { return bytes_; }
    // Where each entry ends in Bytes().
    const std::vector<std::size_t>& Fins() const { return fins_; }

private:
    std::string bytes_;
    std::vector<std::size_t> fins_;
};

// Appends "dd-mm-yy HH:nn:ss.zzz - " + text + CR LF (text given in UTF-8, written in
// Windows-1252) to the file at path, creating it when missing, when that file is the
// account's own (never through a link, never left open to others: log_file.h). Never throws;
// a line that cannot be written is lost, and the standard error says so once ("nao foi
// possivel gravar o log <path>: <reason>"), and once again when a line of that path is
// written again ("log <path> gravado novamente") or when the path is no longer used
// (LogDeixouDeSerUsado).
void GravaLogArquivo(std::string_view path, std::string_view text, const RetencaoLog& retencao = {}) noexcept;
// The entries of lote, in one write where the rotation allows it: the size is judged after
// each entry as if each were written alone, and the entries past the one that passes the
// limit go to the new file.
void GravaLogArquivo(std::string_view path, const LoteDeLog& lote, const RetencaoLog& retencao = {}) noexcept;
// Opens the file at path as a write would, writing nothing, and tells its failure or its
// recovery as a write does: so a new process tells a log it cannot write at its start, not at
// the first line that happens to be written. Never throws.
void VerificaLogArquivo(std::string_view path) noexcept;

// Told by what knows which log paths the settings name. A path no longer named whose lines
// could not be written is told so once ("log <path> nao e mais usado") and its failure
// forgotten; lines that still go to it (requests begun under the earlier settings) are lost
// without a word until LogEmUso names it again. Never throw.
void LogDeixouDeSerUsado(std::string_view path) noexcept;
void LogEmUso(std::string_view path) noexcept;

// One line "veltrakorvane: " + texto on the standard error (the journal under systemd), in one
// write, so that lines of several threads never interleave. Never throws.
void AvisaNaSaida(std::string_view texto) noexcept;
// A monitor reads the start line ("VeltraKorvane ouvindo na porta ...") as the end of the
// alarms of the process before, so none of this process's may come before it: from
// RetemAvisosNaSaida on, AvisaNaSaida keeps its lines; LiberaAvisosNaSaida runs pLinhaDeInicio
// (none when the service did not start) and then tells them in their order, before any other.
void RetemAvisosNaSaida();
void LiberaAvisosNaSaida(const std::function<void()>& pLinhaDeInicio);

// pTexto with every control character written as an escape, so that a text taken from a
// request can never start a line of its own: CR, LF and tab as \r, \n and \t, other
// characters below 32, DEL and the C1 controls as \xNN, the line and paragraph separators as
// \u2028 and \u2029. Everything else, the backslash included, stays as it is.
std::string EscapaControles(std::string_view pTexto);

// Deletes the account's own regular files matching mask (folder + file pattern with '?' and
// '*') beyond the kept ones with the greatest names. Never throws.
void LimpaLogsRotacionados(std::string_view mask, std::size_t kept = RetencaoLog{}.arquivosMantidos) noexcept;

}  // namespace korvane
