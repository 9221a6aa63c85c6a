#pragma once
// A SOAP 1.1 client in RPC style with section-5 encoding: string parameters in, one string
// result out, over the outgoing HTTP layer (its time-outs and TLS checks). A SOAP fault is
// thrown as SoapFault; a call without a usable reply as std::runtime_error.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "httpc/client.h"

namespace korvane {

class SoapFault : public std::runtime_error {
public:
    SoapFault(std::string pCodigo, const std::string& pTexto)
        : std::runtime_error(pTexto), codigo_(std::move(pCodigo)) {}
    // faultcode as sent (e.g. "SOAP-ENV:Server").
    const std::string& Codigo() const { return codigo_; }

private:
    std::string codigo_;
};

using ParametrosSoap = std::vector<std::pair<std::string, std::string>>;

class TSoapCliente {
public:
    explicit TSoapCliente(platform::httpc::Options pOpcoes = {});

    // The endpoint the calls go to, used exactly as given.
    std::string URL;
    // When set (and URL is empty), the endpoint is the address of port Port of service
    // Service in the WSDL read from here, fetched on the first call.
    std::string WSDLLocation;
    std::string Service;
    std::string Port;

    // Calls pOperacao of namespace pNamespace with the SOAPAction header pAcao; returns the
    // text of the reply's result element ("" when the reply carries none).
    std::string Chama(const std::string& pNamespace, const std::string& pAcao, const std::string& pOperacao,
                      const ParametrosSoap& pParametros);

    // The request envelope of such a call.
    static std::string Envelope(const std::string& pNamespace, const std::string& pOperacao,
                                const ParametrosSoap& pParametros);

    // The result text of a reply that came from pEndereco; throws as Chama does.
    static std::string LeResposta(const platform::httpc::Response& pResposta, const std::string& pEndereco);

private:
    std::string Endereco();

    platform::httpc::Client cliente_;
};

}  // namespace korvane
