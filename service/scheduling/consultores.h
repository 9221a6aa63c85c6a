#pragma once
// The channel's consultants with their reception grids, and their free reception times
// combined per day.
#include <map>
#include <string>
#include <vector>

#include "scheduling/agenda_horarios.h"

namespace korvane::scheduling {

struct TConsultor {
    int Codigo = 0;
    std::string Nome;
    TAgendaHorarios Horarios;
    std::string Usuario;
};

class TDiaHorarios {
public:
    std::string dia;                    // "dd/mm/yyyy"
    std::vector<std::string> Horarios;  // "hh:mm", sorted, no repeats

    void IncluirHorario(const std::string& HoraStr);
};

class TListaDiasHorarios {
public:
    std::map<DateTime, TDiaHorarios> Lista;  // by date, so days enumerate in calendar order

    void IncluirAtualizarDia(DateTime DataHora);
    // Latest time of the moment's day at or before its "hh:mm"; "--:--" when none.
    std::string BuscarHorarioRecepcao(DateTime DataHora) const;
    // First time of the moment's day at or after its "hh:mm"; "--:--" when none.
    std::string BuscarHorarioDevolucao(DateTime DataHora) const;
};

struct TListaConsultores {
    std::map<int, TConsultor> ListaConsultores;  // by code
    TListaDiasHorarios HorariosCombinados;
};

}  // namespace korvane::scheduling
