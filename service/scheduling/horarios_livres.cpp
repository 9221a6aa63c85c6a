/*
 * Core of THorariosLivres: construction over a database connection or any FonteAgenda, the
 * day-count limit, failures, service loading, the search window and business days, and the grid
 * step, duration and answer. Every lookup goes through fonte_ with the scope Escopo builds from
 * Banco, Empresa and Revenda. The searches in the other files call JanelaDaBusca or ValidaNroDias
 * before their first lookup.
 */
#include "scheduling/horarios_livres.h"

#include "date_routines.h"
#include "scheduling/agenda_reader.h"

namespace korvane::scheduling {

using platform::json::Value;

// fontePropria_ is declared before fonte_, so it is built first and fonte_ binds to an existing
// reader.
THorariosLivres::THorariosLivres(platform::db::Connection& oPfConexao)
    : fontePropria_(std::make_unique<LeitorAgendaBanco>(oPfConexao)), fonte_(*fontePropria_) {}

THorariosLivres::THorariosLivres(FonteAgenda& fonte) : fonte_(fonte) {}

THorariosLivres::~THorariosLivres() = default;

std::string THorariosLivres::ValidaNroDias(int nroDias) {
    // Accepts -366 to 366 inclusive; an empty text means valid, so 367 and -367 are the first
    // values refused.
    if (nroDias > kMaxNroDias) return "Número de dias acima do limite de " + std::to_string(kMaxNroDias) + ".";
    // A negative count names no day, but far enough back it names no date either.
    if (nroDias < -kMaxNroDias) return "Número de dias abaixo do limite de -" + std::to_string(kMaxNroDias) + ".";
    return {};
}

void THorariosLivres::Falha(const std::string& mensagem) {
    tudoCorreto_ = false;
    sPvMsg_ = mensagem;
    throw ErroHorariosLivres(mensagem);
}

void THorariosLivres::AdicionaServico(const ServicoLido& lido) {
    // All three ways of adding a service end here, so they fill servicos_ alike.
    servicos_.IncuirServico(lido.Servico, lido.NivelHabilidade, lido.TipoToyota, lido.TempoHoras);
}

void THorariosLivres::IncluirServico(int Servico) {
    auto lido = fonte_.Servico(Escopo(), Servico, false);
    if (!lido) throw ErroHorariosLivres("Serviço [" + std::to_string(Servico) + "] não encontrado!");
    AdicionaServico(*lido);
}

void THorariosLivres::IncluirServicoToyota(int Servico) {
    auto lido = fonte_.Servico(Escopo(), Servico, true);
    if (!lido) throw ErroHorariosLivres("Serviço [" + std::to_string(Servico) + "] não encontrado!");
    AdicionaServico(*lido);
}

void THorariosLivres::IncluirServicoKit(int Kit) {
    const auto lidos = fonte_.ServicosDoKit(Escopo(), Kit);
    if (lidos.empty()) throw ErroHorariosLivres("Kit [" + std::to_string(Kit) + "]  não encontrado!");
    for (const ServicoLido& s : lidos) AdicionaServico(s);
}

JanelaBusca THorariosLivres::JanelaDaBusca() {
    if (const std::string erro = ValidaNroDias(NroDias); !erro.empty()) throw ErroHorariosLivres(erro);
    return CalculaJanela(DataInicialBusca, NroDias);
}

std::vector<DateTime> THorariosLivres::DiasUteis(const JanelaBusca& janela) {
    const EscopoAgenda escopo = Escopo();
    fonte_.PreparaCalendario(escopo, janela.Inicio, janela.Fim);
    return DiasUteisDaJanela(janela, [&](DateTime d) { return fonte_.TipoDaData(escopo, d); });
}

DateTime THorariosLivres::PrimeiroDiaUtil() {
    const EscopoAgenda escopo = Escopo();
    const DateTime inicio = DataInicialBusca.datePart();
    // A negative NroDias prepares only the start day. The walk stops at start plus 367 days even
    // if every day is a holiday.
    fonte_.PreparaCalendario(escopo, inicio, inicio.addDays(std::max(NroDias, 0)));
    // A calendar of holidays without end must not keep the walk going.
    return AvancaParaDiaUtil(inicio, inicio.addDays(kMaxNroDias + 1),
                             [&](DateTime d) { return fonte_.TipoDaData(escopo, d); });
}

DateTime THorariosLivres::PassoDaGrade() const {
    // A zero step would never leave the day; 60 minutes or more is no time of day.
    if (Intervalo <= 0) throw platform::time::ConvertError("Intervalo inválido: " + std::to_string(Intervalo));
    return DateTime::encodeTime(0, Intervalo, 0);
}

DateTime THorariosLivres::DuracaoDoTempo() const {
    // "00:00" means no duration and gives a default DateTime instead of parsing the text.
    return Tempo != "00:00" ? ConverteHoraTexto(Tempo) : DateTime();
}

Value THorariosLivres::MontaRetornoGrade() {
    const auto& lista = pesquisaHorarios_.ListaHorarios;
    return MontaRetornoHorarios(lista, DuracaoDoTempo(), [this](DateTime dia) { return perfis_.DoDia(dia).Tempo; },
                                DumpDoTesteDeEncaixe(pesquisaHorarios_));
}

AoTestarFn THorariosLivres::DumpDoTesteDeEncaixe(const TAgendaHorarios& lista) const {
    // Every fit test rewrites the dump of the list it tests; nothing to do with the switch off.
    if (!Dumps().Ativo()) return {};
    // The function keeps a reference to lista, so it may only be called while that list lives.
    return [this, &lista] { Dumps().Grava("ValidaLivre", ".txt", lista); };
}

}  // namespace korvane::scheduling
