#pragma once
// The frame of the records operations that work on the request's branch: body parsed,
// "empresaRevenda" resolved and logged before the protected block, the body run inside it
// (a failure adds "resposta": "erro"), the reply serialised.
#include <exception>
#include <string>

#include "data_module.h"
#include "operation_form.h"

namespace korvane {

// "empresaRevenda" resolved and the settings' pair logged, before the protected block.
// Callers copy the members into plain names, which lambdas can capture on every compiler.
struct Escopo {
    int empresa = 0;
    int revenda = 0;
};

inline Escopo EscopoDoPedido(TdmVeltraKorvane& dm, const Value& parametros) {
    Escopo e;
    dm.SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), e.empresa, e.revenda);
    dm.GravaLogEmpresaRevenda();
    return e;
}

template <class Corpo>
std::string OperacaoNaRevenda(TdmVeltraKorvane& dm, const std::string& pParametros, Corpo corpo) {
    Value parametros = LeParametros(pParametros);
    const Escopo escopo = EscopoDoPedido(dm, parametros);
    Value resposta = Value::object();
    try {
        corpo(parametros, escopo.empresa, escopo.revenda, resposta);
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
