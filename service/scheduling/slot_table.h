#pragma once
// The data module's in-memory slot table: one row per grid point of a consultant, in sweep
// order, with the columns id, datahora and livre. Its rows live only during one search.
#include <cstddef>
#include <vector>

#include "scheduling/agenda_horarios.h"

namespace korvane::scheduling {

class TabelaHorariosLivres {
public:
    struct Linha {
        int id = 0;  // 1, 2, 3, ... in the order of appending
        DateTime datahora;
        bool livre = false;
    };

    // Opens the table with no rows (an open table is emptied).
    void Abre();
    // Appends a row; its id is the number of rows before it plus 1. Throws std::logic_error
    // when the table is closed.
    void Anexa(DateTime datahora, bool livre);
    // Drops every row and closes the table.
    void Fecha();

    bool Aberta() const { return aberta_; }
    std::size_t Linhas() const { return linhas_.size(); }
    // Throws std::logic_error when the table is closed, std::out_of_range past the end.
    const Linha& Registro(std::size_t i) const;
    // The rows as a grid of points, in id order, for the engine's fit of a duration.
    std::vector<TAgendaHorario> ComoGrade() const;

private:
    void ExigeAberta() const;
    bool aberta_ = false;
    std::vector<Linha> linhas_;
};

}  // namespace korvane::scheduling
