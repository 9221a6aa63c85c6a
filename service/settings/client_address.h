#pragma once
// The address a request comes from, as "/auth" counts its failed attempts. Behind a reverse
// proxy every request has the proxy's address, so one partner's failures would lock every
// partner out: for a peer among the trusted proxies the address is read from X-Forwarded-For.
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "settings/settings.h"

namespace korvane {

// The addresses of the settings key ProxiesConfiaveis, separated by commas, semicolons or
// blanks; each in the canonical form EnderecoCanonico gives.
std::vector<std::string> LeProxiesConfiaveis(std::string_view texto);

// An IP address as inet_ntop writes it (an IPv4 address mapped into IPv6 as plain IPv4), so
// one address compares equal however it was written; any other text trimmed of blanks.
std::string EnderecoCanonico(std::string_view endereco);

// The peer's address, unless the peer is a trusted proxy: then the nearest address of
// X-Forwarded-For (read from the right, every such field in order) that is not a trusted
// proxy; the farthest one when all are; the peer's when the field is absent or empty.
std::string EnderecoDoCliente(const platform::http::Request& rq, const std::vector<std::string>& proxies);
// EnderecoDoCliente with the settings' ProxiesConfiaveis. A trusted proxy whose request names
// no client puts every partner behind it at one address again (one partner's failed passwords
// lock all out): told once per proxy address (notices.h).
std::string ClienteDaRequisicao(const platform::http::Request& rq, const Configuracao& pConfig);

}  // namespace korvane
