/*
 * Computes free reception times of channel consultants from an agenda source. For one consultant
 * it loads the weekday and Saturday profiles, reads the window's appointments and calendar, sweeps
 * the working days into a grid, copies the points into the slot table and shapes the reply from
 * it. The channel searches first check the day count, find the first working day and the branch's
 * consultant codes, and preload those consultants' data. They then run the one-consultant search
 * for each consultant and either pivot the answers by day or keep the earliest first time. The
 * data module's search members build a scope and a database reader and delegate here.
 */
#include "scheduling/consultant_slots.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "data_module.h"
#include "date_routines.h"
#include "operation_form.h"
#include "scheduling/agenda_reader.h"
#include "scheduling/consultant_answers.h"
#include "scheduling/channel_list.h"
#include "scheduling/horarios_livres.h"
#include "scheduling/reception_profile.h"
#include "scheduling/slot_table.h"
#include "scheduling/sweep.h"

namespace korvane::scheduling {

using platform::json::Value;

namespace {

// The consultant's two profiles, or the message that makes the search invalid; a
// Saturday message replaces a weekday one.
std::string CarregaPerfis(FonteAgenda& fonte, const EscopoAgenda& escopo, int consultor, PerfisSemana& perfis) {
    // No codes means no usable consultant, which ends the search before any profile is read.
    const auto codigos = fonte.HorarioConsultor(escopo, consultor);
    if (!codigos)
        return "Consultor [codigo " + std::to_string(consultor) +
               "] não encontrado ou inativo ou não recebe contato!";
    std::string mensagem;
    // Both profile lookups run even after a weekday failure, and a zero service time counts the
    // same as a missing profile.
    if (const auto semana = fonte.HorarioRecepcao(escopo, codigos->SegSex); !semana) {
        mensagem = "Horario recepcao nao encontrado!";
    } else {
        perfis.SegSex = PerfilDaRecepcao(*semana);
        if (perfis.SegSex.Tempo.ms() == 0) mensagem = "Tempo atendimento nao encontrado!";
    }
    if (const auto sabado = fonte.HorarioRecepcao(escopo, codigos->Sab); !sabado) {
        mensagem = "Horario recepcao sabado nao encontrado!";
    } else {
        perfis.Sab = PerfilDaRecepcao(*sabado);
        if (perfis.Sab.Tempo.ms() == 0) mensagem = "Tempo atendimento sabado nao encontrado!";
    }
    return mensagem;
}

void ExigeDiasValidos(int dias) {
    // ValidaNroDias gives empty text for an accepted count; any other text is raised, and the
    // channel searches turn that into an error answer.
    if (const std::string erro = THorariosLivres::ValidaNroDias(dias); !erro.empty()) throw ErroHorariosLivres(erro);
}

TipoDaDataFn Calendario(FonteAgenda& fonte, const EscopoAgenda& escopo) {
    // The source is captured by reference, so the returned function must not outlive it; the scope
    // is copied.
    return [&fonte, escopo](DateTime d) { return fonte.TipoDaData(escopo, d); };
}

// The first day from data that is neither a Sunday nor a holiday.
DateTime PrimeiroDiaUtil(FonteAgenda& fonte, const EscopoAgenda& escopo, int dias, DateTime data) {
    const DateTime inicio = data.datePart();
    // The calendar is prepared from the start day for dias days, with a negative count taken as
    // zero.
    fonte.PreparaCalendario(escopo, inicio, inicio.addDays(std::max(dias, 0)));
    // A calendar of holidays without end must not keep the walk going.
    return AvancaParaDiaUtil(inicio, inicio.addDays(THorariosLivres::kMaxNroDias + 1), Calendario(fonte, escopo));
}

// Profiles and appointments of every consultant of the search in one statement per kind.
void AnunciaConsultores(FonteAgenda& fonte, const EscopoAgenda& escopo, const std::vector<PessoaCanal>& consultores,
                        int dias, DateTime data) {
    std::vector<int> codigos;
    for (const PessoaCanal& c : consultores) codigos.push_back(c.Codigo);
    if (codigos.empty()) return;
    // The window starts from the first working day, not the requested date, matching the date the
    // per-consultant search is later given.
    const JanelaBusca janela = CalculaJanela(data, dias);
    fonte.PreparaConsultores(escopo, codigos, 0, janela.Inicio, janela.Fim);
}

// What the searches over every channel consultant start from: the first working day and
// the branch's channel consultants in row order (none when the branch has no row), whose
// profiles and appointments the source then holds.
struct BuscaCanal {
    DateTime dia;
    std::optional<std::vector<PessoaCanal>> consultores;
};

BuscaCanal PreparaBuscaCanal(FonteAgenda& fonte, const EscopoAgenda& escopo, int dias, DateTime data) {
    ExigeDiasValidos(dias);
    // The day is found before the list is read, so it is set even when the branch has no row.
    BuscaCanal busca{PrimeiroDiaUtil(fonte, escopo, dias, data), std::nullopt};
    const auto lista = fonte.VendedoresCanal(escopo);
    // Without a row consultores stays empty, which the callers turn into an empty reply.
    if (!lista) return busca;
    const std::vector<int> codigos = CodigosDaLista(*lista);
    // An empty code list skips the query and gives an empty vector, so the preparation below
    // returns at once.
    busca.consultores = codigos.empty() ? std::vector<PessoaCanal>{} : fonte.Consultores(escopo, codigos);
    AnunciaConsultores(fonte, escopo, *busca.consultores, dias, busca.dia);
    return busca;
}

// With no duration every swept day is listed with each free point, even a day without any.
Value TodosOsPontosLivres(const std::vector<DateTime>& dias, const TabelaHorariosLivres& tabela) {
    Value resposta = Value::array();
    // i carries over between days, so the rows must follow the order of dias; each day takes the
    // run of rows on its date and lists only the free ones.
    std::size_t i = 0;
    for (DateTime dia : dias) {
        Value horarios = Value::array();
        for (; i < tabela.Linhas() && MesmoDia(tabela.Registro(i).datahora, dia); ++i)
            if (tabela.Registro(i).livre) horarios.push(Value::string(TextoHora(tabela.Registro(i).datahora)));
        Value obj = Value::object();
        obj.add("dia", TextoDia(dia));
        obj.add("diasemana", NomeDiaSemana(dia));
        obj.add("horarios", std::move(horarios));
        resposta.push(std::move(obj));
    }
    return resposta;
}

}  // namespace

Value CalculaHorariosLivresConsultor(FonteAgenda& fonte, const EscopoAgenda& escopo, int dias, int consultor,
                                     int mecanico, DateTime data, const std::string& tempo) {
    ExigeDiasValidos(dias);
    const JanelaBusca janela = CalculaJanela(data, dias);
    PerfisSemana perfis;
    // A missing consultant or profile is an answer rather than an exception: a one-element array
    // holding the message.
    if (const std::string mensagem = CarregaPerfis(fonte, escopo, consultor, perfis); !mensagem.empty()) {
        Value erro = Value::array();
        erro.push(Value::string("Erro! " + mensagem));
        return erro;
    }
    // "00:00" means no duration; then every free point is listed instead of slots of a length.
    const DateTime duracao = tempo != "00:00" ? ConverteHoraTexto(tempo) : DateTime();
    auto agendamentos = fonte.AgendamentosConsultor(escopo, consultor, mecanico, janela.Inicio, janela.Fim);
    // Appointments and the calendar are read for the same window the sweep covers.
    fonte.PreparaCalendario(escopo, janela.Inicio, janela.Fim);
    const std::vector<DateTime> diasUteis = DiasUteisDaJanela(janela, Calendario(fonte, escopo));

    TAgendaHorarios grade;
    // The sweep takes ownership of the appointments and sets each grid point's free flag using the
    // profiles.
    VarreAgenda(diasUteis, perfis, std::move(agendamentos), grade);
    TabelaHorariosLivres cdsHorariosLivres;
    // The table is opened before rows are appended and closed only after the reply has been built
    // from it.
    cdsHorariosLivres.Abre();
    for (const TAgendaHorario& p : grade.ListaHorarios) cdsHorariosLivres.Anexa(p.DataHora, p.Livre);

    Value resposta = tempo == "00:00"
                         ? TodosOsPontosLivres(diasUteis, cdsHorariosLivres)
                         // Each day counts the points the duration needs in its own point
                         // length, so a Saturday of shorter points never offers too short a slot.
                         : MontaRetornoHorarios(cdsHorariosLivres.ComoGrade(), duracao,
                                                [&perfis](DateTime dia) { return perfis.DoDia(dia).Tempo; });
    cdsHorariosLivres.Fecha();
    return resposta;
}

Value HorariosLivresPorDiaConsultores(FonteAgenda& fonte, const EscopoAgenda& escopo, int dias, DateTime data,
                                      const std::string& tempo) {
    Value resposta = Value::array();
    // Any exception, an invalid day count included, becomes the error pair appended to the reply.
    try {
        const BuscaCanal busca = PreparaBuscaCanal(fonte, escopo, dias, data);
        // A branch without a channel row gives an empty array, not an error.
        if (!busca.consultores) return resposta;
        const std::vector<PessoaCanal>& consultores = *busca.consultores;
        const DateTime primeiro = busca.dia;
        // The pivot spans dias+1 calendar days from the first working day; 7 days from a Monday
        // run to the next Monday, Sunday included.
        const DateTime ultimo = primeiro.addDays(dias);
        std::vector<RespostaConsultor> resultados;
        resultados.reserve(consultores.size());
        for (const PessoaCanal& c : consultores)
            resultados.push_back({c.Codigo, c.Usuario,
                                  CalculaHorariosLivresConsultor(fonte, escopo, dias, c.Codigo, 0, primeiro, tempo)});
        AnexaDiasPorConsultor(resposta, primeiro, ultimo, std::move(resultados));
    } catch (const std::exception& e) {
        AnexaErroResposta(resposta, e.what());
    }
    return resposta;
}

Value PrimeiroHorarioLivreEntreConsultores(FonteAgenda& fonte, const EscopoAgenda& escopo, int dias, DateTime data,
                                           const std::string& tempo) {
    Value resposta = Value::array();
    try {
        const BuscaCanal busca = PreparaBuscaCanal(fonte, escopo, dias, data);
        if (!busca.consultores) return resposta;
        const std::string chave = TextoDia(busca.dia);
        // "99:99" sorts after the earlier times, so the first consultant with a free time beats
        // it; times are compared as text.
        std::string melhor = "99:99";
        const PessoaCanal* escolhido = nullptr;
        Value horariosEscolhido;
        for (const PessoaCanal& c : *busca.consultores) {
            Value r = CalculaHorariosLivresConsultor(fonte, escopo, dias, c.Codigo, 0, busca.dia, tempo);
            const Value* doDia = DiaDaResposta(r, chave);
            const Value* horarios = doDia ? doDia->find("horarios") : nullptr;
            // Only the first time on the first working day counts, and the strict < keeps the
            // earlier consultant on a tie: two consultants free at 08:00 give the one listed
            // first.
            if (!horarios || horarios->size() == 0 || !(horarios->at(0).text() < melhor)) continue;
            melhor = horarios->at(0).text();
            escolhido = &c;
            // The winner's whole answer, every day of it, becomes the reply's times.
            horariosEscolhido = std::move(r);
        }
        Value id;
        if (escolhido) {
            id = Value::object();
            id.add("consultorId", std::to_string(escolhido->Codigo));
            id.add("usuarioId", escolhido->Usuario);
        }
        resposta = RespostaPrimeiroHorario(std::move(id), std::move(horariosEscolhido));
    } catch (const std::exception& e) {
        resposta = Value::array();
        AnexaErroResposta(resposta, e.what());
    }
    return resposta;
}

}  // namespace korvane::scheduling

namespace korvane {

namespace {

scheduling::EscopoAgenda Escopo(const TdmVeltraKorvane& dm, int pEmpresa, int pRevenda) {
    // Banco 1 selects Oracle and any other value SQL Server; a zero company or branch falls back
    // to the module's own.
    return {dm.Banco() == 1 ? "ORACLE" : "SQLSERVER", pEmpresa != 0 ? pEmpresa : dm.Empresa(),
            pRevenda != 0 ? pRevenda : dm.Revenda()};
}

}  // namespace

void TdmVeltraKorvane::TipoDaData(int pEmpresa, int pRevenda, platform::time::DateTime pData, std::string& pTipo) {
    scheduling::LeitorAgendaBanco leitor(conVeltraKorvane());
    // Here the company and branch are used as given, with no fallback for zero.
    pTipo = leitor.TipoDaData({Banco() == 1 ? "ORACLE" : "SQLSERVER", pEmpresa, pRevenda}, pData);
}

Value TdmVeltraKorvane::CalculaHorariosLivres(int pEmpresa, int pRevenda, int pDias, int pConsultor, int pMecanico,
                                              platform::time::DateTime pData, const std::string& pTempo) {
    // Each search member builds a reader on the module's connection and hands it to the shared
    // search as its source.
    scheduling::LeitorAgendaBanco leitor(conVeltraKorvane());
    return scheduling::CalculaHorariosLivresConsultor(leitor, Escopo(*this, pEmpresa, pRevenda), pDias, pConsultor,
                                                      pMecanico, pData, pTempo);
}

Value TdmVeltraKorvane::HorariosLivresPorDia(int pEmpresa, int pRevenda, int pDias, platform::time::DateTime pData,
                                             const std::string& pTempo) {
    scheduling::LeitorAgendaBanco leitor(conVeltraKorvane());
    return scheduling::HorariosLivresPorDiaConsultores(leitor, Escopo(*this, pEmpresa, pRevenda), pDias, pData,
                                                       pTempo);
}

Value TdmVeltraKorvane::PrimeiroHorarioLivreConsultores(int pEmpresa, int pRevenda, int pDias,
                                                        platform::time::DateTime pData, const std::string& pTempo) {
    scheduling::LeitorAgendaBanco leitor(conVeltraKorvane());
    return scheduling::PrimeiroHorarioLivreEntreConsultores(leitor, Escopo(*this, pEmpresa, pRevenda), pDias, pData,
                                                            pTempo);
}

}  // namespace korvane
