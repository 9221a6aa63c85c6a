#include "command_runner.h"

#include <unistd.h>

#include "process/command_file.h"

namespace korvane::configurador {

std::string TextoDoComando(const std::vector<std::string>& comando) {
    std::string texto;
    for (const auto& argumento : comando) {
        if (!texto.empty()) texto += ' ';
        texto += argumento.empty() || argumento.find(' ') != std::string::npos ? "\"" + argumento + "\"" : argumento;
    }
    return texto;
}

ExecutorComandos::ExecutorComandos(std::string pastaConfigurador, const LogConfigurador& log)
    : pasta_(std::move(pastaConfigurador)), log_(log) {
    if (!pasta_.empty() && pasta_.back() != '/') pasta_ += '/';
}

bool ExecutorComandos::ExecutaComandoBat(const std::vector<std::string>& comando, bool gravaLog) {
    const std::string texto = TextoDoComando(comando);
    if (gravaLog) log_.GravaLog(texto + " >>" + log_.caminho());
    const std::string arquivo = pasta_ + kArquivoComando;
    // A file left by a run that was killed is removed (a link is removed, never followed);
    // the new file is then created exclusively.
    unlink(arquivo.c_str());
    try {
        const platform::process::CommandFile bat(arquivo, comando);
        ultimoCodigo_ = bat.run({pasta_, gravaLog ? log_.caminho() : std::string()});
    } catch (const platform::process::CommandFileError& e) {
        ultimoCodigo_ = -1;
        log_.GravaLog(std::string("Comando não executado: ") + e.what());
    }
    if (ultimoCodigo_ != 0)
        log_.GravaLog("Comando terminou com código " + std::to_string(ultimoCodigo_) +
                      (gravaLog ? ": " + texto : std::string(".")));
    return ultimoCodigo_ == 0;
}

}  // namespace korvane::configurador
