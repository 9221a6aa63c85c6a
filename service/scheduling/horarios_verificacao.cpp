// Checks of a requested slot before a booking: the service interval must be one the search
// offers on the booking day, and a consultant must be free at reception and delivery.
#include "date_routines.h"
#include "scheduling/horarios_livres.h"
#include "scheduling/sweep.h"

namespace korvane::scheduling {

// Records, as the reception consultant, a consultant with a free grid entry exactly at mR, and as
// the delivery consultant one free exactly at mE. Only entries on mR's day are looked at, so an mE
// on another day never matches. When several consultants match, the last one visited wins. Nothing
// is reset here, so callers set both codes to -1 beforehand.
void THorariosLivres::TestaConsultores(DateTime mR, DateTime mE) {
    for (const auto& [codigo, consultor] : consultores_.ListaConsultores) {
        for (const TAgendaHorario& h : consultor.Horarios.ListaHorarios) {
            if (!h.Livre || !MesmoDia(h.DataHora, mR)) continue;
            if (h.DataHora == mR) ConsultorRecepcao = codigo;
            if (h.DataHora == mE) ConsultorEntrega = codigo;
        }
    }
}

// Finds a mechanic whose free interval on the search's first day starts at HoraInicio and ends, as
// text, at HoraFim; the last such mechanic wins, and -1 means none. Then it resolves the
// consultants for the reception and delivery times.
void THorariosLivres::VerificarHorariosSolicitadosPorMecanicos() {
    BuscarHorariosPorMecanicos();
    const DateTime dia = DataInicialBusca.datePart();
    int encontrado = -1;
    for (const auto& [codigo, mecanico] : mecanicos_.ListaMecanicos) {
        auto d = mecanico.ListaDias.find(dia);
        if (d == mecanico.ListaDias.end()) continue;
        const THorarioLivreServicos* h = d->second.BuscaHorario(HoraInicio);
        if (h && TextoHora(h->HorarioFinal) == HoraFim) encontrado = codigo;
    }
    // Reset first, so a time no consultant has free leaves -1 rather than the last answer's code.
    ConsultorRecepcao = -1;
    ConsultorEntrega = -1;
    // The day's midnight plus the reception hour's time of day, so both moments fall on the search
    // day.
    const DateTime mR = dia.addMs(ConverteHoraTexto(HoraRecepcao).ms());
    const DateTime mE = dia.addMs(ConverteHoraTexto(HoraEntrega).ms());
    // MecanicoId stays 0 while the consultants are searched and tested, and takes the mechanic
    // found (or -1) only at the end.
    MecanicoId = 0;
    BuscarHorariosConsultorToyota();
    TestaConsultores(mR, mE);
    MecanicoId = encontrado;
}

// Same check over the boxes: only general boxes count. The mechanic answered is the matching box's
// Mecanico1 in boxes_. A matching box missing from boxes_ still sets BoxExpressa but leaves the
// mechanic as it was. The last matching box wins.
void THorariosLivres::VerificarHorariosSolicitadosToyota() {
    BuscarHorariosServicosToyota();
    const DateTime dia = DataInicialBusca.datePart();
    int encontrado = -1;
    for (const auto& [codigo, caixa] : pesquisaBoxesToyota_.ListaBoxes) {
        if (caixa.Tipo != kBoxGeral) continue;
        const TDia* d = caixa.BuscaDia(dia);
        const THorarioLivreServicos* h = d ? d->BuscaHorario(HoraInicio) : nullptr;
        if (!h || TextoHora(h->HorarioFinal) != HoraFim) continue;
        BoxExpressa.assign(1, 'N');  // assigning the literal trips a false -Wrestrict in g++ 12
        auto box = boxes_.ListaBoxes.find(codigo);
        if (box != boxes_.ListaBoxes.end()) encontrado = box->second.Mecanico1;
    }
    ConsultorRecepcao = -1;
    ConsultorEntrega = -1;
    const DateTime mR = dia.addMs(ConverteHoraTexto(HoraRecepcao).ms());
    const DateTime mE = dia.addMs(ConverteHoraTexto(HoraEntrega).ms());
    MecanicoId = 0;
    TestaConsultores(mR, mE);
    MecanicoId = encontrado;
}

}  // namespace korvane::scheduling
