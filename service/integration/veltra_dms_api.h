#pragma once
// The DMS REST API client of the "/v2" relay: a client-credentials token, then the endpoint
// called with it. Tokens are kept per API and user until shortly before they expire.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "httpc/client.h"
#include "json_mapping.h"

namespace korvane {

// The API's token reply.
struct TRetornoAutenticacaoVeltraDMS {
    std::u16string access_token;
    std::int32_t expires_in = 0;
    std::string token_type;
    JSON_FIELDS(access_token, expires_in, token_type)
};

// The API answered with a status outside 2xx; the "/v2" action passes status and body on.
class ErroProtocoloHttp : public std::runtime_error {
public:
    ErroProtocoloHttp(const std::string& mensagem, int status, std::string corpo)
        : std::runtime_error(mensagem), iPvStatus(status), sPvCorpo(std::move(corpo)) {}
    int Status() const { return iPvStatus; }
    const std::string& Corpo() const { return sPvCorpo; }

private:
    int iPvStatus;
    std::string sPvCorpo;
};

// A reply body as UTF-8 text: by its declared charset; without one, UTF-8 when it is valid
// UTF-8, else Windows-1252.
std::string TextoDaResposta(const platform::httpc::Response& pResposta);
std::string TextoPorCharset(const std::string& pCorpo, const std::string& pCharset);

// The authenticated call: the reply body of the endpoint ("" for DELETE and for any verb
// other than GET, POST, PUT and DELETE, which sends nothing).
std::string ChamaApiVeltraDMS(const platform::httpc::Options& pOpcoes, const std::string& pUrlBase,
                              const std::string& pEndPoint, const std::string& pMetodo, const std::string& pCorpo,
                              const std::string& pLogin, const std::string& pSenha, int pCodUsuario);

// The token request: token_type + " " + access_token. Throws ErroProtocoloHttp when the API
// refuses it and std::runtime_error when the reply holds no usable token.
std::string ObtemTokenVeltraDMS(platform::httpc::Client& pCliente, const std::string& pUrlBase,
                                const std::string& pLogin, const std::string& pSenha);

// One JSON request with the call's header list after Content-Type and Accept.
std::string ExecutaRequisicaoRest(platform::httpc::Client& pCliente, const std::string& pUrl,
                                  const std::string& pMetodo, const std::string& pCorpo,
                                  const std::string& pTipoConteudo, const platform::httpc::Headers& pCabecalhos);

// Forgets every kept token (a changed password or a test that starts afresh).
void EsqueceTokensVeltraDMS();

}  // namespace korvane
