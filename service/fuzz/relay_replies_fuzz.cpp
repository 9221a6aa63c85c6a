// What the relays make of a DMS API reply: the wrapped reply and the partnership login's
// token. Any bytes must end in a text or a refusal, never a crash; a wrapped reply, once
// written out, must hold the reply's bytes as they came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "integration/partnership_token.h"
#include "integration/relay_form.h"
#include "text/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the status and the declared charset, the rest is the body.
    const std::uint8_t escolha = data[0];
    korvane::RespostaRelay r;
    r.status = escolha & 1 ? 200 : 400 + (escolha >> 4);
    r.charset = escolha & 2 ? "utf-8" : escolha & 4 ? "windows-1252" : "";
    r.corpo.assign(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string embrulhado = korvane::EmbrulhaRelay(r, "Chave", (escolha & 8) != 0, false);
    const std::string esperado = r.status != 200 ? ((escolha & 8) ? "{ \"Erro\" : " + r.corpo + " }" : r.corpo)
                                                 : "{ \"Chave\" : " + r.corpo + " }";
    if (platform::text::utf8ToCp1252(embrulhado) != esperado) std::abort();
    korvane::EmbrulhaRelay(r, "Chave", false, true);

    try {
        const korvane::TokenDoLogin t = korvane::LeTokenDoLogin(r);
        if (t.token.find_first_of("\r\n") != std::string::npos) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
