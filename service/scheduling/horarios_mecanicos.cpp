// Mechanic searches of the slot engine: shift grids and free intervals for the services.
#include "scheduling/channel_list.h"
#include "scheduling/dia_livre.h"
#include "scheduling/horarios_livres.h"

namespace korvane::scheduling {

using platform::json::Value;

namespace {

// Grid step of the all-mechanics search: CalculaHorariosMecanicos sets Intervalo to it and
// MontaRetornoMecanicos uses it to fit the services.
constexpr int kPassoMecanicos = 10;

// Two shifts when the second one has a length: the gap between them is a third break.
PerfilTrabalho PerfilDosTurnos(const LinhaHorarioMecanico& l, DateTime passo) {
    PerfilTrabalho p;
    p.Tempo = passo;
    p.Inicio = l.InicioTurno1;
    p.Pausas[0] = l.Intervalo1;
    p.Pausas[1] = l.Intervalo2;
    // Only time parts are compared; a second shift from 12:00 to 12:00 has no length, so the day
    // ends with the first shift, while 08:00-12:00 and 13:00-18:00 end at 18:00 with a 12:00-13:00
    // break.
    if (l.FinalTurno2.timePart() != l.InicioTurno2.timePart()) {
        p.Fim = l.FinalTurno2;
        p.Pausas[2] = {l.FinalTurno1, l.InicioTurno2};
    } else {
        p.Fim = l.FinalTurno1;
    }
    return p;
}

}  // namespace

// Reads the mechanic's weekday and Saturday shift codes, then each shift row; a missing mechanic
// or row goes to Falha with the mechanic code in the message.
void THorariosLivres::CarregaHorarioMecanico() {
    const EscopoAgenda escopo = Escopo();
    const std::string id = std::to_string(MecanicoId);
    const auto codigos = fonte_.HorarioMecanico(escopo, MecanicoId);
    if (!codigos) Falha("Mecânico [código " + id + "] não encontrado!");
    const DateTime passo = PassoDaGrade();
    const auto semana = fonte_.TurnosMecanico(escopo, codigos->SegSex);
    if (!semana) Falha("Horario segunda a sexta do mecanico [código " + id + " ] nao encontrado!");
    perfis_.SegSex = PerfilDosTurnos(*semana, passo);
    const auto sabado = fonte_.TurnosMecanico(escopo, codigos->Sab);
    if (!sabado) Falha("Horario sabado do mecanico [código " + id + " ] nao encontrado!");
    perfis_.Sab = PerfilDosTurnos(*sabado, passo);
}

// The profile is cleared and the flag set before loading, so nothing from the previous mechanic
// remains, and the grid is cleared before VarreAgenda fills it from the appointments in the search
// window.
void THorariosLivres::CalculaHorariosMecanico() {
    tudoCorreto_ = true;
    perfis_ = {};
    PassoDaGrade();
    const JanelaBusca janela = JanelaDaBusca();
    const std::vector<DateTime> dias = DiasUteis(janela);
    CarregaHorarioMecanico();
    auto agendamentos = fonte_.AgendamentosMecanico(Escopo(), MecanicoId, janela.Inicio, janela.Fim);
    pesquisaHorarios_.LimparListaHorarios();
    VarreAgenda(dias, perfis_, std::move(agendamentos), pesquisaHorarios_);
}

void THorariosLivres::AnunciaMecanicos(const std::vector<int>& codigos) {
    // Shifts and programme of every mechanic in one statement per kind.
    const JanelaBusca janela = JanelaDaBusca();
    fonte_.PreparaMecanicos(Escopo(), codigos, janela.Inicio, janela.Fim);
}

void THorariosLivres::BuscarHorariosLivresMecanicos() {
    CalculaHorariosMecanico();
    Dumps().Grava("ListaHorarios", ".txt", pesquisaHorarios_);
    // An empty grid leaves JsonRetornoHorariosLivres as it was.
    if (!pesquisaHorarios_.ListaHorarios.empty()) JsonRetornoHorariosLivres = MontaRetornoGrade();
}

void THorariosLivres::CarregaMecanicos() {
    mecanicos_ = {};
    const EscopoAgenda escopo = Escopo();
    const auto lista = fonte_.MecanicosCanal(escopo);
    // No channel row or no numeric code leaves the list empty and asks the source for nobody.
    if (!lista) return;
    const std::vector<int> codigos = CodigosDaLista(*lista);
    if (codigos.empty()) return;
    for (const PessoaCanal& p : fonte_.Mecanicos(escopo, codigos)) {
        TMecanico m;
        m.Codigo = p.Codigo;
        m.Nome = p.Nome;
        m.Usuario = p.Usuario;
        InsereUnico(mecanicos_.ListaMecanicos, p.Codigo, std::move(m), std::to_string(p.Codigo));
    }
}

void THorariosLivres::CalculaHorariosMecanicos() {
    if (mecanicos_.ListaMecanicos.empty()) return;
    std::vector<int> codigos;
    for (const auto& [codigo, mecanico] : mecanicos_.ListaMecanicos) codigos.push_back(codigo);
    AnunciaMecanicos(codigos);
    // pesquisaHorarios_ is reused for each mechanic, so its grid is copied out before the next
    // one; Tempo, Intervalo and MecanicoId stay changed after the loop.
    for (auto& [codigo, mecanico] : mecanicos_.ListaMecanicos) {
        Tempo = "00:00";
        Intervalo = kPassoMecanicos;
        MecanicoId = codigo;
        CalculaHorariosMecanico();
        mecanico.HorariosAgenda = pesquisaHorarios_;
    }
}

void THorariosLivres::MontaRetornoMecanicos() {
    // Sums every service with the "*" filter; zero throws even when no mechanic was loaded.
    const std::int64_t total = SomaMicroHoras(servicos_, "*");
    if (total == 0) throw ErroHorariosLivres(" Tempo servicos zerado! ");
    const DateTime duracao = DuracaoDeMicroHoras(total);
    // The grids of this search are always on 10-minute points.
    const DateTime passo = DateTime::encodeTime(0, kPassoMecanicos, 0);
    Value resposta = Value::array();
    for (auto& [codigo, mecanico] : mecanicos_.ListaMecanicos) {
        // With 1.5 h of services each free start on the 10-minute grid becomes an interval such as
        // 09:00-10:30.
        mecanico.ListaDias = IntervalosLivresPorDia(mecanico.HorariosAgenda.ListaHorarios, duracao, passo,
                                                    DumpDoTesteDeEncaixe(mecanico.HorariosAgenda));
        Value elemento = Value::object();
        elemento.add("codigo:", std::to_string(mecanico.Codigo));
        elemento.add("usuario:", mecanico.Usuario);
        elemento.add("nome:", mecanico.Nome);
        // A mechanic with an empty grid is still listed, only without the free-times key.
        if (!mecanico.HorariosAgenda.ListaHorarios.empty()) {
            Value dias = Value::array();
            for (const auto& [data, dia] : mecanico.ListaDias) {
                Value obj = Value::object();
                obj.add("dia", TextoDia(dia.Dia));
                obj.add("diasemana", dia.DiaSemana);
                Value horarios = Value::array();
                for (const auto& [hora, intervalo] : dia.ListaHorarios)
                    horarios.push(Value::string(hora + "-" + TextoHora(intervalo.HorarioFinal)));
                obj.add("horarios", std::move(horarios));
                dias.push(std::move(obj));
            }
            elemento.add("horariosLivres:", std::move(dias));
        }
        resposta.push(std::move(elemento));
    }
    JsonRetornoHorariosLivres = std::move(resposta);
}

// Loading, grid computation and the answer must run in this order, since each step reads what the
// previous one filled.
void THorariosLivres::BuscarHorariosPorMecanicos() {
    CarregaMecanicos();
    CalculaHorariosMecanicos();
    MontaRetornoMecanicos();
}

}  // namespace korvane::scheduling
