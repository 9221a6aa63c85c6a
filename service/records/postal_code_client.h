#pragma once
// The public postal-code service: GET <base>/ws/<postal code>/json/ answers the address of a
// postal code, or a member "erro" when the code does not exist. Its base address and
// time-out come from the settings file ([Config] UrlCep, TempoLimiteCep in ms).
#include <chrono>
#include <optional>
#include <string>

#include "httpc/client.h"

namespace korvane {

struct ConfiguracaoCep {
    std::string urlBase;  // empty: the look-up cannot be made
    std::chrono::milliseconds tempoLimite{10000};
};

// Reads the two keys; a time-out of zero or less keeps the default.
ConfiguracaoCep LeConfiguracaoCep(const std::string& pArquivoConfig);

struct EnderecoCep {
    std::string logradouro;
    std::string bairro;
    std::string localidade;
    std::string uf;
    std::string ibge;
};

// The address of an eight-digit postal code, or nothing when the service says it does not
// exist. Throws when there is no base address, no reply, an HTTP failure status or a reply
// that is not a JSON object. pOpcoes carries the TLS settings; the time-out is the one of
// the postal-code settings.
std::optional<EnderecoCep> ConsultaCepServico(const ConfiguracaoCep& pConfig, platform::httpc::Options pOpcoes,
                                              const std::string& pCep);

}  // namespace korvane
