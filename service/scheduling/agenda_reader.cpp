/*
 * Reads from the database what the scheduling search needs: calendar day types, services and kit
 * services, the channel lists, consultants and mechanics, their schedule profile codes and profile
 * rows, their appointments inside a time window, and boxes. LeitorAgendaBanco keeps day types in
 * tipos_ for one company and branch at a time. PreparaConsultores and PreparaMecanicos each fill a
 * Lote in a few statements. After they run, single lookups whose scope, and for appointments whose
 * mechanic and window, the batch accepts are answered from memory; other lookups run one statement
 * each. Statements are built by joining numbers and driver-formatted date literals into the SQL
 * text.
 */
#include "scheduling/agenda_reader.h"

#include <algorithm>

#include "date_routines.h"
#include "scheduling/channel_list.h"

namespace korvane::scheduling {

using platform::db::ResultSet;

namespace {

std::string Num(int n) { return std::to_string(n); }

// Date literals are formatted for the connection's driver kind held in the scope, so the same
// statement text works on each supported database.
std::string Lit(const EscopoAgenda& e, DateTime d) { return DataSQLPorDriver(e.Banco, d); }

std::string EmpRev(const EscopoAgenda& e) {
    // Follows a caller's "EMPRESA = ". For example, Empresa 1 and Revenda 2 give "1 AND REVENDA =
    // 2".
    return Num(e.Empresa) + " AND REVENDA = " + Num(e.Revenda);
}

// Only the time of day is kept, so profile hours can be compared with the time part of any date.
DateTime HoraDoDia(const ResultSet& rs, const char* coluna) { return rs.asDateTime(coluna).timePart(); }

int Inteiro(const ResultSet& rs, const char* coluna) { return static_cast<int>(rs.asInteger(coluna)); }

std::string Texto(const ResultSet& rs, const char* coluna) { return rs.asString(coluna); }

Agendamento LeAgendamento(const ResultSet& rs, std::size_t ini, std::size_t fim) {
    Agendamento a;
    a.Inicio = rs.asDateTime(ini);
    // Fim is set only when the end column is not null; otherwise it keeps Agendamento's default.
    if (!rs.isNull(fim)) a.Fim = rs.asDateTime(fim);
    return a;
}

// Returns before asking for column positions when there is no row. Otherwise the positions are
// looked up once, not per row.
std::vector<Agendamento> LeAgendamentos(ResultSet rs, const char* colunaFim) {
    std::vector<Agendamento> lista;
    if (rs.eof()) return lista;
    lista.reserve(rs.rowCount());
    const std::size_t ini = rs.columnIndex("DTA_AGENDAMENTO");
    const std::size_t fim = rs.columnIndex(colunaFim);
    for (; !rs.eof(); rs.next()) {
        lista.push_back(LeAgendamento(rs, ini, fim));
    }
    return lista;
}

// Matches an appointment that overlaps the window [w1, w2): it starts inside, ends inside, or
// spans it. With a window of 08:00 to 09:00, 07:30–08:30 matches the second case, 08:15–10:00 the
// first and 07:00–10:00 the third. One ending exactly at 08:00, or starting exactly at 09:00,
// matches none.
std::string CondicaoJanela(const char* alias, const char* colunaFim, const std::string& w1, const std::string& w2) {
    const std::string ini = std::string(alias) + ".DTA_AGENDAMENTO";
    const std::string fim = std::string(alias) + "." + colunaFim;
    return " AND ( "
           "  (" + ini + " >= " + w1 + "   AND " + ini + " < " + w2 + " ) "
           " OR "
           "  (" + fim + " > " + w1 + "   AND " + fim + " <= " + w2 + " ) "
           " OR "
           "  (" + ini + " < " + w1 + "   AND " + fim + " > " + w2 + " ) "
           " ) ";
}

LinhaHorarioRecepcao LeRecepcao(const ResultSet& rs) {
    LinhaHorarioRecepcao l;
    l.HoraInicio = HoraDoDia(rs, "HORA_INICIO");
    l.HoraFim = HoraDoDia(rs, "HORA_FIM");
    l.TempoAtendimento = HoraDoDia(rs, "TEMPO_ATENDIMENTO");
    l.Intervalos[0] = {HoraDoDia(rs, "INTERVALO1_INI"), HoraDoDia(rs, "INTERVALO1_FIM")};
    l.Intervalos[1] = {HoraDoDia(rs, "INTERVALO2_INI"), HoraDoDia(rs, "INTERVALO2_FIM")};
    l.Intervalos[2] = {HoraDoDia(rs, "INTERVALO3_INI"), HoraDoDia(rs, "INTERVALO3_FIM")};
    return l;
}

LinhaHorarioMecanico LeTurnos(const ResultSet& rs) {
    LinhaHorarioMecanico l;
    l.InicioTurno1 = HoraDoDia(rs, "INICIO_TURNO1");
    l.FinalTurno1 = HoraDoDia(rs, "FINAL_TURNO1");
    l.InicioTurno2 = HoraDoDia(rs, "INICIO_TURNO2");
    l.FinalTurno2 = HoraDoDia(rs, "FINAL_TURNO2");
    l.Intervalo1 = {HoraDoDia(rs, "INICIO_INTERVALO1"), HoraDoDia(rs, "FINAL_INTERVALO1")};
    l.Intervalo2 = {HoraDoDia(rs, "INICIO_INTERVALO2"), HoraDoDia(rs, "FINAL_INTERVALO2")};
    return l;
}

// Both column lists end with "WHERE EMPRESA = " so that callers append EmpRev. The batch
// statements put the profile key column right after "SELECT " so each row can be assigned to its
// code.
const char* const kColunasRecepcao =
    "HORA_INICIO, HORA_FIM, TEMPO_ATENDIMENTO,  INTERVALO1_INI, INTERVALO1_FIM, INTERVALO2_INI, "
    "INTERVALO2_FIM, INTERVALO3_INI, INTERVALO3_FIM  FROM OFI_HORARIO_RECEPCAO WHERE EMPRESA = ";
const char* const kColunasTurnos =
    "INICIO_TURNO1 , FINAL_TURNO1 , INICIO_TURNO2 , FINAL_TURNO2  , INICIO_INTERVALO1 , FINAL_INTERVALO1 "
    ", INICIO_INTERVALO2 , FINAL_INTERVALO2  FROM OFI_HORARIO_MECANICO WHERE EMPRESA = ";

// The appointments of the consultant search, without the "who" condition.
std::string SqlAgendamentosConsultor(const EscopoAgenda& e, DateTime de, DateTime ate, const char* colunasExtra) {
    return std::string("SELECT OAT.CONTATO, OAT.DTA_AGENDAMENTO, OAT.CHASSI, OAT.PLACA, OAT.MODELO,  OAT.VENDEDOR_AGENDADO, "
                       "OAT.CLIENTE_EMISSAO_NF, OAT.DTA_TERMINO") + colunasExtra +
           "  FROM OFI_ATENDIMENTO OAT LEFT JOIN OFI_SERVICO_SOLICITADO OSS ON "
           "(OSS.EMPRESA = OAT.EMPRESA  AND OSS.REVENDA = OAT.REVENDA      AND OSS.CONTATO = OAT.CONTATO)  WHERE "
           "OAT.EMPRESA = " +
           Num(e.Empresa) + " AND OAT.REVENDA = " + Num(e.Revenda) + " AND OAT.ORIGEM = 'O'" +
           " and OAT.DTA_AGENDAMENTO > " + Lit(e, DateTime()) + " AND OAT.DTA_TERMINO IS NOT NULL " +
           CondicaoJanela("OAT", "DTA_TERMINO", Lit(e, de), Lit(e, ate));
}

// Appointments in situation E or O are left out. A null situation is kept on purpose, since NOT IN
// alone would drop it.
const char* const kSituacaoAtiva = " AND (OAT.SITUACAO_AGENDAMENTO not in ('E', 'O') OR OAT.SITUACAO_AGENDAMENTO IS NULL) ";

std::string SqlProgramacao(const EscopoAgenda& e, DateTime de, DateTime ate) {
    return "SELECT OPO.CONTATO, OPO.DTA_AGENDAMENTO, OPO.MECANICO, OPO.DTA_ENCERRAMENTO  FROM "
           "OFI_PROGRAMACAO_OFICINA OPO WHERE OPO.EMPRESA = " +
           Num(e.Empresa) + " AND OPO.REVENDA = " + Num(e.Revenda) +
           CondicaoJanela("OPO", "DTA_ENCERRAMENTO", Lit(e, de), Lit(e, ate));
}

// Profile codes (both of them) of the resources read, for the profile statement's IN list.
std::vector<int> CodigosDosPerfis(const std::map<int, std::optional<CodigosHorario>>& codigos) {
    // Both the weekday and the Saturday code of each resource that was read are collected;
    // resources without a row stay nullopt and add nothing. Sorting and unique make a code shared
    // by several people appear once; for example, {3,5} and {3,7} give 3,5,7.
    std::vector<int> lista;
    for (const auto& [id, c] : codigos)
        if (c) {
            lista.push_back(c->SegSex);
            lista.push_back(c->Sab);
        }
    std::sort(lista.begin(), lista.end());
    lista.erase(std::unique(lista.begin(), lista.end()), lista.end());
    return lista;
}

// The TIPO_TOYOTA and skill-level columns are read only when the statement selected them;
// otherwise those fields keep ServicoLido's defaults.
ServicoLido LeServico(const ResultSet& rs, bool comTipoToyota) {
    ServicoLido s;
    s.Servico = Inteiro(rs, "SERVICO");
    s.TempoHoras = rs.asFloat("UNIDADE_TEMPO");
    if (comTipoToyota) {
        s.TipoToyota = Texto(rs, "TIPO_TOYOTA");
        s.NivelHabilidade = Inteiro(rs, "NIVEL_HABILIDADE_TOYOTA");
    }
    return s;
}

}  // namespace

void LeitorAgendaBanco::TrocaEscopoCalendario(const EscopoAgenda& e) {
    // Cached day types belong to one company and branch. A scope change clears them, so a day of
    // another branch is never answered from the cache.
    if (calUsado_ && calEmpresa_ == e.Empresa && calRevenda_ == e.Revenda) return;
    tipos_.clear();
    calEmpresa_ = e.Empresa;
    calRevenda_ = e.Revenda;
    calUsado_ = true;
}

void LeitorAgendaBanco::PreparaCalendario(const EscopoAgenda& e, DateTime de, DateTime ate) {
    TrocaEscopoCalendario(e);
    // Only whole days count, and a range whose end comes before its start reads nothing.
    de = de.datePart();
    ate = ate.datePart();
    if (ate < de) return;
    bool falta = false;
    // The statement runs only when at least one day of the range is not cached yet; it then reads
    // the whole range.
    for (DateTime d = de; d <= ate && !falta; d = d.addDays(1)) falta = !tipos_.contains(d);
    if (!falta) return;
    ResultSet rs = conexao_.query(" select DTA_CALENDARIO, TIPO_DA_DATA from GER_CALENDARIO  where EMPRESA = " +
                                  Num(e.Empresa) + " and REVENDA = " + Num(e.Revenda) +
                                  " and DTA_CALENDARIO >= " + Lit(e, de) + " and DTA_CALENDARIO <= " + Lit(e, ate));
    std::map<DateTime, std::string> lidos;
    for (; !rs.eof(); rs.next()) {
        const DateTime d = rs.asDateTime("DTA_CALENDARIO");
        // The day lookup matches midnight only; a row with a time of day names no day.
        if (d.hasTime()) continue;
        // try_emplace keeps the first row read for a day that appears more than once.
        lidos.try_emplace(d, Texto(rs, "TIPO_DA_DATA"));
    }
    // Every day of the range gets an entry, an empty text when the calendar has no row, so later
    // TipoDaData calls for those days never query again.
    for (DateTime d = de; d <= ate; d = d.addDays(1)) {
        auto it = lidos.find(d);
        tipos_[d] = it == lidos.end() ? std::string() : it->second;
    }
}

std::string LeitorAgendaBanco::TipoDaData(const EscopoAgenda& e, DateTime dia) {
    TrocaEscopoCalendario(e);
    const DateTime d = dia.datePart();
    if (auto it = tipos_.find(d); it != tipos_.end()) return it->second;
    ResultSet rs = conexao_.query(" select TIPO_DA_DATA from GER_CALENDARIO  where EMPRESA = " + Num(e.Empresa) +
                                  " and REVENDA = " + Num(e.Revenda) + " and DTA_CALENDARIO = " + Lit(e, d));
    // A day without a calendar row is cached as an empty text too, so the statement runs once per
    // day.
    std::string tipo = rs.eof() ? std::string() : rs.asString(0);
    tipos_[d] = tipo;
    return tipo;
}

std::optional<ServicoLido> LeitorAgendaBanco::Servico(const EscopoAgenda& e, int servico, bool comTipoToyota) {
    // Only with comTipoToyota does the statement select the two extra columns LeServico reads.
    // LeServico reads by column name, so the two column orders do not matter.
    const std::string colunas = comTipoToyota
                                    ? "SELECT OS.SERVICO,OM.TIPO_TOYOTA,OS.UNIDADE_TEMPO,OM.NIVEL_HABILIDADE_TOYOTA   "
                                    : "SELECT OS.SERVICO,OS.UNIDADE_TEMPO  ";
    ResultSet rs = conexao_.query(colunas +
                                  "FROM OFI_SERVICO OS  INNER JOIN OFI_MAODEOBRA OM ON (OM.EMPRESA = OS.EMPRESA AND "
                                  "OM.MAODEOBRA = OS.MAODEOBRA)  WHERE OS.EMPRESA = " +
                                  Num(e.Empresa) + " AND OS.SERVICO =  " + Num(servico));
    // Only the first row is used; no row gives nullopt.
    if (rs.eof()) return std::nullopt;
    return LeServico(rs, comTipoToyota);
}

std::vector<ServicoLido> LeitorAgendaBanco::ServicosDoKit(const EscopoAgenda& e, int kit) {
    ResultSet rs = conexao_.query(
        " SELECT OS.SERVICO,OS.UNIDADE_TEMPO,OM.TIPO_TOYOTA,OM.NIVEL_HABILIDADE_TOYOTA  FROM PEC_KIT_SERVICO PKS  "
        "INNER JOIN OFI_SERVICO OS ON (OS.EMPRESA = PKS.EMPRESA AND OS.SERVICO = PKS.SERVICO)  INNER JOIN "
        "OFI_MAODEOBRA OM ON (OM.EMPRESA = OS.EMPRESA AND OM.MAODEOBRA = OS.MAODEOBRA)  WHERE PKS.EMPRESA = " +
        Num(e.Empresa) + " AND PKS.KIT =  " + Num(kit));
    std::vector<ServicoLido> lista;
    // Kit services are always read with the TIPO_TOYOTA columns, because the kit statement selects
    // them.
    for (; !rs.eof(); rs.next()) lista.push_back(LeServico(rs, true));
    return lista;
}

std::optional<std::string> LeitorAgendaBanco::ListaDaRevenda(const EscopoAgenda& e, const char* coluna) {
    // Only the first GER_REVENDA row is read, and a missing row gives nullopt.
    ResultSet rs = conexao_.query(std::string(" SELECT ") + coluna + " FROM GER_REVENDA  WHERE EMPRESA = " + EmpRev(e));
    if (rs.eof()) return std::nullopt;
    return rs.asString(0);
}

std::optional<std::string> LeitorAgendaBanco::VendedoresCanal(const EscopoAgenda& e) {
    return ListaDaRevenda(e, "VENDEDORES_FLYCHAT");
}

std::optional<std::string> LeitorAgendaBanco::MecanicosCanal(const EscopoAgenda& e) {
    return ListaDaRevenda(e, "MECANICOS_FLYCHAT");
}

std::vector<PessoaCanal> LeitorAgendaBanco::Consultores(const EscopoAgenda& e, const std::vector<int>& codigos) {
    // Only consultants that are active and receive contacts are returned, so the result may be
    // shorter than codigos.
    ResultSet rs = conexao_.query(" SELECT VENDEDOR , NOME , USUARIO FROM FAT_VENDEDOR  WHERE EMPRESA = " + EmpRev(e) +
                                  " AND VENDEDOR IN (" + ListaSQL(codigos) + ") " + " AND ATIVO = 'S'" +
                                  " AND RECEBE_CONTATOS = 'S'");
    std::vector<PessoaCanal> lista;
    for (; !rs.eof(); rs.next())
        lista.push_back({Inteiro(rs, "VENDEDOR"), Texto(rs, "NOME"), Texto(rs, "USUARIO")});
    return lista;
}

std::vector<PessoaCanal> LeitorAgendaBanco::Mecanicos(const EscopoAgenda& e, const std::vector<int>& codigos) {
    ResultSet rs = conexao_.query(" SELECT MECANICO , NOME , USUARIO FROM OFI_MECANICO  WHERE EMPRESA = " + EmpRev(e) +
                                  " AND PRODUTIVO = 'S' " + " AND PERMITE_AGENDAMENTO = 'S' " + " AND MECANICO IN (" +
                                  ListaSQL(codigos) + ")");
    std::vector<PessoaCanal> lista;
    for (; !rs.eof(); rs.next())
        lista.push_back({Inteiro(rs, "MECANICO"), Texto(rs, "NOME"), Texto(rs, "USUARIO")});
    return lista;
}

std::optional<CodigosHorario> LeitorAgendaBanco::HorarioConsultor(const EscopoAgenda& e, int consultor) {
    // The batch answers only when it is valid for this scope and holds the consultant. A
    // consultant that was asked for but had no row holds nullopt, and that is returned without a
    // query.
    if (consultores_.Vale(e))
        if (auto it = consultores_.codigos.find(consultor); it != consultores_.codigos.end()) return it->second;
    ResultSet rs = conexao_.query(" SELECT HORARIO_RECEPCAO, HORARIO_RECEPCAO_SABADO FROM FAT_VENDEDOR   WHERE EMPRESA = " +
                                  Num(e.Empresa) + "  AND REVENDA = " + Num(e.Revenda) + " AND VENDEDOR = " +
                                  Num(consultor) + " AND ATIVO = 'S'" + " AND RECEBE_CONTATOS = 'S'");
    if (rs.eof()) return std::nullopt;
    return CodigosHorario{Inteiro(rs, "HORARIO_RECEPCAO"), Inteiro(rs, "HORARIO_RECEPCAO_SABADO")};
}

std::optional<LinhaHorarioRecepcao> LeitorAgendaBanco::HorarioRecepcao(const EscopoAgenda& e, int codigo) {
    if (consultores_.Vale(e))
        if (auto it = consultores_.recepcao.find(codigo); it != consultores_.recepcao.end()) return it->second;
    ResultSet rs = conexao_.query(std::string("SELECT ") + kColunasRecepcao + EmpRev(e) +
                                  " AND HORARIO_RECEPCAO = " + Num(codigo));
    if (rs.eof()) return std::nullopt;
    return LeRecepcao(rs);
}

std::optional<CodigosHorario> LeitorAgendaBanco::HorarioMecanico(const EscopoAgenda& e, int mecanico) {
    if (mecanicos_.Vale(e))
        if (auto it = mecanicos_.codigos.find(mecanico); it != mecanicos_.codigos.end()) return it->second;
    ResultSet rs = conexao_.query(" SELECT HORARIO_OFICINA , HORARIO_OFICINA_SAB FROM OFI_MECANICO   WHERE EMPRESA = " +
                                  Num(e.Empresa) + "  AND REVENDA = " + Num(e.Revenda) +
                                  " AND MECANICO = " + Num(mecanico));
    if (rs.eof()) return std::nullopt;
    return CodigosHorario{Inteiro(rs, "HORARIO_OFICINA"), Inteiro(rs, "HORARIO_OFICINA_SAB")};
}

std::optional<LinhaHorarioMecanico> LeitorAgendaBanco::TurnosMecanico(const EscopoAgenda& e, int codigo) {
    if (mecanicos_.Vale(e))
        if (auto it = mecanicos_.turnos.find(codigo); it != mecanicos_.turnos.end()) return it->second;
    ResultSet rs = conexao_.query(std::string("SELECT ") + kColunasTurnos + EmpRev(e) +
                                  " AND HORARIO_OFICINA = " + Num(codigo));
    if (rs.eof()) return std::nullopt;
    return LeTurnos(rs);
}

std::vector<Agendamento> LeitorAgendaBanco::AgendamentosConsultor(const EscopoAgenda& e, int consultor, int mecanico,
                                                                  DateTime de, DateTime ate) {
    // ValeJanela also compares the mechanic and the window, because the batch's appointment rows
    // depend on both.
    if (consultores_.ValeJanela(e, mecanico, de, ate))
        if (auto it = consultores_.agendamentos.find(consultor); it != consultores_.agendamentos.end()) return it->second;
    // Mechanic 0 is "no mechanic": matching it would let every unassigned service of other
    // consultants block this one.
    const std::string quem = mecanico > 0 ? " AND (OAT.VENDEDOR_AGENDADO = " + Num(consultor) +
                                                "     OR OSS.MECANICO = " + Num(mecanico) + ") "
                                          : " AND (OAT.VENDEDOR_AGENDADO = " + Num(consultor) + ") ";
    // ORDER BY 2 sorts by DTA_AGENDAMENTO, the second selected column.
    return LeAgendamentos(conexao_.query(SqlAgendamentosConsultor(e, de, ate, "") + quem + kSituacaoAtiva + " ORDER BY 2 "),
                          "DTA_TERMINO");
}

std::vector<Agendamento> LeitorAgendaBanco::AgendamentosMecanico(const EscopoAgenda& e, int mecanico, DateTime de,
                                                                 DateTime ate) {
    // Passes mechanic 0 because the mechanic batch is started with 0 and is not tied to one
    // mechanic.
    if (mecanicos_.ValeJanela(e, 0, de, ate))
        if (auto it = mecanicos_.agendamentos.find(mecanico); it != mecanicos_.agendamentos.end()) return it->second;
    return LeAgendamentos(
        conexao_.query(SqlProgramacao(e, de, ate) + " AND OPO.MECANICO = " + Num(mecanico) + " ORDER BY 2 "),
        "DTA_ENCERRAMENTO");
}

void LeitorAgendaBanco::Lote::Inicia(const EscopoAgenda& e, int m, DateTime d, DateTime a) {
    *this = Lote{};
    usado = true;
    banco = e.Banco;
    empresa = e.Empresa;
    revenda = e.Revenda;
    mecanico = m;
    de = d;
    ate = a;
}

void LeitorAgendaBanco::PreparaConsultores(const EscopoAgenda& e, const std::vector<int>& consultores, int mecanico,
                                           DateTime de, DateTime ate) {
    if (consultores.empty()) return;
    consultores_.Inicia(e, mecanico, de, ate);
    for (int c : consultores) {
        // Each requested consultant gets entries first. A nullopt code lets a consultant without
        // an active row be answered as absent from memory, and an empty appointment list means a
        // consultant with no appointments is answered without a query.
        consultores_.codigos[c] = std::nullopt;
        consultores_.agendamentos[c];
    }
    const std::string lista = ListaSQL(consultores);
    ResultSet rs = conexao_.query(" SELECT VENDEDOR, HORARIO_RECEPCAO, HORARIO_RECEPCAO_SABADO FROM FAT_VENDEDOR   WHERE EMPRESA = " +
                                  Num(e.Empresa) + "  AND REVENDA = " + Num(e.Revenda) + " AND VENDEDOR IN (" + lista +
                                  ") AND ATIVO = 'S' AND RECEBE_CONTATOS = 'S'");
    for (; !rs.eof(); rs.next())
        consultores_.codigos[Inteiro(rs, "VENDEDOR")] =
            CodigosHorario{Inteiro(rs, "HORARIO_RECEPCAO"), Inteiro(rs, "HORARIO_RECEPCAO_SABADO")};
    // Only profile codes used by some consultant are read. Each is marked nullopt first, so a code
    // with no profile row is cached as absent.
    if (const std::vector<int> perfis = CodigosDosPerfis(consultores_.codigos); !perfis.empty()) {
        for (int p : perfis) consultores_.recepcao[p] = std::nullopt;
        ResultSet pr = conexao_.query(std::string("SELECT HORARIO_RECEPCAO, ") + kColunasRecepcao + EmpRev(e) +
                                      " AND HORARIO_RECEPCAO IN (" + ListaSQL(perfis) + ")");
        for (; !pr.eof(); pr.next()) consultores_.recepcao[Inteiro(pr, "HORARIO_RECEPCAO")] = LeRecepcao(pr);
    }
    // One statement for every consultant: a row goes to its own consultant and, when it is a
    // service of the search's mechanic, to every consultant, as the single statements do.
    const std::string quem = mecanico > 0 ? " AND (OAT.VENDEDOR_AGENDADO IN (" + lista + ")     OR OSS.MECANICO = " +
                                                Num(mecanico) + ") "
                                          : " AND (OAT.VENDEDOR_AGENDADO IN (" + lista + ")) ";
    // OSS.MECANICO is selected in addition so that each row can be assigned to the mechanic case
    // below.
    ResultSet ag = conexao_.query(SqlAgendamentosConsultor(e, de, ate, ", OSS.MECANICO") + quem + kSituacaoAtiva +
                                  " ORDER BY 2 ");
    const std::size_t ini = ag.columnIndex("DTA_AGENDAMENTO"), fim = ag.columnIndex("DTA_TERMINO");
    const std::size_t vendedor = ag.columnIndex("VENDEDOR_AGENDADO"), mecanicoCol = ag.columnIndex("MECANICO");
    for (; !ag.eof(); ag.next()) {
        const Agendamento a = LeAgendamento(ag, ini, fim);
        // The LEFT JOIN can leave the mechanic null, and that never counts as the search's
        // mechanic.
        const bool doMecanico = mecanico > 0 && !ag.isNull(mecanicoCol) && ag.asInteger(mecanicoCol) == mecanico;
        // A null owner becomes -1. With positive consultant codes, such a row is added only when
        // doMecanico holds.
        const long long dono = ag.isNull(vendedor) ? -1 : ag.asInteger(vendedor);
        for (auto& [c, lista] : consultores_.agendamentos)
            if (doMecanico || dono == c) lista.push_back(a);
    }
}

void LeitorAgendaBanco::PreparaMecanicos(const EscopoAgenda& e, const std::vector<int>& mecanicos, DateTime de,
                                         DateTime ate) {
    if (mecanicos.empty()) return;
    // Mechanic batches are started with mechanic 0, matching the check in AgendamentosMecanico.
    mecanicos_.Inicia(e, 0, de, ate);
    for (int m : mecanicos) {
        mecanicos_.codigos[m] = std::nullopt;
        mecanicos_.agendamentos[m];
    }
    const std::string lista = ListaSQL(mecanicos);
    ResultSet rs = conexao_.query(" SELECT MECANICO, HORARIO_OFICINA , HORARIO_OFICINA_SAB FROM OFI_MECANICO   WHERE EMPRESA = " +
                                  Num(e.Empresa) + "  AND REVENDA = " + Num(e.Revenda) + " AND MECANICO IN (" + lista + ")");
    for (; !rs.eof(); rs.next())
        mecanicos_.codigos[Inteiro(rs, "MECANICO")] =
            CodigosHorario{Inteiro(rs, "HORARIO_OFICINA"), Inteiro(rs, "HORARIO_OFICINA_SAB")};
    if (const std::vector<int> perfis = CodigosDosPerfis(mecanicos_.codigos); !perfis.empty()) {
        for (int p : perfis) mecanicos_.turnos[p] = std::nullopt;
        ResultSet pr = conexao_.query(std::string("SELECT HORARIO_OFICINA, ") + kColunasTurnos + EmpRev(e) +
                                      " AND HORARIO_OFICINA IN (" + ListaSQL(perfis) + ")");
        for (; !pr.eof(); pr.next()) mecanicos_.turnos[Inteiro(pr, "HORARIO_OFICINA")] = LeTurnos(pr);
    }
    ResultSet ag = conexao_.query(SqlProgramacao(e, de, ate) + " AND OPO.MECANICO IN (" + lista + ") ORDER BY 2 ");
    const std::size_t ini = ag.columnIndex("DTA_AGENDAMENTO"), fim = ag.columnIndex("DTA_ENCERRAMENTO");
    const std::size_t dono = ag.columnIndex("MECANICO");
    for (; !ag.eof(); ag.next()) {
        // Rows are assigned by their MECANICO column, and rows of mechanics not in the map are
        // skipped.
        auto it = mecanicos_.agendamentos.find(static_cast<int>(ag.asInteger(dono)));
        if (it != mecanicos_.agendamentos.end()) it->second.push_back(LeAgendamento(ag, ini, fim));
    }
}

std::vector<BoxLido> LeitorAgendaBanco::Boxes(const EscopoAgenda& e, const std::vector<int>& mecanicos) {
    // Only boxes of the listed TIPO_BOX codes whose first mechanic is in the list are read. The
    // inner join takes the skill level from MECANICO1, so a box without a matching mechanic row is
    // not returned.
    ResultSet rs = conexao_.query(
        "SELECT OB.TIPO_BOX , OB.BOX , OB.MECANICO1 , OB.MECANICO2 , OB.DESCRICAO ,  OM.NIVEL_HABILIDADE_TOYOTA  FROM "
        "OFI_BOX OB INNER JOIN OFI_MECANICO OM ON (OM.EMPRESA = OB.EMPRESA AND  OM.REVENDA = OB.REVENDA AND "
        "OM.MECANICO = OB.MECANICO1)  WHERE OB.EMPRESA = " +
        Num(e.Empresa) + " AND OB.REVENDA = " + Num(e.Revenda) + " AND TIPO_BOX IN (1,2,4,5,6,7) " +
        " AND OB.MECANICO1 IN (" + ListaSQL(mecanicos) + ") " + " ORDER BY OB.EMPRESA , OB.REVENDA, OB.TIPO_BOX");
    std::vector<BoxLido> lista;
    for (; !rs.eof(); rs.next())
        lista.push_back({Inteiro(rs, "TIPO_BOX"), Inteiro(rs, "BOX"), Inteiro(rs, "MECANICO1"), Texto(rs, "DESCRICAO"),
                         Inteiro(rs, "NIVEL_HABILIDADE_TOYOTA")});
    return lista;
}

}  // namespace korvane::scheduling
