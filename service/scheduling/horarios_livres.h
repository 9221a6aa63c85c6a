#pragma once
// The free-slot engine of the workshop schedule. One engine serves one operation: set the
// properties, add the requested services, run a search, read the answer array or the
// result properties of a check.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "db/connection.h"
#include "json/value.h"
#include "scheduling/agenda_horarios.h"
#include "scheduling/agenda_source.h"
#include "scheduling/boxes.h"
#include "scheduling/consultores.h"
#include "scheduling/mecanicos.h"
#include "scheduling/servicos.h"
#include "scheduling/slot_debug_dump.h"

namespace korvane::scheduling {

// A failed lookup of the engine; what() is the message the operation answers.
class ErroHorariosLivres : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class THorariosLivres {
public:
    // Borrows the connection; never opens, closes or keeps it beyond the engine.
    explicit THorariosLivres(platform::db::Connection& oPfConexao);
    // Any other source of the schedule records (tests, tools).
    explicit THorariosLivres(FonteAgenda& fonte);
    ~THorariosLivres();
    THorariosLivres(const THorariosLivres&) = delete;
    THorariosLivres& operator=(const THorariosLivres&) = delete;

    // Search parameters, read when a search starts.
    std::string Banco;  // "ORACLE" or "SQLSERVER"
    int Empresa = 0;
    int Revenda = 0;
    int NroDias = 0;  // days after the first one (0 = one day), at most kMaxNroDias
    int ConsultorId = 0;
    int MecanicoId = 0;  // also the result of the mechanic check
    DateTime DataInicialBusca;
    std::string Tempo = "00:00";
    int Intervalo = 0;
    std::string HoraInicio, HoraFim;
    std::string HoraRecepcao, HoraEntrega;
    int IntervaloRecDev = 0;
    bool ModoDebug = false;
    std::string PastaLog;                           // where debug dumps go (the service log's folder)
    std::function<void(const std::string&)> Log;    // where a failed dump is reported

    // Results.
    platform::json::Value JsonRetornoHorariosLivres = platform::json::Value::array();
    int ConsultorRecepcao = -1;
    int ConsultorEntrega = -1;
    std::string BoxExpressa;

    // A request may ask for at most this many days after the first (or before it); beyond
    // it the operation answers ValidaNroDias's sentence (the searches refuse it too).
    static constexpr int kMaxNroDias = 366;
    static std::string ValidaNroDias(int nroDias);

    void IncluirServico(int Servico);
    void IncluirServicoToyota(int Servico);
    void IncluirServicoKit(int Kit);

    // Consultant searches.
    void Buscar();
    void BuscarHorariosLivresConsultores();
    void BuscarHorariosConsultoresPorMecanicos();
    void BuscarHorariosConsultorToyota();
    // Mechanic searches.
    void BuscarHorariosLivresMecanicos();
    void BuscarHorariosPorMecanicos();
    // Box search.
    void BuscarHorariosServicosToyota();
    // Checks of a requested slot before a booking.
    void VerificarHorariosSolicitadosPorMecanicos();
    void VerificarHorariosSolicitadosToyota();

    // What the last search computed.
    const TAgendaHorarios& PesquisaHorarios() const { return pesquisaHorarios_; }
    const TListaServicos& Servicos() const { return servicos_; }
    const TListaBox& Boxes() const { return boxes_; }
    const TListaConsultores& Consultores() const { return consultores_; }
    const TListaMecanicos& Mecanicos() const { return mecanicos_; }
    const TToyotaPesquisa& PesquisaBoxesToyota() const { return pesquisaBoxesToyota_; }
    bool TudoCorreto() const { return tudoCorreto_; }
    const std::string& Mensagem() const { return sPvMsg_; }

private:
    EscopoAgenda Escopo() const { return {Banco, Empresa, Revenda}; }
    DumpsDepuracao Dumps() const { return DumpsDepuracao(ModoDebug, PastaLog, Log); }
    AoTestarFn DumpDoTesteDeEncaixe(const TAgendaHorarios& lista) const;
    void AnunciaMecanicos(const std::vector<int>& codigos);
    [[noreturn]] void Falha(const std::string& mensagem);

    JanelaBusca JanelaDaBusca();
    std::vector<DateTime> DiasUteis(const JanelaBusca& janela);
    DateTime PrimeiroDiaUtil();
    DateTime PassoDaGrade() const;
    DateTime DuracaoDoTempo() const;
    void AdicionaServico(const ServicoLido& lido);

    void CarregaHorarioConsultor();
    void CarregaHorarioMecanico();
    void CalculaHorariosMecanico();
    platform::json::Value MontaRetornoGrade();

    bool CarregaConsultores();  // false when the branch has no row
    void PreparaTodosConsultores(int pMecanico);
    void CalculaHorariosConsultores();
    void CombinaHorariosConsultores();
    void MontaRetornoRecepcaoDevolucao();
    void BuscaCombinadaConsultores();
    void BuscarEmTodosConsultores();
    void BuscarPrimeiroHorarioConsultores();

    void CarregaMecanicos();
    void CalculaHorariosMecanicos();
    void MontaRetornoMecanicos();

    void CarregaBoxes();
    void CalculaHorariosBoxes();
    void CalculaHorariosBoxesToyota();
    void CalculaHorariosTipoBox(int tipo, const std::string& tipoToyota, bool poda);

    void TestaConsultores(DateTime mR, DateTime mE);

    std::unique_ptr<FonteAgenda> fontePropria_;
    FonteAgenda& fonte_;

    TAgendaHorarios pesquisaHorarios_;
    TListaServicos servicos_;
    TListaBox boxes_;
    TListaConsultores consultores_;
    TListaMecanicos mecanicos_;
    TToyotaPesquisa pesquisaBoxesToyota_;

    bool tudoCorreto_ = false;
    std::string sPvMsg_;
    PerfisSemana perfis_;  // of the resource being swept
};

}  // namespace korvane::scheduling
