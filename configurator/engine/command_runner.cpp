/*
 * Runs one command at a time through a command file in the configurator's folder and builds the
 * failure text the caller reads afterwards. ExecutaComandoBat notes the log's size before the run,
 * so that on a non-zero exit FimDaSaida reads back only the bytes this command appended.
 * TextoDoComando gives the line that is logged and quoted in failure texts. ultimaFalha_ is
 * cleared at the start of each call, so it describes only the most recent command.
 */
#include "command_runner.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "process/command_file.h"
#include "system_error_text.h"
#include "text/encoding.h"

namespace korvane::configurador {

namespace {

// What a failure message shows of a command's output: its end, where the error usually is.
constexpr std::size_t kFimDaSaida = 1000;

// Returns 0 when the size cannot be read, for example while the log does not exist yet, so reading
// then starts at the file's first byte.
std::uintmax_t TamanhoArquivo(const std::string& caminho) {
    std::error_code erro;
    const std::uintmax_t tamanho = std::filesystem::file_size(caminho, erro);
    return erro ? 0 : tamanho;
}

// The last lines the command appended to the log from byte inicio on, trimmed.
std::string FimDaSaida(const std::string& log, std::uintmax_t inicio) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(inicio));
    std::string saida{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Example: with 1512 bytes appended, the first 512 are dropped, then everything before the
    // first newline of the rest, so the text starts at a whole line. substr keeps that newline,
    // giving "...\nfim" after trimming. Without a newline the cut text is kept as it is.
    if (saida.size() > kFimDaSaida) {
        saida.erase(0, saida.size() - kFimDaSaida);
        const std::size_t linha = saida.find('\n');
        saida = "..." + (linha == std::string::npos ? saida : saida.substr(linha));
    }
    return platform::text::trim(saida);
}

}  // namespace

std::string TextoDoComando(const std::vector<std::string>& comando) {
    std::string texto;
    for (const auto& argumento : comando) {
        if (!texto.empty()) texto += ' ';
        // Example: {"/bin/sh", "-c", "exit 3"} becomes /bin/sh -c "exit 3".
        texto += argumento.empty() || argumento.find(' ') != std::string::npos ? "\"" + argumento + "\"" : argumento;
    }
    return texto;
}

ExecutorComandos::ExecutorComandos(std::string pastaConfigurador, const LogConfigurador& log)
    : pasta_(std::move(pastaConfigurador)), log_(log) {
    // An empty folder stays empty, so the command file is then named relative to the working
    // directory.
    if (!pasta_.empty() && pasta_.back() != '/') pasta_ += '/';
}

bool ExecutorComandos::ExecutaComandoBat(const std::vector<std::string>& comando, bool gravaLog) {
    const std::string texto = TextoDoComando(comando);
    // Logged before the run, so the output appended by the redirection follows its own line.
    if (gravaLog) log_.GravaLog(texto + " >>" + log_.caminho());
    ultimaFalha_.clear();
    // Taken before the run so only this command's output is read back on failure.
    const std::uintmax_t inicioSaida = TamanhoArquivo(log_.caminho());
    const std::string arquivo = pasta_ + kArquivoComando;
    // A file left by a run that was killed is removed (a link is removed, never followed);
    // the new file is then created exclusively.
    unlink(arquivo.c_str());
    try {
        const platform::process::CommandFile bat(arquivo, comando);
        // The log is given as the output target only for a logged command.
        ultimoCodigo_ = bat.run({pasta_, gravaLog ? log_.caminho() : std::string()});
    } catch (const platform::process::CommandFileError& e) {
        // The reason is already set here, so the start-failure branch below leaves it as it is.
        ultimoCodigo_ = -1;
        ultimaFalha_ = std::string("Comando não executado: ") + e.what();
        log_.GravaLog(ultimaFalha_);
    }
    if (ultimoCodigo_ == 0) return true;

    // Only the program is named when the arguments may hold a secret.
    const std::string quem = gravaLog ? texto : comando.empty() ? std::string() : comando.front();
    if (ultimoCodigo_ == -1 && ultimaFalha_.empty()) {
        // access and errno give the reason the program could not start, for example a missing
        // path.
        ultimaFalha_ = quem + " não pôde ser executado: " +
                       (!comando.empty() && access(comando.front().c_str(), X_OK) != 0 ? TextoErroSistema(errno)
                                                                                          : "falha ao iniciar");
    } else if (ultimoCodigo_ != -1) {
        ultimaFalha_ = quem + " terminou com código " + std::to_string(ultimoCodigo_) + ".";
        if (gravaLog) {
            // Only a logged command's output is in the log to read back.
            const std::string saida = FimDaSaida(log_.caminho(), inicioSaida);
            if (!saida.empty()) ultimaFalha_ += "\r\n" + saida;
        }
    }
    // The closing note always carries the code, and the command text only when it may be logged.
    log_.GravaLog("Comando terminou com código " + std::to_string(ultimoCodigo_) +
                  (gravaLog ? ": " + texto : std::string(".")));
    return false;
}

}  // namespace korvane::configurador
