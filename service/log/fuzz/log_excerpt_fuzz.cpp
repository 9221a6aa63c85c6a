// What a log line and a capped reply take of an outside text or request value, whatever its
// bytes: the excerpt is a prefix of the text, within the bound, never half a character of
// whole UTF-8, and its note counts exactly what was left out; the written JSON's excerpt and
// size agree with the JSON as written, and a reply held to a limit is written only within it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/parser.h"
#include "json/writer.h"
#include "log/log_excerpt.h"
#include "operation_form.h"
#include "text/encoding.h"

namespace {

void ConfereTrecho(const std::string& texto) {
    const std::string trecho = korvane::TrechoParaLog(texto);
    if (texto.size() <= korvane::kTrechoMaximoLog) {
        if (trecho != texto) std::abort();
        return;
    }
    const std::size_t nota = trecho.rfind(" \xE2\x80\xA6 (mais ");
    if (nota == std::string::npos || nota > korvane::kTrechoMaximoLog || nota + 3 < korvane::kTrechoMaximoLog) std::abort();
    if (texto.compare(0, nota, trecho, 0, nota) != 0) std::abort();
    if (trecho.substr(nota) != " \xE2\x80\xA6 (mais " + std::to_string(texto.size() - nota) + " bytes omitidos)")
        std::abort();
    if (platform::text::isValidUtf8(texto) && !platform::text::isValidUtf8(trecho)) std::abort();
}

void ConfereJson(const platform::json::Value& valor, std::size_t limite) {
    const std::string escrito = platform::json::write(valor);
    if (platform::json::writtenSize(valor) != escrito.size()) std::abort();
    const platform::json::Excerpt e = platform::json::writeExcerpt(valor, limite);
    if (e.size != escrito.size() || e.text != escrito.substr(0, limite)) std::abort();
    const std::string trecho = korvane::TrechoParaLog(valor);
    if (trecho.compare(0, std::min(escrito.size(), korvane::kTrechoMaximoLog), escrito, 0, korvane::kTrechoMaximoLog) != 0)
        std::abort();
    try {
        if (korvane::SerializaNoLimite(valor, limite) != escrito || escrito.size() > limite) std::abort();
    } catch (const std::length_error&) {
        if (escrito.size() <= limite) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte repeats the rest, so that short inputs reach past the bound; the second
    // gives the reply limit.
    const std::string_view resto(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string texto;
    for (unsigned k = 0; k <= data[0] && texto.size() < 4 * korvane::kTrechoMaximoLog; ++k) texto += resto;
    ConfereTrecho(texto);

    const std::size_t limite = std::size_t{data[1]} * 64;
    ConfereJson(platform::json::Value::string(texto), limite);
    try {
        ConfereJson(platform::json::parse(texto), limite);
    } catch (const std::exception&) {
        // Not JSON: only its text is logged.
    }
    return 0;
}
