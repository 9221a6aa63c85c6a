#pragma once
// Answer pieces shared by the searches over every channel consultant.
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "time/datetime.h"

namespace korvane::scheduling {

// Appends {"resposta":"erro"} and {"exception": mensagem}.
void AnexaErroResposta(platform::json::Value& resposta, const std::string& mensagem);

// [consultor, {"horarios": horarios}] for the consultant found (consultor an object naming
// it), or [{"resposta":"Nenhum horario encontrado!"}] when consultor is null.
platform::json::Value RespostaPrimeiroHorario(platform::json::Value consultor, platform::json::Value horarios);

// The element of a per-day answer whose "dia" is chave, or null.
const platform::json::Value* DiaDaResposta(const platform::json::Value& resposta, const std::string& chave);

// One consultant's per-day answer ([{"dia","horarios",...}]); usuario, when known, is
// listed as "usuarioId".
struct RespostaConsultor {
    int Codigo = 0;
    std::optional<std::string> Usuario;
    platform::json::Value Resposta;
};

// Appends {"dia": "dd/mm/yy", "consultores": [{"consultorId", ["usuarioId",] "horarios"}]}
// for every calendar day from primeiro to ultimo, listing the consultants, in order, whose
// answer has that day (an error answer has none).
// The consultants' times are moved into the reply, not copied: a long search holds them once.
void AnexaDiasPorConsultor(platform::json::Value& resposta, platform::time::DateTime primeiro,
                           platform::time::DateTime ultimo, std::vector<RespostaConsultor> consultores);

}  // namespace korvane::scheduling
