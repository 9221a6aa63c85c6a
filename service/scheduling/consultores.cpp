/*
 * Keeps each day's offered hours sorted and distinct, and picks for a time the nearest hour at or
 * before it, or at or after it.
 */
#include "scheduling/consultores.h"

#include <algorithm>

#include "scheduling/sweep.h"

namespace korvane::scheduling {

namespace {
constexpr const char* kSemHorario = "--:--";
}

void TDiaHorarios::IncluirHorario(const std::string& HoraStr) {
    auto it = std::lower_bound(Horarios.begin(), Horarios.end(), HoraStr);
    // Inserting at the lower bound keeps the order and skips a repeat.
    if (it == Horarios.end() || *it != HoraStr) Horarios.insert(it, HoraStr);
}

void TListaDiasHorarios::IncluirAtualizarDia(DateTime DataHora) {
    auto [it, novo] = Lista.try_emplace(DataHora.datePart());
    if (novo) it->second.dia = TextoDiaLongo(DataHora);
    it->second.IncluirHorario(TextoHora(DataHora));
}

std::string TListaDiasHorarios::BuscarHorarioRecepcao(DateTime DataHora) const {
    auto dia = Lista.find(DataHora.datePart());
    if (dia == Lista.end()) return kSemHorario;
    const auto& h = dia->second.Horarios;
    auto it = std::upper_bound(h.begin(), h.end(), TextoHora(DataHora));
    // With hours 08:00 and 09:00, 08:30 gives 08:00 and 07:30 gives --:--.
    return it == h.begin() ? kSemHorario : *std::prev(it);
}

std::string TListaDiasHorarios::BuscarHorarioDevolucao(DateTime DataHora) const {
    auto dia = Lista.find(DataHora.datePart());
    if (dia == Lista.end()) return kSemHorario;
    const auto& h = dia->second.Horarios;
    auto it = std::lower_bound(h.begin(), h.end(), TextoHora(DataHora));
    // An equal hour is returned as is; 08:30 gives 09:00 and 09:30 gives --:--.
    return it == h.end() ? kSemHorario : *it;
}

}  // namespace korvane::scheduling
