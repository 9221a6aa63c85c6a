// The handlers outside the template: information replies, token issue, administrator SQL
// and the relay.
#include "auth_attempts.h"
#include "client_address.h"
#include "integration/veltra_dms_api.h"
#include "settings.h"
#include "text/encoding.h"
#include "time/clock.h"
#include "version.h"
#include "web_module.h"

namespace korvane {

namespace {

std::string Oculto(const std::string& valor) { return valor.empty() ? valor : "***"; }

// The reply of the request as the data module writes it: a long one leaves as it is written.
class SaidaHttp final : public SaidaDeResposta {
public:
    explicit SaidaHttp(Response& rs) : rs_(rs) {}
    void Escreve(std::string_view pTexto) override { rs_.write(pTexto); }
    bool Descarta() override { return rs_.rewind(); }

private:
    Response& rs_;
};

}  // namespace

void TWM::WMDefaultHandlerAction(const Request&, Response& rs) {
    TdmVeltraKorvane dm;
    dm.InicializaBanco(sPvPastaConfig);
    std::string agora = platform::time::toRegionalText(platform::time::currentClock().now());
    rs.content = std::string("{  { \"title\" : \" Veltra DMS Database Services \" },  { \"config\" : \" ") +
                 dm.ArquivoConfig() + " \" },  { \"sistema\" : \" " + dm.ConfigStr() +
                 "\" },  { \"versaoVeltraKorvane\" : \" " + VersaoSistema + " \" },  { \"dataHoraAtual \" : \" " +
                 agora + " \" }  }";
    dm.EncerraConexoes();
}

void TWM::WMgetversaoAction(const Request&, Response& rs) {
    TdmVeltraKorvane dm;
    dm.InicializaBanco(sPvPastaConfig);
    std::string agora = platform::time::toRegionalText(platform::time::currentClock().now());
    std::string texto = std::string("{   \"titulo\" : \"Veltra DMS Database Services tuvi\",  \"config\" : \"") +
                        platform::text::replaceAll(dm.ArquivoConfig(), "\\", "/") + "\",  \"sistema\" : \"" +
                        dm.ConfigStr() + "\",  \"versaoVeltraKorvane\" : \"" + VersaoSistema +
                        "\",  \"dataHoraAtual \" : \"" + agora + "\" }";
    rs.content = platform::text::replaceAll(texto, "\\", "/");
    dm.EncerraConexoes();
}

void TWM::WMauthpostAction(const Request& rq, Response& rs) {
    TdmVeltraKorvane dm;
    dm.InicializaBanco(sPvPastaConfig);
    dm.GravaLogVeltraKorvane("Iniciando requisição <auth>");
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
        const std::string endereco = EnderecoDoCliente(
            rq, ConfiguracaoAtual(CaminhoConfiguracao(sPvPastaConfig)).proxiesConfiaveis);
        std::string token;
        if (tentativas.Bloqueado(endereco, agora)) {
            dm.GravaLogVeltraKorvane("Autenticacao recusada: tentativas demais de [" + endereco + "]");
        } else {
            if (!credenciais.empty() && !secret.empty()) token = dm.ValidaUsuarioSenhaSecret(credenciais, secret);
            if (!token.empty())
                tentativas.RegistraSucesso(endereco);
            else if (tentativas.RegistraFalha(endereco, agora))
                dm.GravaLogVeltraKorvane("Autenticacao bloqueada: tentativas demais de [" + endereco + "]");
        }
        rs.content = token.empty() ? MontaStatus(203, "Erro ao autenticar credenciais!")
                                   : "{ \"token\" : \"" + token + "\" }";
    } catch (const std::exception& e) {
        rs.content = MontaStatus(298, std::string("Exception em <auth> - [") + e.what() + "]");
    }
    dm.GravaLogVeltraKorvane("Finalizando requisição <auth>");
    dm.EncerraConexoes();
}

void TWM::AcaoAdministrador(const ItemDeAcao& item, const Request& rq, Response& rs) {
    TdmVeltraKorvane dm;
    dm.InicializaBanco(sPvPastaConfig);
    try {
        if (!dm.TokenAdminValido(rq.header("Token"))) {
            rs.content = MontaStatus(204, "Acesso nao permitido.");
        } else if (std::string_view(item.nome) == "getSQLCommand") {
            SaidaHttp saida(rs);
            dm.RetornaSQLSelect(rq.body, saida);
        } else {
            rs.content = dm.RetornaSQLUpdate(rq.body);
        }
    } catch (const std::exception& e) {
        if (!rs.rewind()) throw;  // part of the rows has left: the host breaks the reply off
        rs.content = MontaStatus(298, std::string("Exception em <") + item.nome + "> - [" + e.what() + "]");
    }
    dm.EncerraConexoes();
}

void TWM::WMVeltraDMSV2Action(const Request& rq, Response& rs) {
    std::string endpoint = rq.queryValue("function");
    std::string verbo = rq.queryValue("method");
    try {
        if (!mDmRelay) throw std::runtime_error("Modulo de dados do relay ausente");
        if (mDmRelay->TokenValido(Token)) {
            rs.content = mDmRelay->Executa(endpoint, verbo, rq.body);
        } else {
            RespondeErro500(rs, MontaErroV2("Erro ao autenticar credenciais!"));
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
