#include "scheduling/agenda_reader.h"

#include "date_routines.h"
#include "scheduling/channel_list.h"

namespace korvane::scheduling {

using platform::db::ResultSet;

namespace {

std::string Num(int n) { return std::to_string(n); }

std::string Lit(const EscopoAgenda& e, DateTime d) { return DataSQLPorDriver(e.Banco, d); }

std::string EmpRev(const EscopoAgenda& e) {
    return Num(e.Empresa) + " AND REVENDA = " + Num(e.Revenda);
}

DateTime HoraDoDia(const ResultSet& rs, const char* coluna) { return rs.asDateTime(coluna).timePart(); }

int Inteiro(const ResultSet& rs, const char* coluna) { return static_cast<int>(rs.asInteger(coluna)); }

std::string Texto(const ResultSet& rs, const char* coluna) { return rs.asString(coluna); }

std::vector<Agendamento> LeAgendamentos(ResultSet rs, const char* colunaFim) {
    std::vector<Agendamento> lista;
    if (rs.eof()) return lista;
    lista.reserve(rs.rowCount());
    const std::size_t ini = rs.columnIndex("DTA_AGENDAMENTO");
    const std::size_t fim = rs.columnIndex(colunaFim);
    for (; !rs.eof(); rs.next()) {
        Agendamento a;
        a.Inicio = rs.asDateTime(ini);
        if (!rs.isNull(fim)) a.Fim = rs.asDateTime(fim);
        lista.push_back(a);
    }
    return lista;
}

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
    if (calUsado_ && calEmpresa_ == e.Empresa && calRevenda_ == e.Revenda) return;
    tipos_.clear();
    calEmpresa_ = e.Empresa;
    calRevenda_ = e.Revenda;
    calUsado_ = true;
}

void LeitorAgendaBanco::PreparaCalendario(const EscopoAgenda& e, DateTime de, DateTime ate) {
    TrocaEscopoCalendario(e);
    de = de.datePart();
    ate = ate.datePart();
    if (ate < de) return;
    bool falta = false;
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
        lidos.try_emplace(d, Texto(rs, "TIPO_DA_DATA"));
    }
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
    std::string tipo = rs.eof() ? std::string() : rs.asString(0);
    tipos_[d] = tipo;
    return tipo;
}

std::optional<ServicoLido> LeitorAgendaBanco::Servico(const EscopoAgenda& e, int servico, bool comTipoToyota) {
    const std::string colunas = comTipoToyota
                                    ? "SELECT OS.SERVICO,OM.TIPO_TOYOTA,OS.UNIDADE_TEMPO,OM.NIVEL_HABILIDADE_TOYOTA   "
                                    : "SELECT OS.SERVICO,OS.UNIDADE_TEMPO  ";
    ResultSet rs = conexao_.query(colunas +
                                  "FROM OFI_SERVICO OS  INNER JOIN OFI_MAODEOBRA OM ON (OM.EMPRESA = OS.EMPRESA AND "
                                  "OM.MAODEOBRA = OS.MAODEOBRA)  WHERE OS.EMPRESA = " +
                                  Num(e.Empresa) + " AND OS.SERVICO =  " + Num(servico));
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
    for (; !rs.eof(); rs.next()) lista.push_back(LeServico(rs, true));
    return lista;
}

std::optional<std::string> LeitorAgendaBanco::ListaDaRevenda(const EscopoAgenda& e, const char* coluna) {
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
    ResultSet rs = conexao_.query(" SELECT HORARIO_RECEPCAO, HORARIO_RECEPCAO_SABADO FROM FAT_VENDEDOR   WHERE EMPRESA = " +
                                  Num(e.Empresa) + "  AND REVENDA = " + Num(e.Revenda) + " AND VENDEDOR = " +
                                  Num(consultor) + " AND ATIVO = 'S'" + " AND RECEBE_CONTATOS = 'S'");
    if (rs.eof()) return std::nullopt;
    return CodigosHorario{Inteiro(rs, "HORARIO_RECEPCAO"), Inteiro(rs, "HORARIO_RECEPCAO_SABADO")};
}

std::optional<LinhaHorarioRecepcao> LeitorAgendaBanco::HorarioRecepcao(const EscopoAgenda& e, int codigo) {
    ResultSet rs = conexao_.query(
        "SELECT HORA_INICIO, HORA_FIM, TEMPO_ATENDIMENTO,  INTERVALO1_INI, INTERVALO1_FIM, INTERVALO2_INI, "
        "INTERVALO2_FIM, INTERVALO3_INI, INTERVALO3_FIM  FROM OFI_HORARIO_RECEPCAO WHERE EMPRESA = " +
        EmpRev(e) + " AND HORARIO_RECEPCAO = " + Num(codigo));
    if (rs.eof()) return std::nullopt;
    LinhaHorarioRecepcao l;
    l.HoraInicio = HoraDoDia(rs, "HORA_INICIO");
    l.HoraFim = HoraDoDia(rs, "HORA_FIM");
    l.TempoAtendimento = HoraDoDia(rs, "TEMPO_ATENDIMENTO");
    l.Intervalos[0] = {HoraDoDia(rs, "INTERVALO1_INI"), HoraDoDia(rs, "INTERVALO1_FIM")};
    l.Intervalos[1] = {HoraDoDia(rs, "INTERVALO2_INI"), HoraDoDia(rs, "INTERVALO2_FIM")};
    l.Intervalos[2] = {HoraDoDia(rs, "INTERVALO3_INI"), HoraDoDia(rs, "INTERVALO3_FIM")};
    return l;
}

std::optional<CodigosHorario> LeitorAgendaBanco::HorarioMecanico(const EscopoAgenda& e, int mecanico) {
    ResultSet rs = conexao_.query(" SELECT HORARIO_OFICINA , HORARIO_OFICINA_SAB FROM OFI_MECANICO   WHERE EMPRESA = " +
                                  Num(e.Empresa) + "  AND REVENDA = " + Num(e.Revenda) +
                                  " AND MECANICO = " + Num(mecanico));
    if (rs.eof()) return std::nullopt;
    return CodigosHorario{Inteiro(rs, "HORARIO_OFICINA"), Inteiro(rs, "HORARIO_OFICINA_SAB")};
}

std::optional<LinhaHorarioMecanico> LeitorAgendaBanco::TurnosMecanico(const EscopoAgenda& e, int codigo) {
    ResultSet rs = conexao_.query(
        "SELECT INICIO_TURNO1 , FINAL_TURNO1 , INICIO_TURNO2 , FINAL_TURNO2  , INICIO_INTERVALO1 , FINAL_INTERVALO1 "
        ", INICIO_INTERVALO2 , FINAL_INTERVALO2  FROM OFI_HORARIO_MECANICO WHERE EMPRESA = " +
        EmpRev(e) + " AND HORARIO_OFICINA = " + Num(codigo));
    if (rs.eof()) return std::nullopt;
    LinhaHorarioMecanico l;
    l.InicioTurno1 = HoraDoDia(rs, "INICIO_TURNO1");
    l.FinalTurno1 = HoraDoDia(rs, "FINAL_TURNO1");
    l.InicioTurno2 = HoraDoDia(rs, "INICIO_TURNO2");
    l.FinalTurno2 = HoraDoDia(rs, "FINAL_TURNO2");
    l.Intervalo1 = {HoraDoDia(rs, "INICIO_INTERVALO1"), HoraDoDia(rs, "FINAL_INTERVALO1")};
    l.Intervalo2 = {HoraDoDia(rs, "INICIO_INTERVALO2"), HoraDoDia(rs, "FINAL_INTERVALO2")};
    return l;
}

std::vector<Agendamento> LeitorAgendaBanco::AgendamentosConsultor(const EscopoAgenda& e, int consultor, int mecanico,
                                                                  DateTime de, DateTime ate) {
    // Mechanic 0 is "no mechanic": matching it would let every unassigned service of other
    // consultants block this one.
    const std::string quem = mecanico > 0 ? " AND (OAT.VENDEDOR_AGENDADO = " + Num(consultor) +
                                                "     OR OSS.MECANICO = " + Num(mecanico) + ") "
                                          : " AND (OAT.VENDEDOR_AGENDADO = " + Num(consultor) + ") ";
    return LeAgendamentos(
        conexao_.query(
            "SELECT OAT.CONTATO, OAT.DTA_AGENDAMENTO, OAT.CHASSI, OAT.PLACA, OAT.MODELO,  OAT.VENDEDOR_AGENDADO, "
            "OAT.CLIENTE_EMISSAO_NF, OAT.DTA_TERMINO  FROM OFI_ATENDIMENTO OAT LEFT JOIN OFI_SERVICO_SOLICITADO OSS ON "
            "(OSS.EMPRESA = OAT.EMPRESA  AND OSS.REVENDA = OAT.REVENDA      AND OSS.CONTATO = OAT.CONTATO)  WHERE "
            "OAT.EMPRESA = " +
            Num(e.Empresa) + " AND OAT.REVENDA = " + Num(e.Revenda) + " AND OAT.ORIGEM = 'O'" +
            " and OAT.DTA_AGENDAMENTO > " + Lit(e, DateTime()) + " AND OAT.DTA_TERMINO IS NOT NULL " +
            CondicaoJanela("OAT", "DTA_TERMINO", Lit(e, de), Lit(e, ate)) + quem +
            " AND (OAT.SITUACAO_AGENDAMENTO not in ('E', 'O') OR OAT.SITUACAO_AGENDAMENTO IS NULL) " + " ORDER BY 2 "),
        "DTA_TERMINO");
}

std::vector<Agendamento> LeitorAgendaBanco::AgendamentosMecanico(const EscopoAgenda& e, int mecanico, DateTime de,
                                                                 DateTime ate) {
    return LeAgendamentos(
        conexao_.query("SELECT OPO.CONTATO, OPO.DTA_AGENDAMENTO, OPO.MECANICO, OPO.DTA_ENCERRAMENTO  FROM "
                       "OFI_PROGRAMACAO_OFICINA OPO WHERE OPO.EMPRESA = " +
                       Num(e.Empresa) + " AND OPO.REVENDA = " + Num(e.Revenda) +
                       CondicaoJanela("OPO", "DTA_ENCERRAMENTO", Lit(e, de), Lit(e, ate)) +
                       " AND OPO.MECANICO = " + Num(mecanico) + " ORDER BY 2 "),
        "DTA_ENCERRAMENTO");
}

std::vector<BoxLido> LeitorAgendaBanco::Boxes(const EscopoAgenda& e, const std::vector<int>& mecanicos) {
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
