/*
 * Builds the SOAP proxy for IVeltraOssGM and a one-call sender of appointment notices.
 * GetIVeltraOssGM fills in a default address, makes a TSoapCliente when none is lent, and sets it
 * up for a WSDL lookup or a direct endpoint. It then wraps the client in ProxyOssGM, whose two
 * operations both go through Chama into TSoapCliente::Chama with a single "Parametros" argument.
 * EnviaNotificacaoOssGM builds a TDadosAgendamentoClass, sends its JSON through a client on its
 * own stack and judges the reply with NotificacaoAceita.
 */
#include "integration/gm_oss_service.h"

#include "integration/gm_oss_notice.h"

namespace korvane {

namespace {

class ProxyOssGM final : public IVeltraOssGM {
public:
    ProxyOssGM(TSoapCliente& pCliente, std::unique_ptr<TSoapCliente> pProprio)
        : cliente_(pCliente), proprio_(std::move(pProprio)) {}

    std::string EnviaAgendamento(const std::string& Parametros) override {
        return Chama("EnviaAgendamento", Parametros);
    }
    std::string EnviaConversaoOS(const std::string& Parametros) override {
        return Chama("EnviaConversaoOS", Parametros);
    }

private:
    std::string Chama(const std::string& pOperacao, const std::string& pParametros) {
        return cliente_.Chama(kNamespaceOssGM, AcaoSoapOssGM(pOperacao), pOperacao, {{"Parametros", pParametros}});
    }

    TSoapCliente& cliente_;
    // When the proxy made the client, cliente_ refers to *proprio_, so holding the owner here
    // keeps that reference valid for the proxy's whole life.
    std::unique_ptr<TSoapCliente> proprio_;  // the client made here, when none was given
};

}  // namespace

std::string AcaoSoapOssGM(const std::string& pOperacao) { return std::string(kNamespaceOssGM) + "#" + pOperacao; }

std::unique_ptr<IVeltraOssGM> GetIVeltraOssGM(bool pUsaWSDL, const std::string& pEndereco, TSoapCliente* pCliente) {
    std::string endereco = pEndereco;
    // An empty address picks the WSDL or the SOAP default by form; a non-empty one is used
    // unchanged, query string included.
    if (endereco.empty()) endereco = pUsaWSDL ? kWsdlPadraoOssGM : kEnderecoPadraoOssGM;
    std::unique_ptr<TSoapCliente> proprio;
    if (!pCliente) {
        proprio = std::make_unique<TSoapCliente>();
        pCliente = proprio.get();
    }
    if (pUsaWSDL) {
        pCliente->URL.clear();
        pCliente->WSDLLocation = endereco;
        pCliente->Service = "IVeltraOssGMservice";
        pCliente->Port = "IVeltraOssGMPort";
    } else {
        pCliente->URL = endereco;
    }
    return std::make_unique<ProxyOssGM>(*pCliente, std::move(proprio));
}

// Any reply that lacks kFalhaOssGM counts as accepted, an empty reply included.
bool NotificacaoAceita(const std::string& pResposta) { return pResposta.find(kFalhaOssGM) == std::string::npos; }

bool EnviaNotificacaoOssGM(const platform::httpc::Options& pOpcoes, const std::string& pEndereco, int pEmpresa,
                           int pRevenda, long long pContato, const std::string& pAcao) {
    if (pEndereco.empty()) return false;
    TSoapCliente cliente(pOpcoes);
    TDadosAgendamentoClass notificacao;
    notificacao.Empresa = pEmpresa;
    notificacao.Revenda = pRevenda;
    notificacao.Contato = static_cast<double>(pContato);
    notificacao.Acao = pAcao;
    // The temporary proxy borrows cliente, which lives until this function returns, so the
    // reference stays valid through the call.
    return NotificacaoAceita(GetIVeltraOssGM(false, pEndereco, &cliente)->EnviaAgendamento(notificacao.ToJsonString()));
}

}  // namespace korvane
