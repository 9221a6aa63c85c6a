#pragma once
// Books one workshop appointment in the DMS tables: by mechanic, by Toyota box or with a
// consultant. Validation and preparation write nothing and turn every problem into a
// message; then one transaction writes the contact, the attendance, the requests with their
// parts and services, the mechanic's programme and a follow-up note.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "json/value.h"
#include "scheduling/agendamento_solicitacao.h"
#include "scheduling/linhas_agendamento.h"
#include "time/datetime.h"
#include "verified_commit.h"

namespace korvane::scheduling {

class THorariosLivres;

class TAgendamentoAgendar {
public:
    // Borrows the connection for the validation queries and the transaction.
    explicit TAgendamentoAgendar(platform::db::Connection& oPfConexao);

    platform::db::Connection& Conexao() const { return *FConexao; }

    int BancoNumero = 1;  // 1 Oracle, any other SQL Server
    std::string BancoTexto = "ORACLE";

    int Empresa() const { return FEmpresa; }
    void SetEmpresa(int v) { FEmpresa = v; sPvEmpresa = std::to_string(v); }
    int Revenda() const { return FRevenda; }
    void SetRevenda(int v) { FRevenda = v; sPvRevenda = std::to_string(v); }
    long long ClienteId() const { return FCliente; }
    void SetClienteId(long long v) { FCliente = v; sPvClienteId = std::to_string(v); }
    int Km() const { return FKm; }
    void SetKm(long long v) { FKm = v >= 1 ? static_cast<int>(std::min<long long>(v, INT32_MAX)) : 1; }
    int ConsultorId() const { return FConsultor; }
    void SetConsultorId(int v) { FConsultor = v; sPvConsultorId = std::to_string(v); }
    int MecanicoId() const { return FMecanicoId; }
    void SetMecanicoId(int v) { FMecanicoId = v; sPvMecanicoId = std::to_string(v); }
    int ContatoId() const { return FContatoId; }
    void SetContatoId(int v) { FContatoId = v; sPvContatoId = std::to_string(v); }

    std::string ClienteNome, ClienteDddFone, ClienteFone, ClienteEmail, ClienteDocumento;  // not used
    std::string Placa, Chassi;
    std::string Observacao;
    std::string Parceiro;
    DateTime DataHoraAgendar;  // set before the hour texts
    std::string Mensagem;
    std::string ConsultorNome;  // not used
    bool ValidarHorario = false;
    bool AgendaPorMecanico = false;
    bool AguardaNaLoja = false;
    bool PrecisaTransporte = false;
    bool DesejaLavagemCortesia = false;
    int Status = 0;  // not used
    std::vector<TAgendamentoSolicitacao> Solicitacoes;
    // Appends one element per member of the array at once; the array is not kept.
    void SetSolicitacoesJson(const platform::json::Value& pSolicitacoes);
    std::string ModeloVeiculo = "NULL";
    std::string TipoCliente, BloqueioCredito;  // not used
    std::string Usuario, Departamento, OrigemTrafego, TipoContato, SubTipoContato;
    std::string VendedorNome;
    DateTime DataTermino;
    std::string Vendedor;
    std::string FormaContato, PoliticaPadrao;
    std::string SecaoOficina;
    bool TesteUnit = false;  // dry run: statements collected, not executed
    std::string TesteSQL;
    bool Toyota = false;

    const std::string& HoraInicio() const { return FHoraInicio; }
    void SetHoraInicio(const std::string& v);
    const std::string& HoraFim() const { return FHoraFim; }
    void SetHoraFim(const std::string& v);
    const std::string& HoraRecepcao() const { return FHoraRecepcao; }
    void SetHoraRecepcao(const std::string& v);
    const std::string& HoraEntrega() const { return FHoraEntrega; }
    void SetHoraEntrega(const std::string& v);
    DateTime DataHoraRecepcao() const { return FDataHoraRecepcao; }
    DateTime DataHoraEntrega() const { return FDataHoraEntrega; }
    DateTime DataHoraInicio() const { return FDataHoraInicio; }

    // Set for a customer still to register (checked by the caller): called inside the
    // booking's transaction, before the contact, and its number is the booking's customer.
    std::function<long long()> RegistraCliente;

    // "Now" for the inclusion moment; the service's clock unless a test sets another.
    std::function<DateTime()> Agora;

    // A new session of the database, asked whether a commit that lost its session happened;
    // without one such a booking's outcome is unknown.
    NovaConexao NovaSessao;

    // Books under NovoContatoID: that number once committed, -1 when the validation refused,
    // the writing was rolled back or its outcome is unknown. Mensagem holds the messages in every case.
    int Agendar(int NovoContatoID);

private:
    enum class Variante { Consultor, Mecanico, Toyota };
    Variante VarianteDoAgendamento() const;

    // Validation and preparation.
    void Valida(Variante v);
    void CarregaVeiculo();
    void CarregaParametrosCanal();
    void CarregaConsultor();
    void CarregaParametrosOficina();
    void PreparaSolicitacoes();
    void PreparaSolicitacoesToyota();
    void CarregaItens(TAgendamentoSolicitacao& s);
    void CarregaPecasKit(TAgendamentoSolicitacao& s);
    void CarregaServicosKit(TAgendamentoSolicitacao& s);
    void CarregaServicoSolicitado(TAgendamentoSolicitacao& s, int servico);
    void CarregaServicoSolicitacao(TAgendamentoSolicitacao& s);
    void CarregaServico(TAgendamentoSolicitacao& s, int mecanico, int servico);
    void TipoServicoLavagem(TAgendamentoSolicitacao& s);
    void TipoServicoRevisao(TAgendamentoSolicitacao& s);
    void ValidaTipoServico(TAgendamentoSolicitacao& s);
    void ValidaHorarioConsultor();
    void ValidaHorarioPorMecanico();
    void ValidaHorarioToyota();
    void PreparaMotor(THorariosLivres& motor, bool toyota) const;

    // Inside the transaction: the resources locked and the slot checked again.
    bool ConfirmaHorarioTravado(Variante v);

    // Statements.
    void Executa(const std::string& sql);
    void InsereContato(int contato);
    void InsereAtendimento(Variante v);
    void GravaSolicitacoes(Variante v);
    void InsereSolicitacao(const TAgendamentoSolicitacao& s);
    void InserePecasSolicitadas(const TAgendamentoSolicitacao& s);
    void InsereServicosSolicitacao(Variante v, const TAgendamentoSolicitacao& s);
    void InsereServicoSolicitado(const TAgendamentoSolicitacao& s, const TSolicitacaoServico& servico);
    void InsereProgramacaoOficina(const TAgendamentoSolicitacao& s, const TSolicitacaoServico& servico);
    void InsereServicoKitSolicitado(const TAgendamentoSolicitacao& s, const TSolicitacaoServico& servico);
    void AtualizaProximosItens();
    void AtualizaProximaSolicitacao();
    void InsereProvidencia();
    std::string Escopo() const;
    CanalAgendamento Canal() const;
    // EMPRESA, REVENDA and CONTATO of every row; with a request and an item number, also those
    // and SITUACAO 1.
    std::vector<std::pair<const char*, std::string>> Chave() const;
    std::vector<std::pair<const char*, std::string>> ChaveItem(int lancamento) const;
    std::string Data(DateTime d) const;
    int MecanicoDoServico(const TSolicitacaoServico& servico) const;

    int iPvToyotaConsultorRecepcao = -1;
    int iPvToyotaConsultorEntrega = -1;
    int iPvToyotaMecanico = -1;
    int iPvNumSol = 0;
    int iPvNumSolPecas = 0;
    int iPvNumSolServ = 0;
    std::string sPvBoxExpressa;
    std::string sPvEmpresa = "0", sPvRevenda = "0", sPvContatoId = "0", sPvClienteId = "0", sPvMecanicoId = "0",
                sPvConsultorId = "0";
    std::string sPvDataInclusao;
    platform::db::Connection* FConexao;
    int FEmpresa = 0;
    int FRevenda = 0;
    long long FCliente = 0;
    int FKm = 1;
    int FConsultor = 0;
    int FMecanicoId = 0;
    int FContatoId = 0;
    DateTime FDataHoraRef;
    std::string FHoraInicio, FHoraFim, FHoraRecepcao, FHoraEntrega;
    DateTime FDataHoraRecepcao, FDataHoraEntrega, FDataHoraInicio;
};

}  // namespace korvane::scheduling
