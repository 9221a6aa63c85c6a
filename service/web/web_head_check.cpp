// The decision about a request's body taken from its header, before the host reads the body.
#include "web/web_module.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "settings/client_address.h"
#include "settings/notices.h"
#include "web/brief_log.h"

namespace korvane {

platform::http::HeadVerdict DecisaoDoCorpo(const std::string& pastaConfig, const Request& rq, Response& rs) {
    using Corpo = platform::http::HeadVerdict::Body;
    const ItemDeAcao& item = EscolheAcao(rq.method, rq.path);
    const std::string token = rq.header("Token");
    TdmVeltraKorvane dm;  // its token checks read no settings and open nothing
    platform::http::HeadVerdict decisao;
    switch (item.variante) {
        case Variante::Informacao:
        case Variante::Versao:
        case Variante::Auth:
            decisao.body = Corpo::Drop;  // none of them reads it
            return decisao;
        case Variante::Admin:
            if (dm.TokenAdminValido(token)) {
                // Parsed as JSON like any operation's body, its statement copied on the way to
                // the driver: held to the same limit.
                decisao.maxBodyBytes = kMaiorCorpoJson;
                return decisao;
            }
            break;
        case Variante::Relay:
            if (dm.TokenValido(token)) return decisao;  // passed on to the API as it came
            break;
        default:
            if (dm.TokenValido(token)) {
                if (item.comCorpo)
                    decisao.maxBodyBytes = kMaiorCorpoJson;
                else
                    decisao.body = Corpo::Drop;
                return decisao;
            }
            break;
    }
    // The token is refused before the body is looked at, so the reply is the one the action
    // would give once the body had arrived, log lines included.
    TWM(pastaConfig).Despacha(rq, rs);
    decisao.body = Corpo::Answer;
    return decisao;
}

void PreparaHost(platform::http::ServerOptions& opcoes, const std::string& pastaConfig) {
    opcoes.headCheck = [pastaConfig](const Request& rq, Response& rs) { return DecisaoDoCorpo(pastaConfig, rq, rs); };
    opcoes.onRefused = RegistroDeRecusasDoHost(pastaConfig);
    const long long segundosSemLeitura = std::chrono::duration_cast<std::chrono::seconds>(opcoes.ioTimeout).count();
    opcoes.onReplyCut = RegistroDeRespostasInterrompidas(pastaConfig, segundosSemLeitura);
    // Long replies wait for slow readers on disk, in the folder the system names for large
    // temporary files.
    const char* temporarios = std::getenv("TMPDIR");
    opcoes.spoolFolder = temporarios && *temporarios ? temporarios : "/var/tmp";
    // The host's shares per client go by the address /auth counts failures by: a trusted
    // proxy's requests by the client each names.
    const std::string arquivo = CaminhoConfiguracao(pastaConfig);
    opcoes.forwardsClients = [arquivo](const std::string& par) {
        const std::vector<std::string> proxies = ConfiguracaoAtual(arquivo).proxiesConfiaveis;
        return std::find(proxies.begin(), proxies.end(), EnderecoCanonico(par)) != proxies.end();
    };
    opcoes.clientAddress = [arquivo](const Request& rq) { return ClienteDaRequisicao(rq, ConfiguracaoAtual(arquivo)); };
    opcoes.onSpoolFolder = [arquivo](bool utilizavel, const std::string& pasta, const std::string& motivo) {
        const Configuracao config = ConfiguracaoAtual(arquivo);
        AvisaPastaDeRespostas(utilizavel, pasta, motivo, {config.logAtivo, config.arquivoLog, RetencaoDoLog(config)});
    };
    const long long segundosTravado = std::chrono::duration_cast<std::chrono::seconds>(opcoes.stuckAfter).count();
    opcoes.onDatabaseStuck = [arquivo, segundosTravado](bool travado) {
        const Configuracao config = ConfiguracaoAtual(arquivo);
        AvisaBancoSemResposta(travado, segundosTravado, {config.logAtivo, config.arquivoLog, RetencaoDoLog(config)});
    };
}

}  // namespace korvane
