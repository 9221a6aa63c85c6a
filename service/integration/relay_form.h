#pragma once
// The common form of the relays to the DMS REST API: one request on the module's client,
// the reply wrapped under the relay's key.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_module.h"
#include "httpc/client.h"

namespace korvane {

struct ChamadaRelay {
    const char* verbo;                // "GET", "POST" or "PUT"
    std::string caminho;              // joined to the base URL as it is
    const std::string* corpo = nullptr;  // null: no body
    platform::httpc::Headers extras;  // after Content-Type
    bool credenciais = false;         // the body is a login: no redirect to another origin
};

// Sends the call on the module's client; the reply with its status and bytes.
struct RespostaRelay {
    int status = 0;
    std::string reason;
    std::string corpo;    // as received
    std::string charset;  // declared in Content-Type, lower-cased ("" none)

    // The body in the system's code page, one character per byte: pasted into a reply, its
    // bytes leave the service as they came, whatever letters they hold.
    std::string TextoNoCodigo() const;
    // The body as text by its declared charset (see TextoDaResposta).
    std::string Texto() const;
};
RespostaRelay EnviaRelay(TdmVeltraKorvane& dm, const ChamadaRelay& c);

// 200: "{ \"<chave>\" : <reply> }" (all-zero fractions of numbers dropped when asked);
// other status: the reply alone, or "{ \"Erro\" : <reply> }". The reply in the code page,
// as it came when it is exactly one JSON value; any other text as a JSON string of it (null
// when blank), which written out must fit in limite bytes (else std::length_error).
std::string EmbrulhaRelay(const RespostaRelay& r, std::string_view chave, bool erroEmbrulhado, bool semFracaoZero,
                          std::size_t limite);

// Number tokens outside strings lose an all-zero fraction: 10.00 -> 10, 1.05 stays.
std::string RemoveFracaoZero(std::string_view json);

// A request value put into a URL path: percent-encoded except unreserved characters, "/"
// and the characters of mantidos.
std::string CodificaCaminho(std::string_view valor, std::string_view mantidos = {});

// The body with each named member removed and appended again as a JSON string.
std::string ReescreveCorpo(const std::string& pParametros, const std::vector<std::pair<const char*, int>>& membros);

// The text of the body's top-level member "EmpresaCnpj" ("" when missing).
std::string EmpresaCnpjDoCorpo(const std::string& pParametros);

// Text in single quotes with single quotes doubled, as the DMS login bodies take it.
std::string EntreAspasSimples(std::string_view texto);

}  // namespace korvane
