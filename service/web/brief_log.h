#pragma once
// Brief log entries: a request refused before any action (no or bad token, too many failed
// "/auth" attempts) and the information pages leave one short line instead of the entries
// of a request that runs an action, at most kEntradasPorMinuto per client address in a
// minute, the rest counted and told as one line when the address's minute is over. So a
// flood without a token writes a few lines a minute and never pushes the last hours of real
// work out of the kept files. The count per address is the second piece of state the
// requests share (after the failed "/auth" attempts), behind its own lock.
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/response.h"
#include "settings/settings.h"
#include "time/datetime.h"

namespace korvane {

// Reasons of a brief entry.
inline constexpr std::string_view kMotivoSemToken = "sem token";
inline constexpr std::string_view kMotivoTokenInvalido = "token inválido";
inline constexpr std::string_view kMotivoTentativasDemais = "tentativas demais";
inline constexpr std::string_view kMotivoInformacao = "página de informação";

// The reason of a refused token: none came, or the one that came is no good.
inline std::string_view MotivoDoToken(std::string_view pToken) {
    return pToken.empty() ? kMotivoSemToken : kMotivoTokenInvalido;
}

class LimiteDeEntradasBreves {
public:
    static constexpr int kEntradasPorMinuto = 10;
    // Addresses counted at once; beyond it new addresses share one count.
    static constexpr std::size_t kEnderecosMaximos = 10000;
    // Path and address are cut to this many bytes in an entry.
    static constexpr std::size_t kTextoMaximo = 200;

    // The lines to write now for one brief entry: the omitted counts of minutes that are
    // over (this address's, and every minute or so those of the others), then the entry
    // "Requisição <path> de [address]: reason" unless the address wrote its share this
    // minute. Path and address come from the request: control characters are escaped.
    std::vector<std::string> Registra(std::string_view pEndereco, std::string_view pCaminho,
                                      std::string_view pMotivo, platform::time::DateTime pAgora);
    // The omitted counts not yet told, whether or not their minute is over (at stop).
    std::vector<std::string> Encerra();
    // Addresses counted now.
    std::size_t Tamanho();

private:
    struct Janela {
        platform::time::DateTime inicio;
        int escritas = 0;
        long long omitidas = 0;
    };
    static void ContaOmitidas(std::vector<std::string>& pLinhas, const std::string& pEndereco, const Janela& pJanela);
    void Varre(std::vector<std::string>& pLinhas, platform::time::DateTime pAgora);

    std::mutex mutex_;
    std::map<std::string, Janela> janelas_;
    platform::time::DateTime ultimaVarredura_;
};

// The service's one count.
LimiteDeEntradasBreves& EntradasBrevesDoServico();

// A brief entry in the log of the settings pConfig (nothing when the log is off), within
// the service's limit per address. pEndereco is the client's address as the request layer
// or EnderecoDoCliente gives it, pCaminho the request's path, pMotivo one of the reasons
// above. Never throws. Any layer that refuses a request before it runs can call it.
void GravaEntradaBreve(const Configuracao& pConfig, std::string_view pEndereco, std::string_view pCaminho,
                       std::string_view pMotivo) noexcept;
// At stop: the omitted counts not yet told, into the log of pConfig.
void EncerraEntradasBreves(const Configuracao& pConfig) noexcept;

// For the HTTP host's ServerOptions::onRefused: each request the host refuses by itself (bad
// framing, too long, too slow) as a brief entry, no path, reason "recusada pelo servidor HTTP
// (<status>)", in the log of the settings in pPastaConfig.
std::function<void(const std::string&, int)> RegistroDeRecusasDoHost(std::string pPastaConfig);
// For ServerOptions::onReplyCut: each reply the host broke off for its reader, as a brief
// entry with the request's path, reason "resposta interrompida: o cliente não recebeu nada em
// <pSegundos> s" (its client took none of it for pSegundos) or "resposta interrompida: sem
// espaço para guardar o que o cliente ainda não recebeu" (its rest had no room to wait in).
std::function<void(const std::string&, const std::string&, platform::http::ReplyCut)>
RegistroDeRespostasInterrompidas(std::string pPastaConfig, long long pSegundos);

}  // namespace korvane
