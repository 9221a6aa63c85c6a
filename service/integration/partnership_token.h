#pragma once
// The token in the reply of the DMS API's partnership login.
#include <string>

#include "integration/relay_form.h"

namespace korvane {

// Raises "Erro em BuscarTokenVeltraDMS - " + motivo.
[[noreturn]] void FalhaLoginVeltraDMS(const std::string& motivo);

struct TokenDoLogin {
    std::string token;
    bool semCaminho = false;  // JSON without Token.access_token: the caller logs it
};

// A 2xx reply is the token: the text of Token.access_token when the body is a JSON object
// holding it, else the whole body. A status outside 2xx, or a token holding CR or LF (it
// goes into a header line), raises through FalhaLoginVeltraDMS.
TokenDoLogin LeTokenDoLogin(const RespostaRelay& r);

}  // namespace korvane
