#pragma once
// The data module's own free reception times of the channel consultants, over the slot
// table: one consultant per day, every consultant pivoted per day, and the earliest free
// time among them. The grid and its free/busy verdicts come from the engine's sweep; the
// data module's members of the same names call these with the database reader.
#include <string>

#include "json/value.h"
#include "scheduling/agenda_source.h"

namespace korvane::scheduling {

// [{"dia","diasemana","horarios":[...]}], or ["Erro! " + message] when the consultant or
// a profile is missing. Database and time-encoding errors raise.
platform::json::Value CalculaHorariosLivresConsultor(FonteAgenda& fonte, const EscopoAgenda& escopo, int dias,
                                                     int consultor, int mecanico, DateTime data,
                                                     const std::string& tempo);

// [{"dia","consultores":[{"consultorId","usuarioId","horarios"}]}] for every calendar day
// from the first working day on; a failure appends {"resposta":"erro"},{"exception":...}.
platform::json::Value HorariosLivresPorDiaConsultores(FonteAgenda& fonte, const EscopoAgenda& escopo, int dias,
                                                      DateTime data, const std::string& tempo);

// [{"consultorId","usuarioId"},{"horarios":[...]}], or [{"resposta":"Nenhum horario
// encontrado!"}]; a failure gives {"resposta":"erro"},{"exception":...}.
platform::json::Value PrimeiroHorarioLivreEntreConsultores(FonteAgenda& fonte, const EscopoAgenda& escopo, int dias,
                                                           DateTime data, const std::string& tempo);

}  // namespace korvane::scheduling
