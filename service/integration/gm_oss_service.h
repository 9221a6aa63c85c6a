#pragma once
// IVeltraOssGM: the SOAP interface of the GM OSS integration service, and the accessor that
// binds it to an address. A booking for a GM dealership sends its notice with:
//
//   TSoapCliente cliente(dm.OpcoesHttp());             // settings' time-outs and TLS checks
//   auto oss = GetIVeltraOssGM(false, endereco, &cliente);
//   bool aceito = NotificacaoAceita(oss->EnviaAgendamento(notice.ToJsonString()));
//
// or in one call with EnviaNotificacaoOssGM. Transport failures and SOAP faults are thrown.
#include <memory>
#include <string>

#include "httpc/client.h"
#include "integration/soap_client.h"

namespace korvane {

inline constexpr const char* kNamespaceOssGM = "urn:VeltraOssGMIntf-IVeltraOssGM";
// The text a reply holds when the service refused the notice.
inline constexpr const char* kFalhaOssGM = "BODFailureMessage";
// Endpoint when no address is given (the service always passes the DMS's address).
inline constexpr const char* kEnderecoPadraoOssGM = "http://localhost:8080/soap/IVeltraOssGM";
inline constexpr const char* kWsdlPadraoOssGM = "http://localhost:8080/wsdl/IVeltraOssGM";

// "urn:VeltraOssGMIntf-IVeltraOssGM#" + the operation's name.
std::string AcaoSoapOssGM(const std::string& pOperacao);

class IVeltraOssGM {
public:
    virtual ~IVeltraOssGM() = default;
    // The appointment notice (its JSON text); the service's answer.
    virtual std::string EnviaAgendamento(const std::string& Parametros) = 0;
    // The conversion of an appointment into a service order.
    virtual std::string EnviaConversaoOS(const std::string& Parametros) = 0;
};

// Binds the interface to pEndereco (an empty one takes the default of the WSDL or SOAP
// form): with pUsaWSDL the endpoint is read from the WSDL there (service
// "IVeltraOssGMservice", port "IVeltraOssGMPort"), otherwise pEndereco is the endpoint as it
// is. With pCliente the calls go through it (borrowed; it must outlive the interface);
// without, the interface owns a new client with default options.
std::unique_ptr<IVeltraOssGM> GetIVeltraOssGM(bool pUsaWSDL, const std::string& pEndereco,
                                              TSoapCliente* pCliente = nullptr);

// True when the answer does not hold the failure marker.
bool NotificacaoAceita(const std::string& pResposta);

// Sends the notice (company, branch, contact, action) to the endpoint pEndereco with the
// given HTTP options; false without sending when the address is empty, else whether the
// service accepted it. Transport failures and SOAP faults are thrown.
bool EnviaNotificacaoOssGM(const platform::httpc::Options& pOpcoes, const std::string& pEndereco, int pEmpresa,
                           int pRevenda, long long pContato, const std::string& pAcao);

}  // namespace korvane
