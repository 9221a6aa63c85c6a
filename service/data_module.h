#pragma once
// The data-access module: one instance per request. It reads the settings file, holds the
// two database connections and the token cipher, and carries every operation of the
// service. Operations take the request text and return the reply text; they are spread
// over files by area (customers, vehicles, scheduling, relays), all members of this class.
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/connection_factory.h"
#include "httpc/client.h"
#include "json/value.h"
#include "settings/settings.h"
#include "time/datetime.h"

namespace korvane {

// Where a reply goes while it is being written.
class SaidaDeResposta {
public:
    virtual ~SaidaDeResposta() = default;
    virtual void Escreve(std::string_view pTexto) = 0;
    // Drops what was written; false when part of it has already left.
    virtual bool Descarta() = 0;
};

class TdmVeltraKorvane {
public:
    TdmVeltraKorvane();   // DataModuleCreate
    ~TdmVeltraKorvane();  // DataModuleDestroy
    TdmVeltraKorvane(const TdmVeltraKorvane&) = delete;
    TdmVeltraKorvane& operator=(const TdmVeltraKorvane&) = delete;

    // Reads the settings file in pPastaConfig and opens the connections; never throws
    // (a failure lands in sPbMensagem and the log).
    void InicializaBanco(const std::string& pPastaConfig);
    void EncerraConexoes();
    std::string ConfigStr() const;
    bool LogAtivo() const { return bPvLogAtivo; }
    void GravaLogVeltraKorvane(const std::string& pLog) const;
    // Holds the module's log entries back (those of InicializaBanco included, so call it
    // first) until LiberaLog writes them in order; entries still held when the module goes are
    // dropped. A request refused before any action leaves a brief entry instead.
    void RetemLog();
    void LiberaLog();
    // How much of the log the settings keep.
    const RetencaoLog& RetencaoDoLog() const { return mRetencaoLog; }
    const std::string& ArquivoConfig() const { return sPvArquivoConfig; }
    const std::string& PastaConfig() const { return sPvPastaConfig; }

    // Access tokens.
    std::string ValidaUsuarioSenhaSecret(const std::string& pAuth, const std::string& pSecret);
    bool TokenValido(const std::string& pToken);
    bool TokenAdminValido(const std::string& pToken) const;

    // Administrator SQL. The second form writes the same reply in pieces as the rows are
    // read, so that memory stays bounded whatever their number.
    std::string RetornaSQLSelect(const std::string& pParametros);
    void RetornaSQLSelect(const std::string& pParametros, SaidaDeResposta& pSaida);
    std::string RetornaSQLUpdate(const std::string& pParametros);

    // Company and branch scope of a request ("empresaRevenda").
    void SeparaEmpresaRevenda(const std::string& pTexto, int& pEmpresa, int& pRevenda);
    void BuscaEmpresaRevendaPorCnpj(const std::string& pCnpj, int& pEmpresa, int& pRevenda);
    void GravaLogEmpresaRevenda() const;

    // Numerators: reserves pQuantidade numbers and returns the first.
    long long ProximoNumero(platform::db::Connection& pConexao, int pEmpresa, int pRevenda,
                            const std::string& pNumerador, const std::string& pTabela, int pQuantidade,
                            bool pUsaTransacao);
    std::string DialetoDoDriver(platform::db::Connection& pConexao) const;

    // Relay of the DMS REST API.
    std::string Executa(const std::string& pEndPoint, const std::string& pMetodo, const std::string& pParametros);
    // Options of every outgoing call: time-outs and TLS verification from the settings, and
    // the connections the process keeps open to the DMS REST API.
    platform::httpc::Options OpcoesHttp() const;
    // When every outside call of the request must have ended: TempoLimiteAcao from its first
    // one (the first to ask).
    std::chrono::steady_clock::time_point PrazoChamadasExternas() const;
    // The module's HTTP client (its cookies live as long as the request); made on first use.
    platform::httpc::Client& nhttpCliente();
    // Partnership login to the DMS REST API as the branch's channel user; the bearer token.
    std::string BuscarTokenVeltraDMS(int pEmpresa, int pRevenda);

    // Operations of the web actions.
    std::string RetornaDadosCliente(const std::string& pCPFCNPJ);
    std::string RetornaVeiculosCliente(const std::string& pCPFCNPJ);
    std::string RetornaDadosVeiculo(const std::string& pChassiPlaca);
    std::string RetornaFamiliasOficina(const std::string& pEmpRev);
    std::string RetornaModelosOficina(const std::string& pParametros);
    std::string RetornaRecallsVeiculo(const std::string& pParametros);
    std::string RetornaPacotesRevisoes(const std::string& pParametros);
    std::string RetornaHorariosAgendadosOficina(const std::string& pParametros);
    std::string CriaAgendamentoOficinaNovo(const std::string& pParametros);
    std::string RetornaVeiculosEmRecal(const std::string& pParametros);
    std::string RetornaClientesRevisao(const std::string& pParametros);
    std::string RetornaClientesAgendados(const std::string& pParametros);
    std::string RetornaVeiculosProntos(const std::string& pParametros);
    std::string RetornaEstoqueDeVeiculos(const std::string& pParametros);
    std::string RetornaPrecosDeVeiculos(const std::string& pParametros);
    std::string RetornaPecas(const std::string& pParametros);
    std::string RetornaPrecoPecas(const std::string& pParametros);
    std::string RetornaAgendamentosEfetivados(const std::string& pParametros);
    std::string RetornaAgendamentosNfs(const std::string& pParametros);
    std::string RetornaAgDeNovosUsados(const std::string& pParametros);
    std::string RetornaClientesAniver(const std::string& pParametros);
    std::string RetornaVeiculosKm(const std::string& pParametros);
    std::string RetornaVeiculoUltimaRevisao(const std::string& pParametros);
    std::string RetornaVeiculoLavar(const std::string& pParametros);
    std::string RetornaClientesLetra(const std::string& pParametros);
    std::string AtualizaCliente(const std::string& pParametros);
    std::string AtualizaVeiculoKm(const std::string& pParametros);
    std::string RetornaHorariosLivresOficina(const std::string& pParametros);
    std::string RetornaPacoteServico(const std::string& pParametros);
    std::string RetornaPrecoOs(const std::string& pParametros);
    std::string AberturaPreOScomPacote(const std::string& pParametros);
    std::string DesvincularProprietario(const std::string& pParametros);
    std::string RetornaConsultores(const std::string& pParametros);
    std::string CancelarAgendamento(const std::string& pParametros);
    std::string RetornaItensOS(const std::string& pParametros);
    std::string RetornaLinkPagInicio(const std::string& pParametros);
    std::string RetornaLinkPagGerar(const std::string& pParametros);
    std::string RetornaPrimeiroHorarioLivresOficina(const std::string& pParametros);
    std::string RetornaConsultaStatusPedidoVenda(const std::string& pParametros);
    std::string GeracaoPedidoVenda(const std::string& pParametros);
    std::string RetornaConsultaEstoque(const std::string& pParametros);
    std::string RetornaVeiculoFamilia(const std::string& pParametros);
    std::string RetornaConfiguracoes(const std::string& pParametros);
    std::string RetornaMecanicos(const std::string& pParametros);
    std::string RetornaServicoOficina(const std::string& pParametros);
    std::string ConfirmaAgendamento(const std::string& pParametros);
    std::string RetornaBuscarClientes(const std::string& pParametros);
    std::string RetornaNovoContato(const std::string& pParametros);
    std::string RetornaConsultaContato(const std::string& pParametros);
    std::string RetornaNovoLeadContato(const std::string& pParametros);
    std::string RetornaConsultaClientes(const std::string& pParametros);
    std::string RetornaCadastrarClienteSimplificado(const std::string& pParametros);
    std::string RetornaSelRegistroBuscaUsuarioAprovador(const std::string& pUsuario, const std::string& pFuncao, const std::string& pLogados);
    std::string RetornaManutencaoDeCombustiveisObterLista(const std::string& pParametros);
    std::string RetornaConsultaVeiculosSelecionaMarca(const std::string& pParametros);
    std::string RetornagetGetVeiAcessorio(const std::string& pEmpRev);
    std::string RetornaConsultaVeiculosSelecionaModelo(const std::string& pParametros);
    std::string RetornaCadastroCoresVeiculo(const std::string& pParametros);
    std::string RetornaObterListaVeiAvaliacao(const std::string& pParametros);
    std::string RetornaInserirAvaliacaoSimplificada(const std::string& pParametros);
    std::string RetornaInserirAvaliacaoCompleta(const std::string& pParametros, const std::string& pUsuario);
    std::string RetornaAtualizarCadastroClienteSimplificado(const std::string& pParametros);
    std::string RetornaSelRegistroAvaliador(const std::string& pParametros, const std::string& pEmpresa);
    std::string RetornaSelRegistroCombustivel(const std::string& pParametros);
    std::string RetornaObterModelo(const std::string& pParametros);
    std::string RetornagetObterOpcionais(const std::string& pEmp);
    std::string RetornagetObterComponente(const std::string& pEmp);
    std::string RetornaSelRegistroModelo(const std::string& pParametros, const std::string& pEmpresa);
    std::string RetornaObterCor(const std::string& pEmp);
    std::string RetornaReabrirAvaliacao(const std::string& pUsuario, const std::string& pEmpRev, const std::string& pAvaliacao);
    std::string RetornaConcluirAvaliacao(const std::string& pParametros, const std::string& pUsuario, const std::string& pEmpRev, const std::string& pAvaliacao);
    std::string RetornaAprovarAvaliacao(const std::string& pParametros, const std::string& pUsuario, const std::string& pEmpRev, const std::string& pAvaliacao);
    std::string RetornaObterMarcas(const std::string& pEmp, const std::string& pRev);
    std::string RetornaSelRegistroVendedor(const std::string& pParametros, const std::string& pEmpresa);
    std::string RetornaAlterarAvaliacaoCompleta(const std::string& pParametros, const std::string& pEmpRev, const std::string& pAvaliacao);
    std::string RetornaAtualizarCadastroClienteSimplificadoAAR(const std::string& pParametros);

    // Customers and vehicles.
    // Rows of the look-ups, defined in records/customer_lookup.h and records/vehicle_lookup.h.
    struct DadosCliente;
    struct DadosVeiculo;
    // The customer number of a document (fewer than 12 characters a CPF, else a CNPJ), 0
    // when none; pCliente, when given, receives the customer row.
    long long BuscaClientePorDocumento(const std::string& pDocumento, DadosCliente* pCliente = nullptr);
    // A new customer through TCliente; its number, or -1 with the refusal in pMensagens.
    long long CadastraClienteNovo(int pEmpresa, int pRevenda, const std::string& pDocumento, const std::string& pNome,
                                  const std::string& pDddTelefone, const std::string& pTelefone,
                                  const std::string& pEmail, const std::string& pDddCelular,
                                  const std::string& pCelular, bool pAceitaContato, std::string& pMensagens);
    void AtualizaAceitaContatoCanal(long long pCliente, bool pAceita);
    // Applies the keys present in pCliente with their audit trail; pCodigo, or -1.
    long long GravaAlteracaoCliente(int pEmpresa, int pRevenda, std::string& pMensagem,
                                    const platform::json::Value& pCliente, long long pCodigo);
    void GravaLogCadastroItem(long long pLogId, long long pCliente, long long pMotivo, const std::string& pValorAtual,
                              const std::string& pValorAnterior, const std::string& pCampo);
    std::string ListaClientes(const std::string& pParametros);
    // The chassis of a plate (fewer than 10 characters) or chassis, "" when none; pVeiculo,
    // when given, receives the vehicle row.
    std::string BuscaVeiculoPorChassiPlaca(const std::string& pChassiPlaca, DadosVeiculo* pVeiculo = nullptr);
    // GER_REVENDA.SITUACAO_VEICULO_FLYCHAT of the branch as stored, "" without a row.
    std::string SituacoesVeiculoCanal(int pEmpresa, int pRevenda);
    // Statements collected by dry runs.
    const std::string& TesteSQL() const { return sPvTesteSQL; }

    // Workshop scheduling (service/scheduling). The branch's channel department
    // (GER_REVENDA.DEPARTAMENTO_FLYCHAT, 0 without a row) and the calendar type of a date
    // ("F" a holiday, empty without a row); both also serve the outreach lists.
    int DepartamentoCanal(int pEmpresa, int pRevenda);
    void TipoDaData(int pEmpresa, int pRevenda, platform::time::DateTime pData, std::string& pTipo);
    // 1 when the channel appointment pAgendamento (a whole number) was confirmed, else 0;
    // the outcome is appended to pMensagem.
    int GravaConfirmacaoAgendamento(int pEmpresa, int pRevenda, const std::string& pAgendamento,
                                    std::string& pMensagem);
    // 1 when the appointment exists at pDataAgend (cancelled, or refused with the reasons in
    // pMensagem), 0 when it does not.
    int CancelaAgendamentoDMS(int pEmpresa, int pRevenda, long long pContato, long long pCliente,
                              platform::time::DateTime pDataAgend, std::string& pMensagem);
    // The module's consultant slot table: one consultant's free reception times per day,
    // every channel consultant's times per day, and the earliest free time among them.
    platform::json::Value CalculaHorariosLivres(int pEmpresa, int pRevenda, int pDias, int pConsultor,
                                                int pMecanico, platform::time::DateTime pData,
                                                const std::string& pTempo);
    platform::json::Value HorariosLivresPorDia(int pEmpresa, int pRevenda, int pDias, platform::time::DateTime pData,
                                               const std::string& pTempo);
    platform::json::Value PrimeiroHorarioLivreConsultores(int pEmpresa, int pRevenda, int pDias,
                                                          platform::time::DateTime pData, const std::string& pTempo);
    // Path of the service log; the slot engine's debug dumps go to its folder.
    const std::string& ArquivoLog() const { return sPvArquivoLog; }

    std::string sPbMensagem;   // last failure inside InicializaBanco
    bool bPbModoDebug = false;  // dry run of the appointment writer

    // The two connections; each throws DbError when the database could not be reached.
    platform::db::Connection& conVeltraKorvane();
    platform::db::Connection& conSQLConnetion();
    // A session apart from those two, to ask whether a commit that lost its session happened.
    std::unique_ptr<platform::db::Connection> NovaConexao();
    int Banco() const { return iPvBanco; }
    // An Oracle-dialect statement as this database runs it (translated for SQL Server).
    std::string SQLDoBanco(const std::string& pSql) const;
    const std::string& BancoTexto() const { return sPvBanco; }
    int Empresa() const { return iPvEmpresa; }
    int Revenda() const { return iPvRevenda; }
    // The DMS REST API's base URL: the settings' LinkPag, else the branch's, read on first use.
    const std::string& LinkPag();
    // The user the connection really uses: the one a whole connection string names, else the
    // settings' Usuario.
    std::string UsuarioDaConexao() const;
    // Kind, connect text and user of the database, never the password (for notices).
    std::string DescricaoDoBanco() const;
    // The settings' connect text (may be a whole ODBC string: never log it as it is).
    const std::string& ConexaoBanco() const { return sPvConexao; }
    // Path of the portal library from the settings; empty when none is configured.
    const std::string& BibliotecaPortal() const { return sPvBibliotecaPortal; }
    // Longest reply of an outside call (TamanhoMaximoResposta), in bytes.
    std::size_t TamanhoMaximoResposta() const { return static_cast<std::size_t>(iPvTamanhoMaximoResposta); }

    // Where the request's reply goes as it is written (reply_output.h); none outside a
    // request, and the operations then return their reply's text.
    void DefineSaida(SaidaDeResposta* pSaida) { mPvSaida = pSaida; }
    SaidaDeResposta* SaidaDaRequisicao() const { return mPvSaida; }

private:
    void SetaBancoDados();
    void SetaLinkPagPeloBanco();
    platform::db::Connection& AbreConexao(std::unique_ptr<platform::db::Connection>& pConexao);
    // Throws the reason the connections are missing, if they are.
    void ConfereConexao() const;
    std::unique_ptr<platform::db::Connection> AbreSessao();
    void RegistraFalhaDeInicio(const std::exception& e);
    void EscreveLog(std::string pTexto) const;
    void DescarregaLote() const;
    void RegistraUrl();
    platform::db::ConnectionSettings ParametrosConexao() const;
    int TipoJsonDoCampo(platform::db::FieldType tipo) const;
    std::string SQLLimitado(const std::string& pSql, long long pLimite) const;

    int iPvBanco = 0;  // 1 Oracle, 2 SQL Server, 0 neither
    SaidaDeResposta* mPvSaida = nullptr;
    int iPvEmpresa = 0;
    int iPvRevenda = 0;
    bool bPvLogAtivo = false;
    std::string sPvLinkPagEnd;
    bool bPvLinkPagResolvido = false;
    std::string sPvBanco;
    std::string sPvConexao;
    std::string sPvUsuarioBD;
    std::string sPvSenhaBD;
    std::string sPvDriverODBC;
    long long iPvTempoLimiteComando = 60;  // seconds
    std::string sPvArquivoLog;
    RetencaoLog mRetencaoLog;
    bool bPvRetendoLog = false;
    // Held entries in order; an empty one stands for the line of the DMS URL, read only if
    // the entries are written.
    mutable std::vector<std::optional<std::string>> mLogRetido;
    // While LiberaLog writes the held entries: gathered for one write.
    mutable std::optional<LoteDeLog> mLoteLog;
    std::string sPvBibliotecaPortal;
    std::string sPvTesteSQL;
    std::string sPvPastaConfig;
    std::string sPvArquivoConfig;
    std::string sPvErroConexao;  // why the connections are missing, raised on use
    bool bPvVerificaCertificado = true;
    std::string sPvArquivoCA;
    long long iPvTempoConexao = 10000;
    long long iPvTempoLimite = 30000;
    long long iPvTempoLimiteAcao = 45000;             // ms for all outside calls together
    long long iPvTamanhoMaximoResposta = 4194304;     // bytes of one outside reply
    // When the request's outside calls must have ended; set by its first one.
    mutable std::optional<std::chrono::steady_clock::time_point> mPrazoChamadas;
    std::unique_ptr<platform::httpc::Client> mHttpCliente;
    // Both opened on first use.
    std::unique_ptr<platform::db::Connection> mConexao;     // queries of the operations
    std::unique_ptr<platform::db::Connection> mConexaoAux;  // numerators, writers
};

}  // namespace korvane
