/*
 * Builds the path of the configurator's log from its folder and appends timestamped entries to
 * that file. GravaLog opens, writes and closes the file on each call, so no descriptor stays open
 * between entries.
 */
#include "configurator_log.h"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "system_error_text.h"
#include "time/datetime.h"

namespace korvane::configurador {

std::string CaminhoLogConfigurador(const std::string& pasta) {
    // No '/' is added after an empty folder or one already ending in '/': "/srv/k/" gives
    // "/srv/k/VeltraDMSServices.log", and "" gives the bare name, which is resolved in the working
    // directory.
    if (pasta.empty() || pasta.back() == '/') return pasta + kArquivoLogConfigurador;
    return pasta + "/" + kArquivoLogConfigurador;
}

LogConfigurador::LogConfigurador(std::string caminho, const platform::time::Clock& relogio)
    : caminho_(std::move(caminho)), relogio_(relogio) {}

void LogConfigurador::GravaLog(std::string_view texto) const {
    if (texto.empty()) return;
    std::string entrada = "\r\n" + std::string(152, '=') + "\r\n" +
                          platform::time::formatDateTime("dd/mm/yyyy hh:nn:ss", relogio_.now()) + " - ";
    entrada += texto;
    entrada += "\r\n";
    // The log holds command output: only its owner reads it.
    const int fd = open(caminho_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("Não foi possível abrir o log " + caminho_ + ": " + TextoErroSistema(errno));
    const char* dados = entrada.data();
    std::size_t faltam = entrada.size();
    // write may take fewer bytes than asked, so the loop moves past what was written. A write cut
    // short by a signal is retried, and a write of zero bytes counts as a failure so the loop
    // cannot spin forever.
    while (faltam > 0) {
        const ssize_t n = write(fd, dados, faltam);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved first because close can overwrite it.
            const int erro = errno;
            close(fd);
            throw std::runtime_error("Não foi possível gravar o log " + caminho_ + ": " + TextoErroSistema(erro));
        }
        dados += n;
        faltam -= static_cast<std::size_t>(n);
    }
    // An error from close is reported like a failed write.
    if (close(fd) != 0)
        throw std::runtime_error("Não foi possível gravar o log " + caminho_ + ": " + TextoErroSistema(errno));
}

}  // namespace korvane::configurador
