#include "operation_form.h"

#include <cstdint>

#include "json/parser.h"
#include "json/writer.h"
#include "text/encoding.h"

namespace korvane {

Value LeParametros(const std::string& pParametros) {
    return platform::json::parseObject(platform::text::foldToAscii(pParametros));
}

bool TemChave(const Value& obj, std::string_view key) { return obj.find(key) != nullptr; }

std::string TextoDaChave(const Value& obj, std::string_view key, const std::string& padrao) {
    const Value* v = obj.find(key);
    return v ? v->text() : padrao;
}

long long InteiroDaChave(const Value& obj, std::string_view key, long long padrao) {
    const Value* v = obj.find(key);
    if (!v) return padrao;
    // Whole numbers of a request are 32-bit: anything beyond that range reads as the default.
    const long long n = platform::text::toIntDef(v->text(), padrao);
    return n < INT32_MIN || n > INT32_MAX ? padrao : n;
}

bool FlagDaChave(const Value& obj, std::string_view key) {
    const Value* v = obj.find(key);
    return v && platform::text::upperAscii(v->text()) == "TRUE";
}

void AdicionaErro(Value& resposta, const std::exception& e) {
    resposta.add("resposta", "erro");
    resposta.add("exception", e.what());
}

std::string Serializa(const Value& resposta) { return platform::json::write(resposta); }

}  // namespace korvane
