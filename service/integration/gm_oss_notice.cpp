/*
 * Converts the appointment notice to and from its JSON text. ToJsonString writes the four members
 * in a fixed order, and FromJsonString reads them back from an object, leaving absent members at
 * their defaults and throwing std::runtime_error on a member of the wrong kind.
 */
#include "integration/gm_oss_notice.h"

#include <stdexcept>

#include "json/parser.h"
#include "json/writer.h"

namespace korvane {

std::string TDadosAgendamentoClass::ToJsonString() const {
    platform::json::Value objeto = platform::json::Value::object();
    // The members are added in this order, and the writer keeps it; the test compares the exact
    // text {"contato":345,"empresa":1,"revenda":2,"acao":"I"}.
    objeto.add("contato", platform::json::Value::number(Contato));
    objeto.add("empresa", platform::json::Value::number(Empresa));
    objeto.add("revenda", platform::json::Value::number(Revenda));
    objeto.add("acao", Acao);
    return platform::json::write(objeto);
}

TDadosAgendamentoClass TDadosAgendamentoClass::FromJsonString(const std::string& pJson) {
    const platform::json::Value objeto = platform::json::parseObject(pJson);
    TDadosAgendamentoClass dados;
    // Writes pDestino only when the member exists; a member that is present but not a number, such
    // as "contato":"345", throws instead of being converted.
    const auto numero = [&](const char* pNome, double& pDestino) {
        if (const platform::json::Value* v = objeto.find(pNome)) {
            if (!v->isNumber()) throw std::runtime_error(std::string("\"") + pNome + "\" não é um número");
            pDestino = v->asFloat();
        }
    };
    numero("contato", dados.Contato);
    numero("empresa", dados.Empresa);
    numero("revenda", dados.Revenda);
    if (const platform::json::Value* v = objeto.find("acao")) {
        if (!v->isString()) throw std::runtime_error("\"acao\" não é um texto");
        dados.Acao = v->asString();
    }
    return dados;
}

}  // namespace korvane
