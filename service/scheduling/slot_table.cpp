/*
 * Keeps the rows of one slot search in append order. Abre empties and opens the table, and Anexa
 * numbers each new row. Every read or append passes through ExigeAberta, so using a closed table
 * throws std::logic_error.
 */
#include "scheduling/slot_table.h"

#include <stdexcept>

namespace korvane::scheduling {

void TabelaHorariosLivres::ExigeAberta() const {
    if (!aberta_) throw std::logic_error("cdsHorariosLivres: tabela fechada");
}

void TabelaHorariosLivres::Abre() {
    linhas_.clear();
    aberta_ = true;
}

void TabelaHorariosLivres::Anexa(DateTime datahora, bool livre) {
    ExigeAberta();
    // Ids start at 1 and follow the row count, so they restart at 1 after Abre or Fecha has
    // cleared the rows.
    linhas_.push_back({static_cast<int>(linhas_.size()) + 1, datahora, livre});
}

void TabelaHorariosLivres::Fecha() {
    linhas_.clear();
    linhas_.shrink_to_fit();
    aberta_ = false;
}

const TabelaHorariosLivres::Linha& TabelaHorariosLivres::Registro(std::size_t i) const {
    ExigeAberta();
    return linhas_.at(i);
}

std::vector<TAgendaHorario> TabelaHorariosLivres::ComoGrade() const {
    ExigeAberta();
    std::vector<TAgendaHorario> grade;
    grade.reserve(linhas_.size());
    for (const Linha& l : linhas_) grade.push_back({l.datahora, l.livre});
    return grade;
}

}  // namespace korvane::scheduling
