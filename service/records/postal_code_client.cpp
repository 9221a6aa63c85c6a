/*
 * Reads the postal-code service's base address and time-out from the settings file, then queries
 * that service over HTTP for one postal code. LeConfiguracaoCep trims the base and strips its
 * trailing slashes so that ConsultaCepServico can append "/ws/<code>/json/" with exactly one slash
 * between them. ConsultaCepServico takes the caller's HTTP options but bounds them by the
 * configured time-out. It turns any failure status into an exception, decodes the body to UTF-8
 * and parses it as one JSON object. A member "erro" becomes an empty result; otherwise five
 * address members are copied, with missing ones left empty.
 */
#include "records/postal_code_client.h"

#include <stdexcept>

#include "json/parser.h"
#include "json/value.h"
#include "settings/settings.h"
#include "text/encoding.h"

namespace korvane {

ConfiguracaoCep LeConfiguracaoCep(const std::string& pArquivoConfig) {
    const Configuracao config = ConfiguracaoAtual(pArquivoConfig);
    ConfiguracaoCep c;
    c.urlBase = platform::text::trim(config.urlCep);
    while (!c.urlBase.empty() && c.urlBase.back() == '/') c.urlBase.pop_back();
    c.tempoLimite = std::chrono::milliseconds(config.tempoLimiteCep);
    return c;
}

std::optional<EnderecoCep> ConsultaCepServico(const ConfiguracaoCep& pConfig, platform::httpc::Options pOpcoes,
                                              const std::string& pCep) {
    if (pConfig.urlBase.empty()) throw std::runtime_error("Serviço de CEP não configurado (UrlCep)");
    // The configured time-out bounds the whole request. The connect time-out is only lowered,
    // never raised: a 3000 ms connect limit under a 10000 ms total stays at 3000.
    pOpcoes.totalTimeout = pConfig.tempoLimite;
    if (pOpcoes.connectTimeout > pConfig.tempoLimite) pOpcoes.connectTimeout = pConfig.tempoLimite;
    pOpcoes.followRedirects = true;
    pOpcoes.share.reset();
    platform::httpc::Client cliente(pOpcoes);
    const platform::httpc::Response r = cliente.get(pConfig.urlBase + "/ws/" + pCep + "/json/", {{"Accept", "*/*"}});
    // Redirects are followed, so only 4xx and 5xx replies end up here; their status and reason go
    // into the message.
    if (r.status >= 400)
        throw std::runtime_error("Serviço de CEP respondeu " + std::to_string(r.status) + " " + r.reason);
    // Replies in a single-byte charset are read as Windows-1252, anything else as UTF-8.
    const std::string cs = r.charset();
    // A body that declares no charset and is not valid UTF-8 is taken as single-byte, so accented
    // names from such a server still decode.
    const bool umByte = cs == "iso-8859-1" || cs == "windows-1252" || cs == "latin1" ||
                        (cs.empty() && !platform::text::isValidUtf8(r.body));
    const platform::json::Value v =
        platform::json::parseObject(umByte ? platform::text::cp1252ToUtf8(r.body) : r.body);
    // The member's presence alone marks an unknown code, whatever its value.
    if (v.find("erro")) return std::nullopt;
    auto texto = [&v](const char* chave) {
        const platform::json::Value* m = v.find(chave);
        // A missing member and a JSON null both give an empty text rather than an exception.
        return m && !m->isNull() ? m->text() : std::string();
    };
    return EnderecoCep{texto("logradouro"), texto("bairro"), texto("localidade"), texto("uf"), texto("ibge")};
}

}  // namespace korvane
