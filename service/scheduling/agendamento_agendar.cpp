// The booking class: the frame of Agendar, the validation and preparation of the three
// variants, and the slot checked again behind the resource locks.
#include "scheduling/agendamento_agendar.h"

#include <exception>
#include <memory>

#include "date_routines.h"
#include "db/db_error.h"
#include "records/sql_values.h"
#include "scheduling/agendamento_valores.h"
#include "scheduling/horarios_livres.h"
#include "scheduling/request_values.h"
#include "scheduling/trava_agenda.h"
#include "time/clock.h"

namespace korvane::scheduling {

namespace {

using platform::db::ResultSet;

// A booking whose locked resources were taken by another one in the meantime starts over
// from its validation; after this many tries it gives up.
constexpr int kTentativasAgendar = 3;
// Returned for a taken slot, both by the consultant's pre-lock check and after the last lost try.
// Agendar fails on any Mensagem that contains "Erro".
const char* const kHorarioOcupado = "Erro horario agendamanto ocupado! ";

// Thrown inside the transaction when the check behind the locks fails, so that Agendar starts over
// instead of reporting a failure.
class RecursoTomado : public std::exception {
public:
    const char* what() const noexcept override { return "recurso tomado"; }
};

}  // namespace

// Agora reads the platform clock by default. FConexao keeps only a pointer, so the connection must
// outlive this object.
TAgendamentoAgendar::TAgendamentoAgendar(platform::db::Connection& oPfConexao)
    : Agora([] { return platform::time::currentClock().now(); }), FConexao(&oPfConexao) {}

// Appends one solicitation per array element; earlier ones are not cleared, so calling it twice
// accumulates.
void TAgendamentoAgendar::SetSolicitacoesJson(const platform::json::Value& pSolicitacoes) {
    for (std::size_t i = 0; i < pSolicitacoes.size(); ++i)
        Solicitacoes.push_back(TAgendamentoSolicitacao::DoJson(pSolicitacoes.at(i)));
}

// The hour texts are kept at their minute: the slot search names its intervals "hh:mm", and
// the end of a box booking is read from the text.
void TAgendamentoAgendar::SetHoraInicio(const std::string& v) {
    FHoraInicio = HoraNoMinuto(v);
    // The full instant is the date of DataHoraAgendar plus the parsed time of day, so
    // DataHoraAgendar must be set first: booking on 2021-03-01 with "09:15" gives 2021-03-01
    // 09:15.
    FDataHoraInicio = DataHoraAgendar.datePart().addMs(ConverteHoraTexto(v).ms());
}

void TAgendamentoAgendar::SetHoraFim(const std::string& v) { FHoraFim = HoraNoMinuto(v); }

// Like SetHoraInicio, this and SetHoraEntrega depend on DataHoraAgendar already being set.
void TAgendamentoAgendar::SetHoraRecepcao(const std::string& v) {
    FHoraRecepcao = HoraNoMinuto(v);
    FDataHoraRecepcao = DataHoraAgendar.datePart().addMs(ConverteHoraTexto(v).ms());
}

void TAgendamentoAgendar::SetHoraEntrega(const std::string& v) {
    FHoraEntrega = HoraNoMinuto(v);
    FDataHoraEntrega = DataHoraAgendar.datePart().addMs(ConverteHoraTexto(v).ms());
}

// Toyota takes precedence over AgendaPorMecanico; with neither set, the consultant variant is
// used.
TAgendamentoAgendar::Variante TAgendamentoAgendar::VarianteDoAgendamento() const {
    if (Toyota) return Variante::Toyota;
    return AgendaPorMecanico ? Variante::Mecanico : Variante::Consultor;
}

// The tail of a WHERE clause that follows "EMPRESA = ". For example, sPvEmpresa "1" and sPvRevenda
// "2" give "1 AND REVENDA = 2".
std::string TAgendamentoAgendar::Escopo() const { return sPvEmpresa + " AND REVENDA = " + sPvRevenda; }

// The date literal follows the dialect picked by BancoNumero.
std::string TAgendamentoAgendar::Data(DateTime d) const { return DataSQLPorBanco(BancoNumero, d); }

// Returns the contact id on success. On any failure it returns -1 with Mensagem explaining why.
// Each try repeats the full validation before writing.
int TAgendamentoAgendar::Agendar(int NovoContatoID) {
    const Variante v = VarianteDoAgendamento();
    // The object as the caller filled it, for a new try after losing the slot.
    const TAgendamentoAgendar inicial = *this;
    for (int tentativa = 1;; ++tentativa) {
        // DataTermino starts at the booking time; the validation steps then add the attendance
        // time to it or replace it.
        DataTermino = DataHoraAgendar;
        Mensagem.clear();
        try {
            Valida(v);
        } catch (const std::exception& e) {
            Mensagem = "Erro exception ao validar agendamento [" + std::string(e.what()) + "]";
        }
        // Validation steps do not stop at the first problem; each appends its own "Erro ..." text.
        // All of them are judged together here, including a message made from a thrown exception.
        if (Mensagem.find("Erro") != std::string::npos) return -1;

        try {
            // The re-check behind the locks runs inside this transaction, before any insert.
            platform::db::Transaction t(Conexao());
            if (!ConfirmaHorarioTravado(v)) throw RecursoTomado();
            // RegistraCliente is optional; when it is set, its result becomes the client id before
            // the contact is inserted.
            if (RegistraCliente) SetClienteId(RegistraCliente());
            InsereContato(NovoContatoID);
            InsereAtendimento(v);
            GravaSolicitacoes(v);
            InsereProvidencia();
            // Commits, and passes a check that looks up the contact by company, branch and contact
            // id. A GravacaoIncerta raised here is reported below as an uncertain write.
            ConfirmaCommit(t, NovaSessao, [&](platform::db::Connection& c) {
                return ContatoGravado(c, sPvEmpresa, sPvRevenda, sPvContatoId);
            });
            return FContatoId;
        } catch (const RecursoTomado&) {
            // Rolled back with nothing written; validate again, the engine now sees the other booking.
            if (tentativa >= kTentativasAgendar) {
                Mensagem = kHorarioOcupado;
                return -1;
            }
            // TesteSQL is saved and put back, so it survives the reset while every other field
            // returns to the caller's state.
            const std::string testeSql = TesteSQL;
            *this = inicial;
            TesteSQL = testeSql;
        } catch (const GravacaoIncerta& e) {
            Mensagem = TextoGravacaoIncerta("agendamento", "o contato " + sPvContatoId, e.what());
            return -1;
        } catch (const std::exception& e) {
            Mensagem = "Exception ao gravar agendamento [" + std::string(e.what()) + "]";
            return -1;
        }
    }
}

// The consultant variant checks its slot last, after the services are loaded. The mechanic and
// Toyota variants run the slot engine first, because it picks the mechanic and consultants that
// CarregaServico and CarregaServicoSolicitado then use.
void TAgendamentoAgendar::Valida(Variante v) {
    switch (v) {
        case Variante::Consultor:
            CarregaVeiculo();
            CarregaParametrosCanal();
            CarregaConsultor();
            CarregaParametrosOficina();
            PreparaSolicitacoes();
            ValidaHorarioConsultor();
            break;
        case Variante::Mecanico:
            ValidaHorarioPorMecanico();
            CarregaVeiculo();
            CarregaParametrosCanal();
            CarregaParametrosOficina();
            PreparaSolicitacoes();
            break;
        case Variante::Toyota:
            ValidaHorarioToyota();
            CarregaVeiculo();
            CarregaParametrosCanal();
            CarregaParametrosOficina();
            PreparaSolicitacoesToyota();
            break;
    }
}

void TAgendamentoAgendar::CarregaVeiculo() {
    // A missing vehicle is an error only when both chassis and plate are empty; when the lookup
    // finds no row, the given fields stay unchanged.
    if (Chassi.empty() && Placa.empty()) {
        Mensagem += "Erro chassi nao encontrado e placa nao informada!";
        return;
    }
    const std::string chave = !Chassi.empty() ? Chassi : Placa;
    // A key shorter than 10 characters is searched as a plate and a longer one as a chassis,
    // whichever field it came from; a 7-character key goes to OFS.PLACA.
    const std::string onde = chave.size() < 10 ? " WHERE OFS.PLACA = " + TextoSQL(chave, Conexao().kind())
                                               : " WHERE OFS.CHASSI = " + TextoSQL(chave, Conexao().kind());
    // Sorted by KM_ATUAL descending, so the single row read is the one with the highest mileage.
    ResultSet rs = Conexao().query(
        "SELECT OFS.CHASSI, OFS.PLACA, OFS.MODELO, VMO.DES_MODELO, OFS.COR, VCO.DES_COR, VFM.DES_FAMILIA  , "
        "OFS.DTA_ATUALIZACAO_KM, OFS.KM_ATUAL  FROM OFI_FICHA_SEGUIMENTO OFS  INNER JOIN OFI_FICHA_PROPRIETARIO OFP ON "
        "(OFP.CHASSI = OFS.CHASSI)  LEFT OUTER JOIN VEI_MODELO VMO ON (OFS.EMPRESA = VMO.EMPRESA AND OFS.MODELO = "
        "VMO.MODELO)  LEFT JOIN VEI_FAMILIA VFM ON (VFM.EMPRESA = VMO.EMPRESA AND VFM.FAMILIA = VMO.FAMILIA)  LEFT "
        "OUTER JOIN VEI_COR VCO ON (OFS.EMPRESA = VCO.EMPRESA AND OFS.COR = VCO.COR) " +
        onde + " ORDER BY OFS.KM_ATUAL DESC");
    if (rs.eof()) return;
    Chassi = rs.asString("CHASSI");
    Placa = rs.asString("PLACA");
    // A null model is stored as the text "NULL".
    ModeloVeiculo = rs.isNull("MODELO") ? "NULL" : rs.asString("MODELO");
    const long long kmAtual = rs.isNull("KM_ATUAL") ? 0 : rs.asInteger("KM_ATUAL");
    // Mileage only ever rises: a null counts as 0, and FKm is replaced only by a larger value.
    if (kmAtual > FKm) SetKm(kmAtual);
}

void TAgendamentoAgendar::CarregaParametrosCanal() {
    ResultSet rs = Conexao().query(
        " SELECT USUARIO_FLYCHAT, DEPARTAMENTO_FLYCHAT,  MOTIVO_FLYCHAT, ORIGEM_TRAFEGO_FLYCHAT, TIPO_CONTATO_FLYCHAT, "
        "SUB_TIPO_CONTATO_FLYCHAT FROM GER_REVENDA WHERE EMPRESA = " +
        Escopo());
    struct Coluna {
        const char* nome;
        std::string* destino;
        const char* mensagem;
    };
    const Coluna colunas[] = {
        {"USUARIO_FLYCHAT", &Usuario, "Erro Usuário em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
        {"DEPARTAMENTO_FLYCHAT", &Departamento,
         "Erro Departamento em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
        {"ORIGEM_TRAFEGO_FLYCHAT", &OrigemTrafego,
         "Erro Origem Tráfego em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
        {"TIPO_CONTATO_FLYCHAT", &TipoContato,
         "Erro Tipo Contato em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
        {"SUB_TIPO_CONTATO_FLYCHAT", &SubTipoContato,
         "Erro SubTipo Contato em branco na aba Flychats do Parâmetro de Empresa/Revenda! "},
    };
    for (const Coluna& c : colunas) {
        // With no row, every required column fails, so all five messages are appended at once.
        if (rs.eof() || rs.isNull(c.nome))
            Mensagem += c.mensagem;
        else
            *c.destino = rs.asString(c.nome);
    }
}

void TAgendamentoAgendar::CarregaConsultor() {
    // Vendedor is set even when FConsultor is 0 or below; in that case the name lookup is skipped.
    Vendedor = sPvConsultorId;
    if (FConsultor <= 0) return;
    ResultSet rs = Conexao().query(
        " select FVD.VENDEDOR, FVD.NOME , OHR.TEMPO_ATENDIMENTO DIA_UTIL, OHRS.TEMPO_ATENDIMENTO SABADO  from "
        "FAT_VENDEDOR FVD  left join OFI_HORARIO_RECEPCAO OHR on (OHR.HORARIO_RECEPCAO = FVD.HORARIO_RECEPCAO and  "
        "OHR.EMPRESA = FVD.EMPRESA  and OHR.REVENDA = FVD.REVENDA  )  left join OFI_HORARIO_RECEPCAO OHRS on "
        "(OHRS.HORARIO_RECEPCAO = FVD.HORARIO_RECEPCAO_SABADO  and OHRS.EMPRESA = FVD.EMPRESA  and OHRS.REVENDA = "
        "FVD.REVENDA )  where FVD.EMPRESA = " +
        sPvEmpresa + " and FVD.REVENDA = " + sPvRevenda + " and FVD.VENDEDOR = " + Vendedor);
    if (rs.eof()) {
        VendedorNome.clear();
        return;
    }
    VendedorNome = rs.asString("NOME");
    // dayOfWeek() 7 selects the Saturday profile's attendance time and any other day the weekday
    // one. The time part is added to DataTermino, so 10:00 plus 00:30 gives 10:30.
    const char* coluna = DataHoraAgendar.dayOfWeek() == 7 ? "SABADO" : "DIA_UTIL";
    if (!rs.isNull(coluna)) DataTermino = DataTermino.addMs(rs.asDateTime(coluna).timePart().ms());
}

void TAgendamentoAgendar::CarregaParametrosOficina() {
    ResultSet rs = Conexao().query(
        "select TIPO_CONTATO, SUB_TIPO_CONTATO, FORMA_CONTATO, ORIGEM_TRAFEGO, POLITICA_PADRAO from OFI_PARAMETRO "
        "where EMPRESA = " +
        sPvEmpresa + " and REVENDA = " + sPvRevenda);
    // With no OFI_PARAMETRO row, both values are left empty.
    FormaContato = rs.eof() ? std::string() : rs.asString("FORMA_CONTATO");
    PoliticaPadrao = rs.eof() ? std::string() : rs.asString("POLITICA_PADRAO");
}

void TAgendamentoAgendar::CarregaItens(TAgendamentoSolicitacao& s) {
    // Kit parts and kit services load first, then the solicitation's own service; a solicitation
    // can have both.
    if (!s.Kit.empty()) {
        CarregaPecasKit(s);
        CarregaServicosKit(s);
    }
    if (!s.ServicoId.empty()) CarregaServicoSolicitacao(s);
}

void TAgendamentoAgendar::PreparaSolicitacoes() {
    // FDataHoraRef is a running cursor: each loaded service starts where the previous one ended.
    // For example, from 09:00, services of 1.5 h and 0.5 h get 09:00–10:30 and 10:30–11:00.
    FDataHoraRef = DataHoraAgendar;
    for (TAgendamentoSolicitacao& s : Solicitacoes) {
        CarregaItens(s);
        // A washing request counts only with code "S". Types not listed here keep their service
        // type unset.
        if (s.Tipo == "LAVAGEM" && s.Codigo == "S")
            TipoServicoLavagem(s);
        else if (s.Tipo == "SOLICITACAO")
            ValidaTipoServico(s);
        else if (s.Tipo == "REVISAO")
            TipoServicoRevisao(s);
    }
}

void TAgendamentoAgendar::PreparaSolicitacoesToyota() {
    FDataHoraRef = DataHoraAgendar;
    for (TAgendamentoSolicitacao& s : Solicitacoes) {
        CarregaItens(s);
        // For Toyota, any of these six types is validated as a service type code, and any other
        // type is left as it is.
        for (const char* tipo : {"LAVAGEM", "ALINHAMENTO", "SOLICITACAO", "REVISAO", "DIAGNOSTICO", "SANITIZACAO"}) {
            if (s.Tipo == tipo) {
                ValidaTipoServico(s);
                break;
            }
        }
    }
}

void TAgendamentoAgendar::CarregaPecasKit(TAgendamentoSolicitacao& s) {
    s.Kit = InteiroDoTexto(s.Kit);  // written unquoted from here on
    ResultSet rs = Conexao().query(
        " select PPK.ITEM_ESTOQUE, PPK.QUANTIDADE, PPK.VAL_UNITARIO  from PEC_PECAS_KIT PPK  inner join PEC_KIT PK on "
        "(PK.EMPRESA = PPK.EMPRESA AND PK.KIT = PPK.KIT)  where  PK.EMPRESA = " +
        sPvEmpresa + " and PK.KIT = " + s.Kit);
    for (; !rs.eof(); rs.next()) {
        TSolicitacaoPeca p;
        p.ItemId = rs.asInteger("ITEM_ESTOQUE");
        // A null quantity or price is read as 0.
        p.Quantidade = rs.isNull("QUANTIDADE") ? 0 : static_cast<int>(rs.asInteger("QUANTIDADE"));
        p.ValorUnitario = rs.isNull("VAL_UNITARIO") ? 0 : rs.asFloat("VAL_UNITARIO");
        s.Pecas.push_back(p);
    }
}

void TAgendamentoAgendar::CarregaServicosKit(TAgendamentoSolicitacao& s) {
    s.Kit = InteiroDoTexto(s.Kit);
    ResultSet rs = Conexao().query(
        " select PKS.SERVICO, PKS.UNIDADE_TEMPO, PKS.VAL_UNITARIO, OMO.DES_RESUMIDA,  OSV.MAODEOBRA  from "
        "PEC_KIT_SERVICO PKS  inner join PEC_KIT PK on (PK.EMPRESA = PKS.EMPRESA AND PK.KIT = PKS.KIT)  inner join "
        "OFI_SERVICO OSV on (OSV.EMPRESA = PK.EMPRESA and OSV.SERVICO = PKS.SERVICO)  inner join OFI_MAODEOBRA OMO on "
        "(OMO.EMPRESA = PK.EMPRESA and OMO.MAODEOBRA = OSV.MAODEOBRA)  where  PK.EMPRESA = " +
        sPvEmpresa + " and PK.KIT = " + s.Kit);
    for (; !rs.eof(); rs.next()) {
        const int servico = static_cast<int>(rs.asInteger("SERVICO"));
        // Outside the consultant variant, each kit service is reloaded from OFI_SERVICO with its
        // mechanic, and the kit row's own time and price are not used. Only the consultant variant
        // takes UNIDADE_TEMPO and VAL_UNITARIO from the kit, with no mechanic.
        if (VarianteDoAgendamento() != Variante::Consultor) {
            CarregaServicoSolicitado(s, servico);
            continue;
        }
        TSolicitacaoServico sv;
        sv.ServicoId = servico;
        sv.SetMOPAF(rs.asString("MAODEOBRA"));
        sv.MaoDeObra = rs.asString("MAODEOBRA");
        sv.Descricao = rs.asString("DES_RESUMIDA");
        sv.Tempo = rs.isNull("UNIDADE_TEMPO") ? 0 : rs.asFloat("UNIDADE_TEMPO");
        sv.ValorUnitario = rs.isNull("VAL_UNITARIO") ? 0 : rs.asFloat("VAL_UNITARIO");
        sv.DataInicio = FDataHoraRef;
        // The hours are converted to a duration and the shared cursor is advanced, so the next
        // service starts at this service's end.
        FDataHoraRef = FDataHoraRef.addMs(HorasParaTempo(sv.Tempo).ms());
        sv.DataFim = FDataHoraRef;
        s.Servicos.push_back(std::move(sv));
    }
}

void TAgendamentoAgendar::CarregaServicoSolicitado(TAgendamentoSolicitacao& s, int servico) {
    // Mechanic precedence: Toyota uses the engine's mechanic; otherwise the solicitation's own
    // mechanic if above 0, else the booking's.
    int mecanico = FMecanicoId;
    if (Toyota)
        mecanico = iPvToyotaMecanico;
    else if (s.MecanicoId > 0)
        mecanico = s.MecanicoId;
    CarregaServico(s, mecanico, servico);
}

void TAgendamentoAgendar::CarregaServicoSolicitacao(TAgendamentoSolicitacao& s) {
    const int servico = InteiroDoTextoValor(s.ServicoId);
    // ServicoId is rewritten as the normalized number's text, which is also what the "inexistente"
    // message shows.
    s.ServicoId = std::to_string(servico);
    CarregaServico(s, Toyota ? iPvToyotaMecanico : FMecanicoId, servico);
}

void TAgendamentoAgendar::CarregaServico(TAgendamentoSolicitacao& s, int mecanico, int servico) {
    ResultSet mec = Conexao().query(" SELECT MECANICO , NOME , SECAO_OFICINA  FROM OFI_MECANICO  WHERE EMPRESA = " +
                                    sPvEmpresa + " AND REVENDA = " + sPvRevenda +
                                    " AND MECANICO = " + std::to_string(mecanico));
    // SecaoOficina is a member: an unknown mechanic leaves the previous value, which is then
    // copied into this service.
    if (!mec.eof()) SecaoOficina = mec.asString("SECAO_OFICINA");
    ResultSet rs = Conexao().query(
        " SELECT OS.EMPRESA, OS.SERVICO, OS.MAODEOBRA, OS.UNIDADE_TEMPO,  OMO.DES_RESUMIDA, OS.VAL_SERVICO_UNITARIO  "
        "FROM OFI_SERVICO OS  INNER JOIN OFI_MAODEOBRA OMO ON (OMO.EMPRESA = OS.EMPRESA AND OMO.MAODEOBRA = "
        "OS.MAODEOBRA)  WHERE OS.EMPRESA = " +
        sPvEmpresa + " AND OS.SERVICO = " + std::to_string(servico));
    if (rs.eof()) {
        // An unknown service adds an error and loads nothing, so the time cursor does not move.
        Mensagem += "Erro servicoId " + s.ServicoId + " inexistente! ";
        return;
    }
    TSolicitacaoServico sv;
    sv.ServicoId = static_cast<int>(rs.asInteger("SERVICO"));
    sv.MecanicoId = mecanico;
    sv.SecaoOficina = SecaoOficina;
    sv.Tempo = rs.isNull("UNIDADE_TEMPO") ? 0 : rs.asFloat("UNIDADE_TEMPO");
    sv.SetMOPAF(rs.asString("MAODEOBRA"));
    sv.MaoDeObra = rs.asString("MAODEOBRA");
    sv.Descricao = rs.asString("DES_RESUMIDA");
    sv.ValorUnitario = rs.isNull("VAL_SERVICO_UNITARIO") ? 0 : rs.asFloat("VAL_SERVICO_UNITARIO");
    sv.DataInicio = FDataHoraRef;
    FDataHoraRef = FDataHoraRef.addMs(HorasParaTempo(sv.Tempo).ms());
    sv.DataFim = FDataHoraRef;
    // A zero or null service price falls back to the public price of the branch's default price
    // policy; if that is missing too, the price stays 0.
    if (sv.ValorUnitario == 0) {
        ResultSet preco = Conexao().query(
            " SELECT OPR.EMPRESA , OPR.REVENDA , OPR.POLITICA_PADRAO , OPP.PRC_PUBLICO  FROM OFI_PARAMETRO OPR  INNER "
            "JOIN OFI_POLITICA_PRECO OPP ON (OPP.EMPRESA = OPR.EMPRESA AND OPP.REVENDA = OPR.REVENDA  AND "
            "OPR.POLITICA_PADRAO = OPP.POLITICA_PRECO)  WHERE OPR.EMPRESA = " +
            sPvEmpresa + " AND OPR.REVENDA = " + sPvRevenda);
        if (!preco.eof() && !preco.isNull("PRC_PUBLICO")) sv.ValorUnitario = preco.asFloat("PRC_PUBLICO");
    }
    s.Servicos.push_back(std::move(sv));
}

void TAgendamentoAgendar::TipoServicoLavagem(TAgendamentoSolicitacao& s) {
    // The description is set even when no washing type is found.
    s.Descricao = "Cliente solicita lavagem";
    // The type taken is the first one with OS type 'E' whose description contains LAVAGEM.
    ResultSet rs = Conexao().query("SELECT TIPO_SERVICO, TIPO_SERVICO_OS FROM OFI_TIPO_SERVICO WHERE EMPRESA = " +
                                   sPvEmpresa + " AND REVENDA = " + sPvRevenda + " AND TIPO_SERVICO_OS  = " + "'E'" +
                                   " AND DES_TIPO_SERVICO LIKE '%LAVAGEM%' ");
    if (rs.eof()) return;
    s.TipoServico = rs.asString("TIPO_SERVICO");
    s.TipoServicoOs = rs.asString("TIPO_SERVICO_OS");
}

void TAgendamentoAgendar::TipoServicoRevisao(TAgendamentoSolicitacao& s) {
    // The revision code goes unquoted: a code that is no number finds no revision.
    const std::optional<std::string> codigo = NumeroSQL(s.Codigo);
    if (!codigo) return;
    ResultSet rs = Conexao().query(
        " select OTS.TIPO_SERVICO, OTS.TIPO_SERVICO_OS, ORS.DES_REVISAO_SERVICO, ORS.TIPO_REVISAO_SERVICO  from "
        "OFI_TIPO_SERVICO OTS  inner join OFI_REVISAO_SERVICO ORS on (ORS.TIPO_SERVICO = OTS.TIPO_SERVICO)  where "
        "OTS.EMPRESA = " +
        sPvEmpresa + " and OTS.REVENDA = " + sPvRevenda + " and ORS.TIPO_REVISAO_SERVICO = " + *codigo);
    if (rs.eof()) return;
    s.TipoServico = rs.asString("TIPO_SERVICO");
    s.TipoServicoOs = rs.asString("TIPO_SERVICO_OS");
}

void TAgendamentoAgendar::ValidaTipoServico(TAgendamentoSolicitacao& s) {
    ResultSet rs = Conexao().query("select TIPO_SERVICO, TIPO_SERVICO_OS  from OFI_TIPO_SERVICO where EMPRESA = " +
                                   sPvEmpresa + " and REVENDA = " + sPvRevenda +
                                   " and TIPO_SERVICO = " + TextoSQL(s.Codigo, Conexao().kind()));
    if (rs.eof()) {
        Mensagem += "Erro Tipo de Servico " + s.Codigo + " nao encontrado! ";
        return;
    }
    // The validated code becomes TipoServico, and only the OS type is read from the row.
    s.TipoServico = s.Codigo;
    s.TipoServicoOs = rs.asString("TIPO_SERVICO_OS");
}

void TAgendamentoAgendar::ValidaHorarioConsultor() {
    // With ValidarHorario off there is no busy check, and ConfirmaHorarioTravado accepts the slot
    // without locking.
    if (!ValidarHorario) return;
    // The slot is busy if the consultant has an appointment at exactly this instant whose
    // situation is null or anything other than 'E' or 'O'.
    ResultSet rs = Conexao().query(" select CONTATO from OFI_ATENDIMENTO  where EMPRESA = " + sPvEmpresa +
                                   " and REVENDA =  " + sPvRevenda + " and VENDEDOR_AGENDADO = " + sPvConsultorId +
                                   " and DTA_AGENDAMENTO = " + Data(DataHoraAgendar) +
                                   " AND (SITUACAO_AGENDAMENTO not in ('E', 'O') OR SITUACAO_AGENDAMENTO IS NULL) ");
    if (!rs.eof()) Mensagem += kHorarioOcupado;
}

// The engine searches the single booking day inside the requested hour texts. Services go in by
// number (the Toyota kind when asked) and kits by kit number. The engine takes the dialect as text
// (BancoTexto), while Data uses BancoNumero.
void TAgendamentoAgendar::PreparaMotor(THorariosLivres& motor, bool toyota) const {
    motor.Banco = BancoTexto;
    motor.Empresa = FEmpresa;
    motor.Revenda = FRevenda;
    motor.DataInicialBusca = DataHoraAgendar;
    motor.NroDias = 1;
    motor.HoraInicio = FHoraInicio;
    motor.HoraFim = FHoraFim;
    motor.HoraRecepcao = FHoraRecepcao;
    motor.HoraEntrega = FHoraEntrega;
    for (const TAgendamentoSolicitacao& s : Solicitacoes) {
        if (!s.ServicoId.empty()) {
            if (toyota)
                motor.IncluirServicoToyota(InteiroDoTextoValor(s.ServicoId));
            else
                motor.IncluirServico(InteiroDoTextoValor(s.ServicoId));
        }
        if (!s.Kit.empty()) motor.IncluirServicoKit(InteiroDoTextoValor(s.Kit));
    }
}

void TAgendamentoAgendar::ValidaHorarioPorMecanico() {
    THorariosLivres motor(Conexao());
    PreparaMotor(motor, false);
    motor.VerificarHorariosSolicitadosPorMecanicos();
    // The engine reports -1 when it found no free mechanic or consultant.
    if (motor.MecanicoId < 0)
        throw std::runtime_error("Nao foi encontrado este " + FHoraInicio + " - " + FHoraFim +
                                 " horário livre para solicitações! ");
    SetMecanicoId(motor.MecanicoId);
    if (motor.ConsultorRecepcao < 0)
        throw std::runtime_error("Nao foi encontrado este " + FHoraRecepcao + " horário livre para consultor recepcao! ");
    SetConsultorId(motor.ConsultorRecepcao);
    // Vendedor is copied after SetConsultorId, so it carries the engine's consultant. Both Toyota
    // consultant fields get the reception consultant, because the locked re-check for this variant
    // uses iPvToyotaConsultorRecepcao.
    Vendedor = sPvConsultorId;
    iPvToyotaConsultorRecepcao = motor.ConsultorRecepcao;
    iPvToyotaConsultorEntrega = motor.ConsultorRecepcao;
    // This variant's end is the reception instant.
    DataTermino = FDataHoraRecepcao;
}

void TAgendamentoAgendar::ValidaHorarioToyota() {
    THorariosLivres motor(Conexao());
    PreparaMotor(motor, true);
    motor.VerificarHorariosSolicitadosToyota();
    if (motor.MecanicoId < 0)
        throw std::runtime_error("Nao foi encontrado este " + FHoraInicio + " - " + FHoraFim +
                                 " horário livre para solicitações! ");
    iPvToyotaMecanico = motor.MecanicoId;
    // The express box chosen by the engine is kept for the booking.
    sPvBoxExpressa = motor.BoxExpressa;
    if (motor.ConsultorRecepcao < 0)
        throw std::runtime_error("Nao foi encontrado este " + FHoraRecepcao + " horário livre para consultor recepcao! ");
    iPvToyotaConsultorRecepcao = motor.ConsultorRecepcao;
    if (motor.ConsultorEntrega < 0)
        throw std::runtime_error("Nao foi encontrado este " + FHoraEntrega + " horário livre para consultor entrega! ");
    iPvToyotaConsultorEntrega = motor.ConsultorEntrega;
    DataTermino = TextoISOParaDateTime(platform::time::formatDateTime("yyyy/mm/dd", DataHoraAgendar) + FHoraFim + ":00");
}

// Runs behind the resource locks inside the transaction and repeats the checks that validation
// made. A false result makes Agendar throw RecursoTomado and start over.
bool TAgendamentoAgendar::ConfirmaHorarioTravado(Variante v) {
    switch (v) {
        case Variante::Consultor: {
            if (!ValidarHorario) return true;
            TravaRecursos(Conexao(), BancoNumero, FEmpresa, FRevenda, {}, {FConsultor});
            // A lost slot is detected by any change to Mensagem. Mensagem is then restored, so the
            // retry does not carry the busy message.
            const std::string antes = Mensagem;
            ValidaHorarioConsultor();
            if (Mensagem == antes) return true;
            Mensagem = antes;
            return false;
        }
        case Variante::Mecanico: {
            TravaRecursos(Conexao(), BancoNumero, FEmpresa, FRevenda, {FMecanicoId}, {iPvToyotaConsultorRecepcao});
            THorariosLivres motor(Conexao());
            PreparaMotor(motor, false);
            motor.VerificarHorariosSolicitadosPorMecanicos();
            // The engine runs again with the same input: the chosen mechanic must still offer the
            // interval and the consultant must be free at the reception instant.
            return MecanicoOfereceIntervalo(motor, FMecanicoId) &&
                   ConsultorLivreEm(motor, iPvToyotaConsultorRecepcao, FDataHoraRecepcao);
        }
        case Variante::Toyota: {
            TravaRecursos(Conexao(), BancoNumero, FEmpresa, FRevenda, {iPvToyotaMecanico},
                          {iPvToyotaConsultorRecepcao, iPvToyotaConsultorEntrega});
            THorariosLivres motor(Conexao());
            PreparaMotor(motor, true);
            motor.VerificarHorariosSolicitadosToyota();
            return BoxDoMecanicoOfereceIntervalo(motor, iPvToyotaMecanico) &&
                   ConsultorLivreEm(motor, iPvToyotaConsultorRecepcao, FDataHoraRecepcao) &&
                   ConsultorLivreEm(motor, iPvToyotaConsultorEntrega, FDataHoraEntrega);
        }
    }
    // Reached only for a value outside the three variants, and it counts as a lost slot.
    return false;
}

}  // namespace korvane::scheduling
