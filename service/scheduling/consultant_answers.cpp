/*
 * Builds the JSON replies of the channel-consultant searches. The per-day pivot finds each
 * consultant's day through the day lookup and moves that day's times into one entry per calendar
 * day.
 */
#include "scheduling/consultant_answers.h"

#include "scheduling/sweep.h"

namespace korvane::scheduling {

using platform::json::Value;

void AnexaErroResposta(Value& resposta, const std::string& mensagem) {
    Value r = Value::object();
    r.add("resposta", "erro");
    resposta.push(std::move(r));
    Value ex = Value::object();
    ex.add("exception", mensagem);
    resposta.push(std::move(ex));
}

Value RespostaPrimeiroHorario(Value consultor, Value horarios) {
    Value resposta = Value::array();
    // A null consultant means none was found, so the given times are dropped.
    if (consultor.isNull()) {
        Value nada = Value::object();
        nada.add("resposta", "Nenhum horario encontrado!");
        resposta.push(std::move(nada));
        return resposta;
    }
    Value h = Value::object();
    h.add("horarios", std::move(horarios));
    resposta.push(std::move(consultor));
    resposta.push(std::move(h));
    return resposta;
}

const Value* DiaDaResposta(const Value& resposta, const std::string& chave) {
    for (std::size_t k = 0; k < resposta.size(); ++k) {
        const Value& item = resposta.at(k);
        // Elements that are not objects, such as the strings of an error answer, are skipped.
        if (!item.isObject()) continue;
        const Value* dia = item.find("dia");
        if (dia && dia->text() == chave) return &item;
    }
    return nullptr;
}

void AnexaDiasPorConsultor(Value& resposta, platform::time::DateTime primeiro, platform::time::DateTime ultimo,
                           std::vector<RespostaConsultor> consultores) {
    // An entry is added for every day even when no consultant has it, leaving its consultores list
    // empty; a primeiro after ultimo adds nothing.
    for (platform::time::DateTime d = primeiro; d <= ultimo; d = d.addDays(1)) {
        const std::string chave = TextoDia(d);
        Value lista = Value::array();
        for (RespostaConsultor& c : consultores) {
            // The cast is what lets the times be moved out of the consultant's answer; each day is
            // looked up once per consultant.
            Value* dia = const_cast<Value*>(DiaDaResposta(c.Resposta, chave));
            if (!dia) continue;
            Value item = Value::object();
            item.add("consultorId", std::to_string(c.Codigo));
            if (c.Usuario) item.add("usuarioId", *c.Usuario);
            Value* horarios = dia->find("horarios");
            item.add("horarios", horarios ? std::move(*horarios) : Value::array());
            lista.push(std::move(item));
        }
        Value obj = Value::object();
        obj.add("dia", chave);
        obj.add("consultores", std::move(lista));
        resposta.push(std::move(obj));
    }
}

}  // namespace korvane::scheduling
