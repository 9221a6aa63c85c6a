#include "operation_form.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "httpc/url_redaction.h"
#include "json/parser.h"
#include "json/writer.h"
#include "text/encoding.h"

namespace korvane {


namespace {

// A key read as text or number holds neither an array nor an object: their JSON text would
// otherwise reach the data as a value.
const Value* ValorSimples(const Value& obj, std::string_view key) {
    const Value* v = obj.find(key);
    if (v && (v->isArray() || v->isObject()))
        throw std::invalid_argument("Valor invalido na chave \"" + std::string(key) + "\": texto ou numero esperado");
    return v;
}

// U+0000 ends a text early in the drivers and the log: no request may carry it.
void RecusaNulo(const Value& v) {
    if (v.isString() && v.asString().find('\0') != std::string::npos)
        throw std::invalid_argument("Parametros com caractere nulo");
    if (v.isArray()) {
        for (std::size_t i = 0; i < v.size(); ++i) RecusaNulo(v.at(i));
    } else if (v.isObject()) {
        for (const auto& [nome, valor] : v.members()) {
            if (nome.find('\0') != std::string::npos) throw std::invalid_argument("Parametros com caractere nulo");
            RecusaNulo(valor);
        }
    }
}

}  // namespace

Value LeParametros(const std::string& pParametros) {
    if (pParametros.find('\0') != std::string::npos) throw std::invalid_argument("Parametros com caractere nulo");
    Value parametros = platform::json::parseObject(platform::text::foldToAscii(pParametros), kMaxValoresRequisicao);
    RecusaNulo(parametros);
    return parametros;
}

bool TemChave(const Value& obj, std::string_view key) { return obj.find(key) != nullptr; }

std::string TextoDaChave(const Value& obj, std::string_view key, const std::string& padrao) {
    const Value* v = ValorSimples(obj, key);
    return v ? v->text() : padrao;
}

long long InteiroDaChave(const Value& obj, std::string_view key, long long padrao) {
    const Value* v = ValorSimples(obj, key);
    if (!v) return padrao;
    // A JSON number is whole by its value, as the partners' schema validators judge it: 10.0
    // and 1e1 are 10. A text is read by its characters alone ("10.0" is no whole number).
    if (v->kind() == Value::Kind::Float) {
        const double d = v->asFloat();
        return d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX ? static_cast<long long>(d) : padrao;
    }
    // Whole numbers of a request are 32-bit: anything beyond that range reads as the default.
    const long long n = platform::text::toIntDef(v->text(), padrao);
    return n < INT32_MIN || n > INT32_MAX ? padrao : n;
}

bool FlagDaChave(const Value& obj, std::string_view key) {
    const Value* v = ValorSimples(obj, key);
    return v && platform::text::upperAscii(v->text()) == "TRUE";
}

void AdicionaErro(Value& resposta, const std::exception& e) {
    resposta.add("resposta", "erro");
    resposta.add("exception", platform::httpc::RedactUrlsIn(e.what()));
}

std::string Serializa(const Value& resposta) { return platform::json::write(resposta); }

void ExigeNoLimite(std::size_t pTamanho, std::size_t pLimite) {
    if (pTamanho > pLimite)
        throw std::length_error("Resposta de " + std::to_string(pTamanho) + " bytes maior que " +
                                std::to_string(pLimite) + " bytes (Config/TamanhoMaximoResposta).");
}

std::string SerializaNoLimite(const Value& resposta, std::size_t pLimite) {
    // Measured first: a reply past the limit is never written, whatever it would have cost.
    ExigeNoLimite(platform::json::writtenSize(resposta), pLimite);
    return platform::json::write(resposta);
}

}  // namespace korvane
