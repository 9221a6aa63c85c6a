/*
 * Holds row locks on a booking's resources and then re-reads an already computed free-slot search.
 * The aim is to learn whether the mechanic, a general box run by that mechanic, or the consultant
 * still offers the requested slot. TravaRecursos cleans the code lists and sends one locking
 * SELECT per code, in the dialect given by the bank number. The check functions only look up maps
 * held by THorariosLivres, matching the search's first day, start time and "hh:mm" end.
 */
#include "scheduling/trava_agenda.h"

#include <algorithm>
#include <string>

#include "scheduling/sweep.h"

namespace korvane::scheduling {

namespace {

void TravaLinha(platform::db::Connection& c, int banco, const std::string& tabela, const std::string& coluna,
                const std::string& escopo, int codigo) {
    // The filter is built from integers only: the caller's scope plus one code.
    const std::string onde = " WHERE " + escopo + " AND " + coluna + " = " + std::to_string(codigo);
    // Oracle puts FOR UPDATE after the WHERE clause; the other dialect puts its hints right after
    // the table name.
    if (banco == 1)
        c.query("SELECT " + coluna + " FROM " + tabela + onde + " FOR UPDATE");
    else
        c.query("SELECT " + coluna + " FROM " + tabela + " WITH (UPDLOCK, ROWLOCK)" + onde);
}

std::vector<int> Ordenados(std::vector<int> codigos) {
    // The list is cleaned before locking: {8, 7, 8, -1} becomes {7, 8}. Sorting must come before
    // unique, which only removes adjacent repeats.
    std::erase_if(codigos, [](int c) { return c <= 0; });
    std::sort(codigos.begin(), codigos.end());
    codigos.erase(std::unique(codigos.begin(), codigos.end()), codigos.end());
    return codigos;
}

bool IntervaloNoDia(const MapaDias& dias, const THorariosLivres& m) {
    // The interval must start on the search's first day, exist as a start in that day's map, and
    // end at exactly HoraFim.
    auto d = dias.find(m.DataInicialBusca.datePart());
    if (d == dias.end()) return false;
    const THorarioLivreServicos* h = d->second.BuscaHorario(m.HoraInicio);
    return h && TextoHora(h->HorarioFinal) == m.HoraFim;
}

}  // namespace

void TravaRecursos(platform::db::Connection& pConexao, int pBanco, int pEmpresa, int pRevenda,
                   std::vector<int> pMecanicos, std::vector<int> pConsultores) {
    const std::string escopo = "EMPRESA = " + std::to_string(pEmpresa) + " AND REVENDA = " + std::to_string(pRevenda);
    for (int m : Ordenados(std::move(pMecanicos))) TravaLinha(pConexao, pBanco, "OFI_MECANICO", "MECANICO", escopo, m);
    for (int c : Ordenados(std::move(pConsultores))) TravaLinha(pConexao, pBanco, "FAT_VENDEDOR", "VENDEDOR", escopo, c);
}

bool MecanicoOfereceIntervalo(const THorariosLivres& pMotor, int pMecanico) {
    const auto& lista = pMotor.Mecanicos().ListaMecanicos;
    auto m = lista.find(pMecanico);
    return m != lista.end() && IntervaloNoDia(m->second.ListaDias, pMotor);
}

bool BoxDoMecanicoOfereceIntervalo(const THorariosLivres& pMotor, int pMecanico) {
    for (const auto& [codigo, caixa] : pMotor.PesquisaBoxesToyota().ListaBoxes) {
        // Only general boxes of this search that offer the interval count. Their first mechanic is
        // read from the box list under the same code.
        if (caixa.Tipo != kBoxGeral || !IntervaloNoDia(caixa.ListaDias, pMotor)) continue;
        auto box = pMotor.Boxes().ListaBoxes.find(codigo);
        if (box != pMotor.Boxes().ListaBoxes.end() && box->second.Mecanico1 == pMecanico) return true;
    }
    return false;
}

bool ConsultorLivreEm(const THorariosLivres& pMotor, int pConsultor, DateTime pMomento) {
    const auto& lista = pMotor.Consultores().ListaConsultores;
    auto c = lista.find(pConsultor);
    if (c == lista.end()) return false;
    // Exact instant equality: a moment between two grid points never matches.
    return std::any_of(c->second.Horarios.ListaHorarios.begin(), c->second.Horarios.ListaHorarios.end(),
                       [&](const TAgendaHorario& h) { return h.Livre && h.DataHora == pMomento; });
}

}  // namespace korvane::scheduling
