/*
 * Free intervals are keyed by their start's "hh:mm" and days by their date part. A key already
 * present makes InsereUnico throw with that key's text, so nothing is overwritten.
 */
#include "scheduling/dia_livre.h"

#include "scheduling/sweep.h"

namespace korvane::scheduling {

void TDia::IncluirHorario(const THorarioLivreServicos& NovoHorarioLivre) {
    const std::string chave = TextoHora(NovoHorarioLivre.Horario);
    InsereUnico(ListaHorarios, chave, NovoHorarioLivre, chave);
}

const THorarioLivreServicos* TDia::BuscaHorario(const std::string& hora) const {
    auto it = ListaHorarios.find(hora);
    return it == ListaHorarios.end() ? nullptr : &it->second;
}

void IncluirDiaNoMapa(MapaDias& mapa, TDia NovoDia) {
    const DateTime chave = NovoDia.Dia.datePart();
    const std::string texto = TextoDia(chave);
    InsereUnico(mapa, chave, std::move(NovoDia), texto);
}

}  // namespace korvane::scheduling
