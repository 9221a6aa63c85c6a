#include "web/reload_signal.h"

#include "log/log_file.h"
#include "log/text_log.h"
#include "settings/settings.h"

namespace korvane {

void AtendeSinalDeRecarga(const std::string& pPasta) noexcept {
    try {
        FechaPontasDoLog();
        // Read now, so that what is wrong in it is told now; the log line then goes to the
        // file the settings name.
        const Configuracao config = ConfiguracaoRelida(CaminhoConfiguracao(pPasta));
        AvisaNaSaida(kAvisoSinalDeRecarga);
        if (config.logAtivo) GravaLogArquivo(config.arquivoLog, kAvisoSinalDeRecarga, RetencaoDoLog(config));
    } catch (...) {
        // A reload that fails leaves the service as it was.
    }
}

}  // namespace korvane
