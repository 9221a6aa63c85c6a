#pragma once
// The frame of the records operations that work on the request's branch: body parsed,
// "empresaRevenda" resolved and logged before the protected block, the body run inside it
// (a failure adds "resposta": "erro"), the reply serialised.
#include <exception>
#include <string>

#include "data_module.h"
#include "operation_form.h"

namespace korvane {

template <class Corpo>
std::string OperacaoNaRevenda(TdmVeltraKorvane& dm, const std::string& pParametros, Corpo corpo) {
    Value parametros = LeParametros(pParametros);
    int empresa = 0;
    int revenda = 0;
    dm.SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), empresa, revenda);
    dm.GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    try {
        corpo(parametros, empresa, revenda, resposta);
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
