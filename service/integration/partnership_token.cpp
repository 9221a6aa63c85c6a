/*
 * Reads the bearer token out of the partnership login reply and raises login errors. A non-2xx
 * status fails. When the body parses as JSON holding Token.access_token, that value is the token;
 * otherwise the whole body is kept. A token containing CR or LF is refused.
 */
#include "integration/partnership_token.h"

#include <optional>
#include <stdexcept>

#include "json/parser.h"

namespace korvane {

void FalhaLoginVeltraDMS(const std::string& motivo) {
    throw std::runtime_error("Erro em BuscarTokenVeltraDMS - " + motivo);
}

TokenDoLogin LeTokenDoLogin(const RespostaRelay& r) {
    // A refused login is an error: its text is never sent on as a bearer token.
    if (r.status < 200 || r.status > 299) FalhaLoginVeltraDMS("HTTP " + std::to_string(r.status) + " " + r.reason);
    TokenDoLogin t{r.Texto()};
    std::optional<platform::json::Value> reply;
    try {
        reply = platform::json::parse(t.token);
    } catch (const platform::json::ParseError&) {
    }
    if (reply) {
        const platform::json::Value* token = reply->isObject() ? reply->find("Token") : nullptr;
        const platform::json::Value* acesso = token && token->isObject() ? token->find("access_token") : nullptr;
        if (acesso) t.token = acesso->text();
        else t.semCaminho = true;
    }
    if (t.token.find_first_of("\r\n") != std::string::npos) FalhaLoginVeltraDMS("token com quebra de linha");
    return t;
}

}  // namespace korvane
