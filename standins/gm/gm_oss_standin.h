#pragma once
// Answers of the GM OSS stand-in: the SOAP operations EnviaAgendamento and EnviaConversaoOS
// of namespace urn:VeltraOssGMIntf-IVeltraOssGM at /soap/IVeltraOssGM, and the WSDL at
// /wsdl/IVeltraOssGM. A notice with a positive contact, company and branch and the action
// I, A or C is accepted; any other is answered with the failure marker BODFailureMessage.
// Calls of another operation, namespace or SOAP action get a SOAP fault.
#include <functional>
#include <string>

#include "httpc/testing/loopback_server.h"

namespace standin::gm {

void Atende(const platform::httpc::testing::Received& pPedido, platform::httpc::testing::Reply& pResposta);

// Atende that also hands every notice it received (operation and parameter text) to
// pRegistra, for the program's own output.
platform::httpc::testing::Handler AtendeRegistrando(
    std::function<void(const std::string& pOperacao, const std::string& pParametros, const std::string& pResposta)>
        pRegistra);

}  // namespace standin::gm
