// The handlers outside the template: information replies, token issue, administrator SQL
// and the relay.
#include "access/auth_attempts.h"
#include "web/brief_log.h"
#include "settings/client_address.h"
#include "integration/veltra_dms_api.h"
#include "log/log_excerpt.h"
#include "json/writer.h"
#include "settings/settings.h"
#include "text/encoding.h"
#include "time/clock.h"
#include "version.h"
#include "web/http_output.h"
#include "web/web_module.h"

namespace korvane {

namespace {

std::string Oculto(const std::string& valor) { return valor.empty() ? valor : "***"; }

// A JSON string of the text as the version page has always shown it, its slashes bare; the
// rest escaped by the reply writer, so a quote or a backslash in a path keeps the page JSON.
std::string TextoDaPagina(std::string_view texto) {
    // A backslash before a slash is only ever the writer's escape of that slash.
    return platform::text::replaceAll(platform::json::quote(texto), "\\/", "/");
}

}  // namespace

// The information pages run no action: one brief entry each, none of the module's.
void TWM::WMDefaultHandlerAction(const Request& rq, Response& rs) {
    TdmVeltraKorvane dm;
    dm.RetemLog();
    dm.InicializaBanco(sPvPastaConfig);
    std::string agora = platform::time::toRegionalText(platform::time::currentClock().now());
    rs.content = std::string("{  { \"title\" : \" Veltra DMS Database Services \" },  { \"config\" : \" ") +
                 dm.ArquivoConfig() + " \" },  { \"sistema\" : \" " + dm.ConfigStr() +
                 "\" },  { \"versaoVeltraKorvane\" : \" " + VersaoSistema + " \" },  { \"dataHoraAtual \" : \" " +
                 agora + " \" }  }";
    dm.EncerraConexoes();
    EntradaBreve(rq, kMotivoInformacao);
}

void TWM::WMgetversaoAction(const Request& rq, Response& rs) {
    TdmVeltraKorvane dm;
    dm.RetemLog();
    dm.InicializaBanco(sPvPastaConfig);
    std::string agora = platform::time::toRegionalText(platform::time::currentClock().now());
    rs.content = "{   \"titulo\" : \"Veltra DMS Database Services tuvi\",  \"config\" : " +
                 TextoDaPagina(dm.ArquivoConfig()) + ",  \"sistema\" : " + TextoDaPagina(dm.ConfigStr()) +
                 ",  \"versaoVeltraKorvane\" : " + TextoDaPagina(VersaoSistema) + ",  \"dataHoraAtual \" : " +
                 TextoDaPagina(agora) + " }";
    dm.EncerraConexoes();
    EntradaBreve(rq, kMotivoInformacao);
}

void TWM::WMauthpostAction(const Request& rq, Response& rs) {
    TdmVeltraKorvane dm;
    // Held until the credentials are checked: a locked-out address leaves a brief entry.
    dm.RetemLog();
    dm.InicializaBanco(sPvPastaConfig);
    dm.GravaLogVeltraKorvane("Iniciando requisição <auth>");
    bool recusada = false;
    try {
        std::string autorizacao = rq.header("Authorization");
        // Credentials, secret and header never reach the log: only whether they came.
        dm.GravaLogVeltraKorvane("Authorization [" + Oculto(autorizacao) + "]");
        std::string credenciais = autorizacao.empty() ? rq.header("Basic") : autorizacao.substr(
                                      std::min<std::size_t>(6, autorizacao.size()), 100);
        std::string secret = rq.header("Secret");
        dm.GravaLogVeltraKorvane("Validando usuario [" + Oculto(credenciais) + "] [" + Oculto(secret) + "]");
        // An address that failed too often is refused unchecked for a while, so guessing
        // costs time whatever the number of connections.
        TentativasDeAutenticacao& tentativas = TentativasDoServico();
        const platform::time::DateTime agora = platform::time::currentClock().now();
        const std::string endereco = ClienteDaRequisicao(rq, ConfiguracaoAtual(CaminhoConfiguracao(sPvPastaConfig)));
        std::string token;
        if (tentativas.Bloqueado(endereco, agora)) {
            recusada = true;
            EntradaBreve(rq, kMotivoTentativasDemais);
        } else {
            dm.LiberaLog();
            if (!credenciais.empty() && !secret.empty()) token = dm.ValidaUsuarioSenhaSecret(credenciais, secret);
            if (!token.empty())
                tentativas.RegistraSucesso(endereco);
            else if (tentativas.RegistraFalha(endereco, agora))
                dm.GravaLogVeltraKorvane("Autenticacao bloqueada: tentativas demais de [" + TrechoParaLog(endereco) + "]");
        }
        rs.content = token.empty() ? MontaStatus(203, "Erro ao autenticar credenciais!")
                                   : "{ \"token\" : \"" + token + "\" }";
    } catch (const std::exception& e) {
        rs.content = MontaStatus(298, std::string("Exception em <auth> - [") + e.what() + "]");
    }
    if (!recusada) dm.LiberaLog();
    dm.GravaLogVeltraKorvane("Finalizando requisição <auth>");
    dm.EncerraConexoes();
}

void TWM::AcaoAdministrador(const ItemDeAcao& item, const Request& rq, Response& rs) {
    TdmVeltraKorvane dm;
    dm.RetemLog();
    dm.InicializaBanco(sPvPastaConfig);
    bool recusada = false;
    try {
        const std::string token = rq.header("Token");
        if (!dm.TokenAdminValido(token)) {
            rs.content = MontaStatus(204, "Acesso nao permitido.");
            recusada = true;
            EntradaBreve(rq, MotivoDoToken(token));
        } else {
            dm.LiberaLog();
            if (std::string_view(item.nome) == "getSQLCommand") {
                SaidaHttp saida(rs);
                dm.RetornaSQLSelect(rq.body, saida);
            } else {
                rs.content = dm.RetornaSQLUpdate(rq.body);
            }
        }
    } catch (const std::exception& e) {
        if (!rs.rewind()) throw;  // part of the rows has left: the host breaks the reply off
        rs.content = MontaStatus(298, std::string("Exception em <") + item.nome + "> - [" + e.what() + "]");
    }
    if (!recusada) dm.LiberaLog();
    dm.EncerraConexoes();
}

void TWM::WMVeltraDMSV2Action(const Request& rq, Response& rs) {
    std::string endpoint = rq.queryValue("function");
    std::string verbo = rq.queryValue("method");
    try {
        if (!mDmRelay) throw std::runtime_error("Modulo de dados do relay ausente");
        if (mDmRelay->TokenValido(Token)) {
            mDmRelay->LiberaLog();
            rs.content = mDmRelay->Executa(endpoint, verbo, rq.body);
        } else {
            RespondeErro500(rs, MontaErroV2("Erro ao autenticar credenciais!"));
            EntradaBreve(rq, MotivoDoToken(Token));
        }
    } catch (const ErroProtocoloHttp& e) {
        // The API's own error status and body go back as they came; a status that does not
        // end a reply would leave the partner waiting on its connection.
        if (!platform::httpc::IsFinalStatus(e.Status())) {
            RespondeErro500(rs, MontaErroV2(e.what()));
        } else {
            rs.status = e.Status();
            rs.content = e.Corpo();
        }
    } catch (const std::exception& e) {
        RespondeErro500(rs, MontaErroV2(e.what()));
    }
}

}  // namespace korvane
