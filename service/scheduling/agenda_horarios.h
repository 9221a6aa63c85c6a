#pragma once
// The grid of one resource: candidate times ("points") in order, each free or busy.
#include <string>
#include <vector>

#include "time/datetime.h"

namespace korvane::scheduling {

using platform::time::DateTime;

struct TAgendaHorario {
    DateTime DataHora;
    bool Livre = false;
};

class TAgendaHorarios {
public:
    std::vector<TAgendaHorario> ListaHorarios;

    void IncuirHorarios(DateTime DataHora, bool Livre) { ListaHorarios.push_back({DataHora, Livre}); }
    void LimparListaHorarios() { ListaHorarios.clear(); }

    // Writes one line per point; with Debug false it does nothing. Returns false and fills
    // erro when the file cannot be written (a dump never fails a search).
    bool SalvarListaParaDebug(const std::string& Arquivo, bool Debug, std::string* erro = nullptr) const;
};

}  // namespace korvane::scheduling
