/*
 * Works out the address of the HTTP client behind optional trusted proxies. Addresses are brought
 * to one text form, so that IPv4-mapped IPv6 and IPv4 compare equal. The trusted-proxy list is
 * parsed with the same canonical form. A request from a trusted peer is resolved through its
 * X-Forwarded-For headers. ClienteDaRequisicao also logs a notice when such a peer names no
 * client.
 */
#include "settings/client_address.h"

#include <arpa/inet.h>

#include <algorithm>

#include "settings/notices.h"
#include "text/encoding.h"

namespace korvane {

namespace {

bool Separador(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t'; }

// The entries of a list separated by Separador, empty ones dropped.
std::vector<std::string> Entradas(std::string_view texto) {
    std::vector<std::string> entradas;
    std::size_t i = 0;
    while (i < texto.size()) {
        while (i < texto.size() && Separador(texto[i])) ++i;
        std::size_t fim = i;
        while (fim < texto.size() && !Separador(texto[fim])) ++fim;
        if (fim > i) entradas.push_back(EnderecoCanonico(texto.substr(i, fim - i)));
        i = fim;
    }
    return entradas;
}

bool Confiavel(const std::string& endereco, const std::vector<std::string>& proxies) {
    return std::find(proxies.begin(), proxies.end(), endereco) != proxies.end();
}

// semCliente: the peer is a trusted proxy that named no client.
std::string Endereco(const platform::http::Request& rq, const std::vector<std::string>& proxies, bool& semCliente) {
    const std::string par = EnderecoCanonico(rq.clientAddress);
    // A peer that is not a trusted proxy is the client itself, and any X-Forwarded-For it sends is
    // ignored.
    if (!Confiavel(par, proxies)) return rq.clientAddress;
    std::vector<std::string> cadeia;
    // Header names are matched in any case. Entries of repeated headers are joined in header
    // order.
    for (const auto& [nome, valor] : rq.headers) {
        if (!platform::text::equalsNoCase(nome, "X-Forwarded-For")) continue;
        for (auto& entrada : Entradas(valor)) cadeia.push_back(std::move(entrada));
    }
    semCliente = cadeia.empty();
    if (cadeia.empty()) return rq.clientAddress;
    // The client is the rightmost entry that is not a trusted proxy, since only trusted hops
    // appended entries to its right. If every entry is trusted, the leftmost one is taken.
    for (auto it = cadeia.rbegin(); it != cadeia.rend(); ++it)
        if (!Confiavel(*it, proxies)) return *it;
    return cadeia.front();
}

}  // namespace

std::string EnderecoCanonico(std::string_view endereco) {
    while (!endereco.empty() && (endereco.front() == ' ' || endereco.front() == '\t')) endereco.remove_prefix(1);
    while (!endereco.empty() && (endereco.back() == ' ' || endereco.back() == '\t')) endereco.remove_suffix(1);
    const std::string texto(endereco);
    char saida[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    // The IPv4 text is rebuilt with inet_ntop, so every IPv4 address comes out in the same dotted
    // form.
    if (inet_pton(AF_INET, texto.c_str(), &v4) == 1 && inet_ntop(AF_INET, &v4, saida, sizeof saida)) return saida;
    in6_addr v6{};
    // Text that is no address is returned trimmed but otherwise unchanged.
    if (inet_pton(AF_INET6, texto.c_str(), &v6) != 1) return texto;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        // The last 4 bytes of a v4-mapped address are the IPv4 address, which is returned in
        // dotted form.
        std::copy(v6.s6_addr + 12, v6.s6_addr + 16, reinterpret_cast<unsigned char*>(&v4));
        return inet_ntop(AF_INET, &v4, saida, sizeof saida) ? saida : texto;
    }
    return inet_ntop(AF_INET6, &v6, saida, sizeof saida) ? saida : texto;
}

std::vector<std::string> LeProxiesConfiaveis(std::string_view texto) { return Entradas(texto); }

std::string EnderecoDoCliente(const platform::http::Request& rq, const std::vector<std::string>& proxies) {
    bool semCliente = false;
    return Endereco(rq, proxies, semCliente);
}

std::string ClienteDaRequisicao(const platform::http::Request& rq, const Configuracao& pConfig) {
    bool semCliente = false;
    std::string endereco = Endereco(rq, pConfig.proxiesConfiaveis, semCliente);
    // The notice is given only when a trusted proxy sent no X-Forwarded-For entries; the peer's
    // own address is then returned.
    if (semCliente)
        AvisaProxySemCliente(EnderecoCanonico(rq.clientAddress),
                             {pConfig.logAtivo, pConfig.arquivoLog, RetencaoDoLog(pConfig)});
    return endereco;
}

}  // namespace korvane
