// Consultant reception searches of the slot engine.
#include <algorithm>

#include "date_routines.h"
#include "scheduling/consultant_answers.h"
#include "scheduling/channel_list.h"
#include "scheduling/dia_livre.h"
#include "scheduling/horarios_livres.h"
#include "scheduling/reception_profile.h"

namespace korvane::scheduling {

using platform::json::Value;

namespace {

// Reads the text by fixed positions, hours from characters 0-1 and minutes from 3-4, so "09:20"
// gives 9*60+20 = 560; text that is too short or has no digits there makes substr or std::stoi
// throw.
int MinutosDoTexto(const std::string& hora) {
    return std::stoi(hora.substr(0, 2)) * 60 + std::stoi(hora.substr(3, 2));
}

}  // namespace

// Loads the consultant's schedule codes, then the weekday and the Saturday reception profiles, in
// that order. Every missing row and every zero attendance time goes through Falha, which clears
// tudoCorreto_, keeps the message and throws, so perfis_ is either complete or the search stops.
void THorariosLivres::CarregaHorarioConsultor() {
    const EscopoAgenda escopo = Escopo();
    const std::string id = std::to_string(ConsultorId);
    const auto codigos = fonte_.HorarioConsultor(escopo, ConsultorId);
    // Falha never returns, so codigos is dereferenced below only when the lookup found a row.
    if (!codigos) Falha("Consultor [codigo " + id + "] não encontrado ou inativo ou não recebe contato!");

    const auto semana = fonte_.HorarioRecepcao(escopo, codigos->SegSex);
    if (!semana) Falha("Horario recepcao segunda a sexta do Consultor [codigo " + id + "] nao encontrado!");
    perfis_.SegSex = PerfilDaRecepcao(*semana);
    // A profile whose Tempo is zero counts as not found, the same as a missing row.
    if (perfis_.SegSex.Tempo.ms() == 0)
        Falha("Tempo atendimento segunda a sexta do Consultor [codigo " + id + "] nao encontrado!");

    const auto sabado = fonte_.HorarioRecepcao(escopo, codigos->Sab);
    if (!sabado) Falha("Horario recepcao sabado Consultor [codigo " + id + "] nao encontrado!");
    perfis_.Sab = PerfilDaRecepcao(*sabado);
    if (perfis_.Sab.Tempo.ms() == 0) Falha("Tempo atendimento sabado Consultor [codigo " + id + "] nao encontrado!");
}

// Validates NroDias and builds the window before any profile lookup, then sweeps the consultant's
// business days against the appointments read for ConsultorId and MecanicoId. The loops over all
// consultants call this once per consultant, so each call must start from the cleared state below.
void THorariosLivres::BuscarHorariosLivresConsultores() {
    tudoCorreto_ = true;
    // Cleared so that a consultant swept in a loop never keeps the previous consultant's profiles,
    // which MontaRetornoGrade reads day by day.
    perfis_ = {};
    const JanelaBusca janela = JanelaDaBusca();
    const std::vector<DateTime> dias = DiasUteis(janela);
    CarregaHorarioConsultor();
    auto agendamentos = fonte_.AgendamentosConsultor(Escopo(), ConsultorId, MecanicoId, janela.Inicio, janela.Fim);

    // pesquisaHorarios_ is shared by every search of the engine; without clearing, this sweep
    // would add to the last one's points.
    pesquisaHorarios_.LimparListaHorarios();
    VarreAgenda(dias, perfis_, std::move(agendamentos), pesquisaHorarios_);
    Dumps().Grava("ListaHorarios", ".txt", pesquisaHorarios_);

    // MontaRetornoGrade takes each day's duration from perfis_, which CarregaHorarioConsultor has
    // just filled.
    if (!pesquisaHorarios_.ListaHorarios.empty()) {
        JsonRetornoHorariosLivres = MontaRetornoGrade();
        return;
    }
    // Days swept without a single point still answer, each with no times.
    Value resposta = Value::array();
    // Same keys as the grid answer, so callers read both shapes alike.
    for (DateTime d : dias) {
        Value dia = Value::object();
        dia.add("dia", TextoDia(d));
        dia.add("diasemana", NomeDiaSemana(d));
        dia.add("horarios", Value::array());
        resposta.push(std::move(dia));
    }
    JsonRetornoHorariosLivres = std::move(resposta);
}

// Profiles and appointments of every loaded consultant in one statement per kind, so that a
// search costs the same round trips for any number of consultants.
void THorariosLivres::PreparaTodosConsultores(int pMecanico) {
    std::vector<int> codigos;
    for (const auto& [codigo, consultor] : consultores_.ListaConsultores) codigos.push_back(codigo);
    if (codigos.empty()) return;
    const JanelaBusca janela = JanelaDaBusca();
    // CalculaHorariosConsultores passes 0 here; the searches over all consultants and for the
    // first free one pass MecanicoId.
    fonte_.PreparaConsultores(Escopo(), codigos, pMecanico, janela.Inicio, janela.Fim);
}

// Resets consultores_, combined times included, before reading. Answers false only when the
// channel row is missing; a row whose list has no codes answers true with no consultant loaded.
bool THorariosLivres::CarregaConsultores() {
    consultores_ = {};
    const EscopoAgenda escopo = Escopo();
    const auto lista = fonte_.VendedoresCanal(escopo);
    if (!lista) return false;
    const std::vector<int> codigos = CodigosDaLista(*lista);
    if (codigos.empty()) return true;
    for (const PessoaCanal& p : fonte_.Consultores(escopo, codigos)) {
        TConsultor c;
        c.Codigo = p.Codigo;
        c.Nome = p.Nome;
        c.Usuario = p.Usuario;
        InsereUnico(consultores_.ListaConsultores, p.Codigo, std::move(c), std::to_string(p.Codigo));
    }
    return true;
}

// Overwrites ConsultorId, MecanicoId, Tempo and JsonRetornoHorariosLivres once per consultant, so
// callers build their own answer afterwards. Tempo "00:00" makes DuracaoDoTempo zero for each
// sweep.
void THorariosLivres::CalculaHorariosConsultores() {
    if (consultores_.ListaConsultores.empty()) return;
    PreparaTodosConsultores(0);
    for (auto& [codigo, consultor] : consultores_.ListaConsultores) {
        Tempo = "00:00";
        ConsultorId = codigo;
        MecanicoId = 0;
        BuscarHorariosLivresConsultores();
        Dumps().Grava(consultor.Nome, "-Pesq.txt", pesquisaHorarios_);
        consultor.Horarios = pesquisaHorarios_;
    }
}

// Adds only free points and never clears HorariosCombinados, so it relies on CarregaConsultores
// having reset consultores_ just before.
void THorariosLivres::CombinaHorariosConsultores() {
    for (const auto& [codigo, consultor] : consultores_.ListaConsultores)
        for (const TAgendaHorario& h : consultor.Horarios.ListaHorarios)
            if (h.Livre) consultores_.HorariosCombinados.IncluirAtualizarDia(h.DataHora);
}

void THorariosLivres::MontaRetornoRecepcaoDevolucao() {
    // The margin is Intervalo in minutes, 20 giving 20; 0 gives none, and 60 or more makes
    // encodeTime throw.
    const int margem = DateTime::encodeTime(0, Intervalo, 0).minutesOfDay();
    // Limits in minutes of the day, so a margin that crosses midnight selects nothing
    // instead of wrapping around.
    const int recepcao = ConverteHoraTexto(HoraInicio).minutesOfDay() - margem;
    // Example: HoraInicio "10:00", HoraFim "11:00" and Intervalo 20 give 600-20 = 580 (09:40) and
    // 660+20 = 680 (11:20). A time goes to reception only if strictly before 09:40 and to delivery
    // only if strictly after 11:20, so 09:40 and 10:00 land in neither.
    const int devolucao = ConverteHoraTexto(HoraFim).minutesOfDay() + margem;
    Value resposta = Value::array();
    for (const auto& [data, dia] : consultores_.HorariosCombinados.Lista) {
        Value rec = Value::array();
        Value dev = Value::array();
        for (const std::string& h : dia.Horarios) {
            const int m = MinutosDoTexto(h);
            if (m < recepcao) rec.push(Value::string(h));
            if (m > devolucao) dev.push(Value::string(h));
        }
        Value obj = Value::object();
        obj.add("dia", dia.dia);
        obj.add("horariosRecepcao", std::move(rec));
        obj.add("horariosDevolucao", std::move(dev));
        resposta.push(std::move(obj));
    }
    JsonRetornoHorariosLivres = std::move(resposta);
}

// The result of CarregaConsultores is ignored: when no consultant is loaded, the steps below have
// nothing to sweep or combine.
void THorariosLivres::BuscaCombinadaConsultores() {
    CarregaConsultores();
    CalculaHorariosConsultores();
    CombinaHorariosConsultores();
    MontaRetornoRecepcaoDevolucao();
}

// This search and BuscarHorariosConsultorToyota run the same combined search.
void THorariosLivres::BuscarHorariosConsultoresPorMecanicos() { BuscaCombinadaConsultores(); }

void THorariosLivres::BuscarHorariosConsultorToyota() { BuscaCombinadaConsultores(); }

// ConsultorId chooses the search: 0 looks for the consultant free first, -1 lists every
// consultant, any other value searches that one consultant.
void THorariosLivres::Buscar() {
    if (ConsultorId == 0)
        BuscarPrimeiroHorarioConsultores();
    else if (ConsultorId == -1)
        BuscarEmTodosConsultores();
    else
        BuscarHorariosLivresConsultores();
}

// Errors end up in the answer through AnexaErroResposta instead of escaping the call. ConsultorId
// is left holding the last consultant's code.
void THorariosLivres::BuscarEmTodosConsultores() {
    Value resposta = Value::array();
    try {
        if (const std::string erro = ValidaNroDias(NroDias); !erro.empty()) throw ErroHorariosLivres(erro);
        const DateTime primeiro = PrimeiroDiaUtil();
        const DateTime ultimo = primeiro.addDays(NroDias);
        // A branch without a row has no channel and lists no days.
        if (!CarregaConsultores()) {
            JsonRetornoHorariosLivres = std::move(resposta);
            return;
        }
        PreparaTodosConsultores(MecanicoId);
        std::vector<RespostaConsultor> respostas;
        for (const auto& [codigo, consultor] : consultores_.ListaConsultores) {
            ConsultorId = codigo;
            BuscarHorariosLivresConsultores();
            // The moved-from answer is replaced by an empty array, so the property holds a defined
            // value if the next consultant throws before assigning it.
            respostas.push_back({codigo, std::nullopt, std::move(JsonRetornoHorariosLivres)});
            JsonRetornoHorariosLivres = Value::array();
        }
        AnexaDiasPorConsultor(resposta, primeiro, ultimo, std::move(respostas));
    } catch (const std::exception& e) {
        AnexaErroResposta(resposta, e.what());
    }
    JsonRetornoHorariosLivres = std::move(resposta);
}

// Compares each consultant's first time on the first business day. "HH:MM" texts of fixed width
// sort in time order, and "99:99" is above any of them. The strict comparison keeps the earlier
// consultant on a tie. With no time found, id stays an empty Value.
void THorariosLivres::BuscarPrimeiroHorarioConsultores() {
    Value resposta = Value::array();
    try {
        if (const std::string erro = ValidaNroDias(NroDias); !erro.empty()) throw ErroHorariosLivres(erro);
        const std::string chave = TextoDia(PrimeiroDiaUtil());
        std::string melhor = "99:99";
        int escolhido = 0;
        Value horariosEscolhido;
        CarregaConsultores();
        PreparaTodosConsultores(MecanicoId);
        for (const auto& [codigo, consultor] : consultores_.ListaConsultores) {
            ConsultorId = codigo;
            BuscarHorariosLivresConsultores();
            const Value& r = JsonRetornoHorariosLivres;
            for (std::size_t k = 0; k < r.size(); ++k) {
                const Value* dia = r.at(k).find("dia");
                // Only the entry of the first business day counts; the break below stops at it,
                // whether or not it has times.
                if (!dia || dia->text() != chave) continue;
                const Value* horarios = r.at(k).find("horarios");
                if (horarios && horarios->size() > 0 && horarios->at(0).text() < melhor) {
                    melhor = horarios->at(0).text();
                    escolhido = codigo;
                    horariosEscolhido = r;
                }
                break;
            }
        }
        Value id;
        if (melhor != "99:99") {
            id = Value::object();
            id.add("consultorId", std::to_string(escolhido));
        }
        resposta = RespostaPrimeiroHorario(std::move(id), std::move(horariosEscolhido));
    } catch (const std::exception& e) {
        resposta = Value::array();
        AnexaErroResposta(resposta, e.what());
    }
    JsonRetornoHorariosLivres = std::move(resposta);
}

}  // namespace korvane::scheduling
