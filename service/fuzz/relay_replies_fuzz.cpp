// What the relays make of a DMS API reply: the wrapped reply and the partnership login's
// token. Any bytes must end in a text or a refusal, never a crash. A wrapped reply is one JSON
// value whatever the API sent: written out, it holds the reply's bytes as they came when they
// are one JSON value, else the reply's text as a JSON string (null when blank).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include "integration/partnership_token.h"
#include "integration/relay_form.h"
#include "json/parser.h"
#include "text/encoding.h"

namespace {

void Exige(bool condicao) {
    if (!condicao) std::abort();
}

bool Analisa(const std::string& texto, platform::json::Value& valor) {
    try {
        valor = platform::json::parse(texto);
        return true;
    } catch (const platform::json::ParseError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the status, the declared charset, the error wrapper and a small
    // reply limit; the rest is the body.
    const std::uint8_t escolha = data[0];
    korvane::RespostaRelay r;
    r.status = escolha & 1 ? 200 : 400 + (escolha >> 5);
    r.charset = escolha & 2 ? "utf-8" : escolha & 4 ? "windows-1252" : "";
    r.corpo.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool erroEmbrulhado = (escolha & 8) != 0;
    const std::size_t limite = escolha & 16 ? 256 : std::numeric_limits<std::size_t>::max();

    const std::string texto = r.TextoNoCodigo();
    platform::json::Value corpo;
    const bool umValor = platform::json::isOneValue(texto);
    // The check and the parser agree on what is one value.
    Exige(umValor == Analisa(texto, corpo));
    const std::string chave = r.status == 200 ? "Chave" : erroEmbrulhado ? "Erro" : "";
    std::string embrulhado;
    try {
        embrulhado = korvane::EmbrulhaRelay(r, "Chave", erroEmbrulhado, false, limite);
    } catch (const std::length_error&) {
        // Only a text carried as a string grows past the limit.
        Exige(!umValor && (escolha & 16) != 0);
        return 0;
    }
    if (umValor) {
        const std::string esperado = chave.empty() ? r.corpo : "{ \"" + chave + "\" : " + r.corpo + " }";
        Exige(platform::text::utf8ToCp1252(embrulhado) == esperado);
    } else {
        platform::json::Value resposta;
        Exige(Analisa(embrulhado, resposta));
        const platform::json::Value* levado = &resposta;
        if (!chave.empty()) {
            Exige(resposta.isObject() && resposta.size() == 1);
            levado = resposta.find(chave);
            Exige(levado != nullptr);
        }
        const bool branco = texto.find_first_not_of(" \t\r\n") == std::string::npos;
        Exige(branco ? levado->isNull() : levado->isString() && levado->asString() == texto);
    }
    korvane::EmbrulhaRelay(r, "Chave", false, true, limite);

    try {
        const korvane::TokenDoLogin t = korvane::LeTokenDoLogin(r);
        if (t.token.find_first_of("\r\n") != std::string::npos) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
