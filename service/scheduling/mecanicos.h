#pragma once
// The channel's mechanics with their grids and free intervals per day.
#include <map>
#include <string>

#include "scheduling/agenda_horarios.h"
#include "scheduling/dia_livre.h"

namespace korvane::scheduling {

class TMecanico {
public:
    int Codigo = 0;
    std::string Nome;
    TAgendaHorarios HorariosAgenda;
    MapaDias ListaDias;
    std::string Usuario;

    void IncluirDia(TDia NovoDia) { IncluirDiaNoMapa(ListaDias, std::move(NovoDia)); }
};

struct TListaMecanicos {
    std::map<int, TMecanico> ListaMecanicos;  // by code: a stable order for answers
};

}  // namespace korvane::scheduling
