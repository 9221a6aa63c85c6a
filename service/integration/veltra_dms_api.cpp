/*
 * Obtains client-credentials tokens from the DMS API, caches them process-wide and sends
 * authenticated JSON requests with them. ChamaApiVeltraDMS looks up the token kept for the base
 * URL, login and password in the TokensGuardados singleton, and asks PedeToken for a new one on a
 * miss. It then calls ExecutaRequisicaoRest; a 401 on a kept token evicts it and retries once with
 * a fresh token. Reply bodies become UTF-8 through TextoPorCharset. Any status outside 2xx becomes
 * an ErroProtocoloHttp carrying the status and the decoded body.
 */
#include "integration/veltra_dms_api.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "text/encoding.h"

namespace korvane {

namespace {

using Relogio = std::chrono::steady_clock;

struct TokenObtido {
    std::string texto;  // token_type + " " + access_token
    // Taken from expires_in. Zero or a negative value means Guarda does not keep the token.
    std::int32_t validadeSegundos = 0;
};

// Tokens per API, login and password, so a relay does not log in before every call.
class TokensGuardados {
public:
    // An expired entry is erased only when its key is looked up again, or when it is forgotten
    // explicitly.
    bool Busca(const std::string& chave, std::string& token) {
        std::lock_guard trava(mutex_);
        auto it = tokens_.find(chave);
        if (it == tokens_.end()) return false;
        if (Relogio::now() >= it->second.validade) {
            tokens_.erase(it);
            return false;
        }
        token = it->second.texto;
        return true;
    }
    void Guarda(const std::string& chave, const TokenObtido& t) {
        if (t.validadeSegundos <= 0) return;  // no stated lifetime: not kept
        // Renewed a little before the API would refuse it.
        const auto margem = std::min<std::int32_t>(60, t.validadeSegundos / 10);
        std::lock_guard trava(mutex_);
        // Overwrites any entry for the key, so when two threads both miss, the token stored last
        // is the one kept.
        tokens_[chave] = {t.texto, Relogio::now() + std::chrono::seconds(t.validadeSegundos - margem)};
    }
    void Esquece(const std::string& chave) {
        std::lock_guard trava(mutex_);
        tokens_.erase(chave);
    }
    void EsqueceTodos() {
        std::lock_guard trava(mutex_);
        tokens_.clear();
    }

private:
    struct Guardado {
        std::string texto;
        Relogio::time_point validade;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Guardado> tokens_;
};

TokensGuardados& Tokens() {
    // A function-local static, built on first use and shared by every call in the process.
    static TokensGuardados tokens;
    return tokens;
}

// The explicit length 3 puts the NUL byte in the set; a plain "\r\n\0" literal would end at the
// NUL. CR, LF or NUL in a token would break the Authorization header line.
bool TemQuebraDeLinha(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

[[noreturn]] void RecusaToken(const std::string& motivo) {
    throw std::runtime_error("Erro em BuscarTokenVeltraDMS - " + motivo);
}

ErroProtocoloHttp ErroDoStatus(const platform::httpc::Response& r, const std::string& prefixo) {
    return ErroProtocoloHttp(prefixo + "HTTP " + std::to_string(r.status) + " " + r.reason, r.status,
                             TextoDaResposta(r));
}

TokenObtido PedeToken(platform::httpc::Client& cliente, const std::string& base, const std::string& login,
                      const std::string& senha) {
    platform::httpc::Request rq;
    rq.method = "POST";
    rq.url = base + "/token";
    rq.form = {{"username", login, "", ""},
               {"password", senha, "application/json; charset=utf-8", "8bit"},
               {"grant_type", "client_credentials", "", ""}};
    rq.credentials = true;
    platform::httpc::Response r = cliente.send(rq);
    // A refusal becomes ErroProtocoloHttp with the reply body, before any JSON is parsed.
    if (r.status < 200 || r.status > 299) throw ErroDoStatus(r, "Erro em BuscarTokenVeltraDMS - ");
    TRetornoAutenticacaoVeltraDMS retorno;
    jsonobject::FromJson(retorno, std::string_view(TextoDaResposta(r)));
    // access_token is mapped as UTF-16 and converted here; token_type is used as received.
    const std::string acesso = platform::text::utf16ToUtf8(retorno.access_token);
    // An error page or an empty reply is never sent on as a bearer token.
    if (acesso.empty()) RecusaToken("resposta sem access_token");
    if (TemQuebraDeLinha(acesso) || TemQuebraDeLinha(retorno.token_type)) RecusaToken("token com quebra de linha");
    // Example: token_type "bearer" and access_token "abc" give "bearer abc", with expires_in as
    // the lifetime.
    return {retorno.token_type + " " + acesso, retorno.expires_in};
}

}  // namespace

std::string TextoDaResposta(const platform::httpc::Response& pResposta) {
    return TextoPorCharset(pResposta.body, pResposta.charset());
}

std::string TextoPorCharset(const std::string& pCorpo, const std::string& pCharset) {
    // The comparison is exact, so any other spelling of the charset falls through to the checks
    // below.
    if (pCharset == "utf-8" || pCharset == "utf8") return pCorpo;
    if (pCharset.empty() && platform::text::isValidUtf8(pCorpo)) return pCorpo;
    // Reached for any other declared charset, and for an undeclared body that is not valid UTF-8.
    return platform::text::cp1252ToUtf8(pCorpo);
}

std::string ObtemTokenVeltraDMS(platform::httpc::Client& pCliente, const std::string& pUrlBase,
                                const std::string& pLogin, const std::string& pSenha) {
    return PedeToken(pCliente, pUrlBase, pLogin, pSenha).texto;
}

std::string ExecutaRequisicaoRest(platform::httpc::Client& pCliente, const std::string& pUrl,
                                  const std::string& pMetodo, const std::string& pCorpo,
                                  const std::string& pTipoConteudo, const platform::httpc::Headers& pCabecalhos) {
    // The verb is compared with its exact case; any other text sends nothing.
    if (pMetodo != "GET" && pMetodo != "POST" && pMetodo != "PUT" && pMetodo != "DELETE") return {};
    platform::httpc::Request rq;
    rq.method = pMetodo;
    rq.url = pUrl;
    // Content-Type and Accept always come first. Caller headers with an empty name or value are
    // dropped rather than sent blank.
    rq.headers = {{"Content-Type", pTipoConteudo}, {"Accept", "application/json"}};
    for (const auto& [nome, valor] : pCabecalhos)
        if (!nome.empty() && !valor.empty()) rq.headers.emplace_back(nome, valor);
    if (pMetodo == "POST" || pMetodo == "PUT") {
        // The request points at the caller's string, so pCorpo must outlive send. GET and DELETE
        // send no body even when pCorpo holds text.
        rq.borrowedBody = &pCorpo;  // a relayed body may be long: sent from where it is
        rq.sendBody = true;
    }
    platform::httpc::Response r = pCliente.send(rq);
    if (r.status < 200 || r.status > 299) throw ErroDoStatus(r, "");
    // For DELETE the reply body is discarded even on success.
    return pMetodo == "DELETE" ? std::string() : TextoDaResposta(r);
}

std::string ChamaApiVeltraDMS(const platform::httpc::Options& pOpcoes, const std::string& pUrlBase,
                              const std::string& pEndPoint, const std::string& pMetodo, const std::string& pCorpo,
                              const std::string& pLogin, const std::string& pSenha, int pCodUsuario) {
    // Token and call share one client, so the call goes out on the token's connection.
    platform::httpc::Client cliente(pOpcoes);
    // Newlines separate the parts, so "ab"+"c" and "a"+"bc" give different keys. Because the
    // password is part of the key, a changed password gets its own token.
    const std::string chave = pUrlBase + '\n' + pLogin + '\n' + pSenha;
    std::string token;
    const bool guardado = Tokens().Busca(chave, token);
    if (!guardado) {
        TokenObtido novo = PedeToken(cliente, pUrlBase, pLogin, pSenha);
        Tokens().Guarda(chave, novo);
        token = novo.texto;
    }
    const std::string url = pUrlBase + "/" + pEndPoint;
    auto chama = [&](const std::string& t) {
        return ExecutaRequisicaoRest(cliente, url, pMetodo, pCorpo, "application/json",
                                     {{"Authorization", t}, {"CodUser", std::to_string(pCodUsuario)}});
    };
    try {
        return chama(token);
    } catch (const ErroProtocoloHttp& e) {
        // A kept token the API no longer takes is renewed once.
        if (!guardado || e.Status() != 401) throw;
        Tokens().Esquece(chave);
        TokenObtido novo = PedeToken(cliente, pUrlBase, pLogin, pSenha);
        Tokens().Guarda(chave, novo);
        return chama(novo.texto);
    }
}

// Clears the shared map; calls already in flight keep using the token they have read.
void EsqueceTokensVeltraDMS() { Tokens().EsqueceTodos(); }

}  // namespace korvane
