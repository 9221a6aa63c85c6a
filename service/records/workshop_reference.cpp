// Workshop reference data for the partner's booking screens: families and models served,
// the channel's consultants and mechanics, the services of a model and the report of every
// branch's channel settings.
#include "records/workshop_reference.h"

#include <cstdio>
#include <utility>

#include "data_module.h"
#include "list_frame.h"
#include "operation_form.h"
#include "records/branch_operation.h"
#include "records/reply_rows.h"
#include "records/sql_values.h"
#include "records/workshop_services.h"
#include "time/datetime.h"

namespace korvane {

namespace {

using platform::db::Connection;
using platform::db::ResultSet;

// The branch's brand, read through PrimeiroTexto; callers test it against "TOYO" to choose between
// the vehicle catalogue and the workshop cycle tables.
std::string MarcaDaRevenda(Connection& con, int empresa, int revenda) {
    return PrimeiroTexto(con.query("SELECT MARCA FROM GER_REVENDA WHERE EMPRESA = " + std::to_string(empresa) +
                                   " AND REVENDA = " + std::to_string(revenda)));
}

// Both keys are integers, so the fragment needs no quoting: 1 and 2 give "EMPRESA = 1 AND REVENDA
// = 2".
std::string DaRevenda(int empresa, int revenda) {
    return "EMPRESA = " + std::to_string(empresa) + " AND REVENDA = " + std::to_string(revenda);
}

// The channel's people of a branch: its stored list parsed, then the listed rows. An empty
// list lists nobody instead of failing the statement.
void MontaPessoasCanal(Connection& con, int empresa, int revenda, Value& resposta, const char* colunaLista,
                       const std::string& selecao, const std::string& depoisDaLista,
                       std::initializer_list<const char*> membros, const char* nomeLista) {
    // colunaLista names the GER_REVENDA column that holds the branch's stored list of people.
    ResultSet rs = con.query(std::string("SELECT ") + colunaLista + " FROM GER_REVENDA WHERE " +
                             DaRevenda(empresa, revenda));
    // A missing branch gives only this message and no list member, as the test for branch 7.7
    // expects.
    if (rs.eof()) {
        resposta.add("resposta", "Empresa/Revenda não encontrado!");
        return;
    }
    // ListaSQL turns the stored text into the IN list; an empty result skips the second query and
    // answers an empty array.
    const std::string lista = ListaSQL(rs.asString(0), con.kind());
    Value pessoas = Value::array();
    if (!lista.empty()) {
        // selecao ends with the key column, so the statement reads like "... AND VENDEDOR IN
        // (10,11,12) AND ATIVO = 'S' AND RECEBE_CONTATOS = 'S'"; depoisDaLista may be empty.
        ResultSet linhas = con.query(selecao + " IN (" + lista + ")" + depoisDaLista);
        pessoas = LinhasComoTexto(linhas, membros);
    }
    resposta.add(nomeLista, std::move(pessoas));
}

// Parses exactly n decimal digits starting at pos into out; false when the run passes the end of t
// or holds a non-digit, and out may then hold a partial value. Callers ask for at most 4 digits,
// so out cannot overflow.
bool LeNumero(const std::string& t, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > t.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        out = out * 10 + (t[i] - '0');
    }
    return true;
}

}  // namespace

std::string FormataHoraHHmm(const std::string& pTexto) {
    std::string hora = pTexto;
    // The regional date prefix is recognised by slashes at positions 2 and 5; any other text,
    // however long, is read as a bare time below.
    if (pTexto.size() >= 10 && pTexto[2] == '/' && pTexto[5] == '/') {
        int d = 0, m = 0, a = 0;
        // The date must exist: a 31st of February fails isValidDate and gives "".
        if (!LeNumero(pTexto, 0, 2, d) || !LeNumero(pTexto, 3, 2, m) || !LeNumero(pTexto, 6, 4, a) ||
            !platform::time::DateTime::isValidDate(a, m, d))
            return {};
        // A date alone counts as midnight.
        if (pTexto.size() == 10) return "00:00";
        // The time must follow a single space; a 'T' separator gives "".
        if (pTexto[10] != ' ') return {};
        hora = pTexto.substr(11);
    }
    // h:nn, hh:nn, with or without seconds.
    const std::size_t dois = hora.find(':');
    // The colon must sit at index 1 or 2, so the hour has one or two digits.
    if (dois == std::string::npos || dois == 0 || dois > 2) return {};
    int h = 0, n = 0, s = 0;
    // Exactly two minute digits follow the colon; LeNumero also rejects a text that ends too
    // early.
    if (!LeNumero(hora, 0, dois, h) || !LeNumero(hora, dois + 1, 2, n)) return {};
    // resto is the index just after the minutes: either the text ends there, or a colon, two
    // second digits and the end follow. "14:05:59" has dois 2, resto 5, ':' at 5 and size 8, which
    // is resto + 3.
    const std::size_t resto = dois + 3;
    if (resto != hora.size() && (hora[resto] != ':' || !LeNumero(hora, resto + 1, 2, s) || resto + 3 != hora.size()))
        return {};
    // Seconds are range-checked although they are not printed; "25:00" fails here.
    if (h > 23 || n > 59 || s > 59) return {};
    char buf[24];
    // %02d pads the hour, so "7:30" becomes "07:30".
    std::snprintf(buf, sizeof buf, "%02d:%02d", h, n);
    return buf;
}

// pEmpRev is the plain company-branch text, such as "1.1", split by SeparaEmpresaRevenda.
std::string TdmVeltraKorvane::RetornaFamiliasOficina(const std::string& pEmpRev) {
    int empresa = 0;
    int revenda = 0;
    SeparaEmpresaRevenda(pEmpRev, empresa, revenda);
    GravaLogEmpresaRevenda();
    // ListaDaConsulta receives the statement builder, the per-row writer, the list member and the
    // text for no rows; the test shows that text answered under "resposta".
    return ListaDaConsulta(
        *this,
        [&]() -> std::optional<std::string> {
            Connection& con = conVeltraKorvane();
            const std::string marca = MarcaDaRevenda(con, empresa, revenda);
            // TOYO branches list the catalogue families of that brand, ordered by description.
            if (marca == "TOYO")
                return "SELECT DISTINCT VF.MARCA, VF.DES_FAMILIA, VF.FAMILIA FROM VEI_FAMILIA VF WHERE VF.EMPRESA = " +
                       std::to_string(empresa) + " AND VF.MARCA = " + TextoSQL(marca, con.kind()) + " ORDER BY 2";
            // Other branches list the families found in OFI_CICLO_MODELO, matched to VEI_FAMILIA
            // by description and ordered by brand, then description.
            std::string sql =
                "SELECT DISTINCT OCM.MARCA, OCM.DES_FAMILIA, VF.FAMILIA FROM OFI_CICLO_MODELO OCM "
                "INNER JOIN VEI_FAMILIA VF ON (VF.DES_FAMILIA = OCM.DES_FAMILIA) WHERE VF.EMPRESA = " +
                std::to_string(empresa);
            // A branch without a brand is not filtered by brand, so it gets every cycle family of
            // its company.
            if (!marca.empty()) sql += " AND VF.MARCA = " + TextoSQL(marca, con.kind());
            return sql + " ORDER BY 1, 2";
        },
        [](Value& f, const ResultSet& rs) {
            // Members are written as description, brand, id, not in the column order.
            f.add("familia", rs.asString(1));
            f.add("marca", rs.asString(0));
            f.add("familiaId", rs.asString(2));
        },
        "familiasMarca", "nenhuma família cadastrada");
}

std::string TdmVeltraKorvane::RetornaModelosOficina(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const std::string empRev = TextoDaChave(parametros, "empresaRevenda");
    // ano 0, the default, means no year filter in either statement.
    const long long ano = InteiroDaChave(parametros, "ano", 0);
    const std::string descricao = TextoDaChave(parametros, "descricaoFamilia");
    const std::string familiaId = TextoDaChave(parametros, "familiaId");
    int empresa = 0;
    int revenda = 0;
    SeparaEmpresaRevenda(empRev, empresa, revenda);
    GravaLogEmpresaRevenda();
    // The company split and the log run before this check; without either family key no statement
    // is built.
    if (descricao.empty() && familiaId.empty()) {
        Value resposta = Value::object();
        resposta.add("resposta", "Necessário informar descrição ou id da família.");
        return Serializa(resposta);
    }
    // With only familiaId the description is empty, so the text carries two spaces: "nenhum modelo
    // encontrado -  1.2".
    const std::string vazio = "nenhum modelo encontrado - " + descricao + " " + empRev;
    // The code of the last model written; the row writer captures it by reference, so it carries
    // over between the rows of this one call.
    std::string ultimo;
    return ListaDaConsulta(
        *this,
        [&]() -> std::optional<std::string> {
            Connection& con = conVeltraKorvane();
            const std::string marca = MarcaDaRevenda(con, empresa, revenda);
            std::string sql;
            // TOYO: models from the catalogue, filtered by every family key given and by
            // MODEL_YEAR equal to ano.
            if (marca == "TOYO") {
                sql = "SELECT VMO.MODELO, VMO.DES_MODELO, VMO.FAMILIA, VFM.MARCA, VMO.MODEL_YEAR FROM VEI_MODELO VMO "
                      "INNER JOIN VEI_FAMILIA VFM ON (VFM.EMPRESA = VMO.EMPRESA AND VFM.FAMILIA = VMO.FAMILIA) "
                      "WHERE VMO.EMPRESA = " + std::to_string(empresa);
                // The tab in the fragment is only whitespace inside the statement.
                if (!descricao.empty()) sql += " \tAND VFM.DES_FAMILIA = " + TextoSQL(descricao, con.kind());
                if (!familiaId.empty()) sql += " \tAND VFM.FAMILIA = " + TextoSQL(familiaId, con.kind());
                if (ano > 0) sql += " AND VMO.MODEL_YEAR = " + std::to_string(ano);
                return sql + " AND VFM.MARCA = " + TextoSQL(marca, con.kind()) + " ORDER BY DES_MODELO";
            }
            // Other brands: one row per year range of each cycle model, from the join with
            // OFI_CICLO_MODELO_ANO.
            sql = "SELECT OCM.MODELO, OCM.DESCRICAO, OCM.DES_FAMILIA, OCM.MARCA, CMA.ANO_INI, CMA.ANO_FIM, CMA.ID "
                  "FROM OFI_CICLO_MODELO OCM INNER JOIN OFI_CICLO_MODELO_ANO CMA ON (CMA.ID_CICLO_MODELO = OCM.ID) WHERE ";
            // The description wins when both keys are given; familiaId is read only when the
            // description is empty.
            if (!descricao.empty()) {
                sql += "OCM.DES_FAMILIA = " + TextoSQL(descricao, con.kind());
            } else {
                // The family id goes in unquoted: anything but digits finds nothing.
                const std::optional<std::string> id = NumeroSQL(familiaId);
                // No statement is built for a non-numeric id; the test expects the no-rows text in
                // that case.
                if (!id) return std::nullopt;
                sql += "OCM.DES_FAMILIA = (SELECT DES_FAMILIA FROM VEI_FAMILIA WHERE EMPRESA = " +
                       std::to_string(empresa) + " AND FAMILIA = " + *id + ")";
            }
            // Ranges include both ends: ano 2019 matches a range running from 2018 to 2020 and one
            // ending in 2019.
            if (ano > 0) sql += " AND CMA.ANO_INI <= " + std::to_string(ano) + " AND CMA.ANO_FIM >= " + std::to_string(ano);
            return sql + " ORDER BY DESCRICAO";
        },
        [&ultimo](Value& m, const ResultSet& rs) {
            // One element per model: its year ranges come as consecutive rows.
            if (rs.asString(0) == ultimo) return false;
            ultimo = rs.asString(0);
            m.add("codmodelo", rs.asString(0));
            m.add("modelo", rs.asString(1));
            m.add("familia", rs.asString(2));
            m.add("marca", rs.asString(3));
            return true;
        },
        "modelos", vazio.c_str());
}

namespace {

// The consultants and mechanics operations: the branch's listed people.
std::string PessoasCanal(TdmVeltraKorvane& dm, const std::string& pParametros, bool consultores) {
    // The lambda takes the branch keys and the reply; its parameters argument is unused.
    return OperacaoNaRevenda(dm, pParametros, [&](const Value&, int empresa, int revenda, Value& resposta) {
        // Consultants keep only active sellers that receive contacts; mechanics get no extra
        // filter.
        if (consultores)
            MontaPessoasCanal(dm.conVeltraKorvane(), empresa, revenda, resposta, "VENDEDORES_FLYCHAT",
                              "SELECT VENDEDOR, NOME, USUARIO FROM FAT_VENDEDOR WHERE " + DaRevenda(empresa, revenda) +
                                  " AND VENDEDOR",
                              " AND ATIVO = 'S' AND RECEBE_CONTATOS = 'S'", {"idConsultor", "consultor", "idUsuario"},
                              "consultores");
        else
            MontaPessoasCanal(dm.conVeltraKorvane(), empresa, revenda, resposta, "MECANICOS_FLYCHAT",
                              "SELECT MECANICO, NOME, USUARIO FROM OFI_MECANICO WHERE " + DaRevenda(empresa, revenda) +
                                  " AND MECANICO",
                              "", {"mecanicoId", "mecanico", "idUsuario"}, "mecanicos");
    });
}

}  // namespace

std::string TdmVeltraKorvane::RetornaConsultores(const std::string& pParametros) {
    return PessoasCanal(*this, pParametros, true);
}

std::string TdmVeltraKorvane::RetornaMecanicos(const std::string& pParametros) {
    return PessoasCanal(*this, pParametros, false);
}

std::string TdmVeltraKorvane::RetornaServicoOficina(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    TConsultaServicos consulta;
    consulta.CodigoModelo = TextoDaChave(parametros, "codigoModelo");
    consulta.Filtro = TextoDaChave(parametros, "filtro");
    consulta.TipoToyota = TextoDaChave(parametros, "tipoToyota");
    consulta.Chassi = TextoDaChave(parametros, "chassi");
    SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), consulta.Empresa, consulta.Revenda);
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    try {
        // Connection and reply are handed over by pointer inside the try, so a failure to get the
        // connection is answered through AdicionaErro too; resposta outlives Consultar.
        consulta.Conexao = &conVeltraKorvane();
        consulta.Retorno = &resposta;
        // Consultar writes its result into resposta; its failures, such as an empty model code,
        // arrive as exceptions, as the test's answers show.
        consulta.Consultar();
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

namespace {

// Members of a branch in the report, with the column each is read from. The names with
// "FLAYCHAT" and the doubled seller member belong to the reply format partners read.
const std::pair<const char*, int> kMembrosRevenda[] = {
    {"EMPRESA", 0}, {"REVENDA", 1}, {"CNPJ", 2}, {"RAZAO_SOCIAL", 3}, {"MARCA", 5}, {"USA_INTEGRACAO_FLYCHAT", 4},
    {"VENDEDOR_FLAYCHAT", 6}, {"VENDEDOR_FLAYCHAT", 7}, {"USUARIO_FLYCHAT", 8}, {"NOME_USUARIO_FLAYCHAT", 9},
    {"DEPARTAMENTO_FLYCHAT", 10}, {"NOME_DEPARTAMENTO_FLYCHAT", 11}, {"MOTIVO_FLYCHAT", 12}, {"DES_MOTIVO", 13},
    {"ORIGEM_TRAFEGO_FLYCHAT", 14}, {"DES_ORIGEM_TRAFEGO", 15}, {"TIPO_CONTATO_FLYCHAT", 16}, {"DES_TIPO_CONTATO", 17},
    {"SUB_TIPO_CONTATO_FLYCHAT", 18}, {"DES_SUB_TIPO_CONTATO", 19}, {"VENDEDORES_FLYCHAT", 20},
    {"MECANICOS_FLYCHAT", 21}, {"TIPO_TRANSACAO_FLYCHAT", 22}, {"SITUACAO_VEICULO_FLYCHAT", 23}};

// Column positions matter: kMembrosRevenda and MontaConfiguracoes read by index, with 4 the
// integration flag and 20 and 21 the stored seller and mechanic lists. The LEFT JOINs keep a
// branch whose codes find no name, answered then as empty text.
const char* const kSqlRevendas =
    "SELECT gr.EMPRESA, gr.REVENDA, gr.CNPJ, gr.RAZAO_SOCIAL, gr.USA_INTEGRACAO_FLYCHAT, gr.MARCA, gr.VENDEDOR_FLYCHAT, "
    "fv.NOME as NOME_VENDEDOR_FLYCHAT, gr.USUARIO_FLYCHAT, gu.NOME as NOME_USUARIO_FLYCHAT, gr.DEPARTAMENTO_FLYCHAT, "
    "gd.NOME as NOME_DEPARTAMENTO_FLYCHAT, gr.MOTIVO_FLYCHAT, gm.DES_MOTIVO, gr.ORIGEM_TRAFEGO_FLYCHAT, "
    "cot2.DES_ORIGEM_TRAFEGO, gr.TIPO_CONTATO_FLYCHAT, ctc.DES_TIPO_CONTATO, gr.SUB_TIPO_CONTATO_FLYCHAT, "
    "cstc.DES_SUB_TIPO_CONTATO, gr.VENDEDORES_FLYCHAT, gr.MECANICOS_FLYCHAT, gr.TIPO_TRANSACAO_FLYCHAT, "
    "gr.SITUACAO_VEICULO_FLYCHAT FROM GER_REVENDA gr "
    "LEFT JOIN FAT_VENDEDOR fv ON (fv.EMPRESA = gr.EMPRESA AND fv.REVENDA = gr.REVENDA AND fv.VENDEDOR = gr.VENDEDOR_FLYCHAT) "
    "LEFT JOIN GER_USUARIO_REVENDA gur ON (gur.EMPRESA = gr.EMPRESA AND gur.REVENDA = gr.REVENDA AND gur.USUARIO = gr.USUARIO_FLYCHAT) "
    "LEFT JOIN GER_USUARIO gu ON (gu.USUARIO = gur.USUARIO) "
    "LEFT JOIN GER_DEPARTAMENTO gd ON (gd.EMPRESA = gr.EMPRESA AND gd.REVENDA = gr.REVENDA AND gd.DEPARTAMENTO = gr.DEPARTAMENTO_FLYCHAT) "
    "LEFT JOIN GER_MOTIVO gm ON (gm.EMPRESA = gr.EMPRESA AND gm.REVENDA = gr.REVENDA AND gm.MOTIVO = gr.MOTIVO_FLYCHAT) "
    "LEFT JOIN CAC_ORIGEM_TRAFEGO cot2 ON (cot2.EMPRESA = gr.EMPRESA AND cot2.ORIGEM_TRAFEGO = gr.ORIGEM_TRAFEGO_FLYCHAT) "
    "LEFT JOIN CAC_TIPO_CONTATO ctc ON (ctc.EMPRESA = gr.EMPRESA AND ctc.TIPO_CONTATO = gr.TIPO_CONTATO_FLYCHAT) "
    "LEFT JOIN CAC_SUB_TIPO_CONTATO cstc ON (cstc.EMPRESA = gr.EMPRESA AND cstc.TIPO_CONTATO = gr.TIPO_CONTATO_FLYCHAT "
    "AND cstc.SUB_TIPO_CONTATO = gr.SUB_TIPO_CONTATO_FLYCHAT) ORDER BY GR.EMPRESA, GR.REVENDA";

// Rows as objects: the first pTextos columns as texts, the rest through FormataHoraHHmm.
Value LinhasComHoras(ResultSet& rs, std::initializer_list<const char*> membros, std::size_t textos) {
    // Each member takes the column at its own position in membros, so the names must follow the
    // SELECT order. With textos 2, columns 0 and 1 are copied and the rest go through
    // FormataHoraHHmm, so an unreadable or empty time becomes "".
    Value lista = Value::array();
    for (; !rs.eof(); rs.next()) {
        Value v = Value::object();
        std::size_t coluna = 0;
        for (const char* membro : membros) {
            v.add(membro, coluna < textos ? rs.asString(coluna) : FormataHoraHHmm(rs.asString(coluna)));
            ++coluna;
        }
        lista.push(std::move(v));
    }
    return lista;
}

// A one-element array holding a message object, answered in place of an empty list.
Value UmObjeto(const char* membro, const char* texto) {
    Value lista = Value::array();
    Value v = Value::object();
    v.add(membro, texto);
    lista.push(std::move(v));
    return lista;
}

void AdicionaParametro(Connection& con, Value& revenda, const char* coluna, const char* tabela, const std::string& filtro) {
    // The member is named after the column and takes the first row's value; with no row the member
    // is left out, as for branch 2.1 in the test.
    ResultSet rs = con.query(std::string("SELECT ") + coluna + " FROM " + tabela + " WHERE " + filtro);
    if (!rs.eof()) revenda.add(coluna, rs.asString(0));
}

// The channel's parameters, people and schedules of a branch that uses the integration.
void AdicionaIntegracao(Connection& con, Value& obj, int empresa, int revenda, const std::string& vendedores,
                        const std::string& mecanicos) {
    // Parameters first, then the seller and mechanic blocks, then the service kinds: the members
    // appear in this order.
    const std::string filtro = DaRevenda(empresa, revenda);
    AdicionaParametro(con, obj, "BLOQUEIO_CREDITO", "FAT_PARAMETRO", filtro);
    AdicionaParametro(con, obj, "TIPO_CLIENTE", "CAC_PARAMETRO", filtro);
    AdicionaParametro(con, obj, "UTILIZA_SARV", "GER_PARAMETRO_SARV", filtro);
    const std::string e = std::to_string(empresa);
    const std::string r = std::to_string(revenda);
    // An empty stored seller list adds neither Vendedores nor HorariosRecepcao; a list that
    // ListaSQL reduces to nothing still adds both, with the not-found message for the sellers.
    if (!vendedores.empty()) {
        const std::string lista = ListaSQL(vendedores, con.kind());
        Value pessoas = Value::array();
        if (!lista.empty()) {
            // Weekday and Saturday schedules come from two LEFT JOINs on the same table, so a
            // seller without a schedule is still listed.
            ResultSet rs = con.query(
                "SELECT fv.VENDEDOR, fv.NOME, fv.HORARIO_RECEPCAO, hs.DES_HORARIO, fv.HORARIO_RECEPCAO_SABADO, "
                "hsb.DES_HORARIO FROM FAT_VENDEDOR fv LEFT JOIN OFI_HORARIO_RECEPCAO hs ON (hs.EMPRESA = fv.EMPRESA AND "
                "hs.REVENDA = fv.REVENDA AND hs.HORARIO_RECEPCAO = fv.HORARIO_RECEPCAO) LEFT JOIN OFI_HORARIO_RECEPCAO hsb "
                "ON (hsb.EMPRESA = fv.EMPRESA AND hsb.REVENDA = fv.REVENDA AND hsb.HORARIO_RECEPCAO = "
                "fv.HORARIO_RECEPCAO_SABADO) WHERE fv.EMPRESA = " + e + " AND fv.REVENDA = " + r +
                " AND fv.VENDEDOR IN (" + lista + ")");
            pessoas = LinhasComoTexto(rs, {"VENDEDOR", "NOME", "HORARIO_SEMANA", "DES_HORARIO_SEMANA",
                                           "HORARIO_RECEPCAO_SABADO", "DES_HORARIO_SABADO"});
        }
        obj.add("Vendedores", pessoas.size() ? std::move(pessoas) : UmObjeto("VENDEDOR", "vendedor nao encontrado"));
        ResultSet rs = con.query(
            "SELECT HORARIO_RECEPCAO, DES_HORARIO, HORA_INICIO, HORA_FIM, TEMPO_ATENDIMENTO, INTERVALO1_INI, "
            "INTERVALO1_FIM, INTERVALO2_INI, INTERVALO2_FIM, INTERVALO3_INI, INTERVALO3_FIM FROM OFI_HORARIO_RECEPCAO "
            "WHERE " + filtro);
        // The code and description columns stay text; the nine time columns, TEMPO_ATENDIMENTO
        // included, go through FormataHoraHHmm.
        Value horarios = LinhasComHoras(rs, {"HORARIO_RECEPCAO", "DES_HORARIO", "HORA_INICIO", "HORA_FIM",
                                             "TEMPO_ATENDIMENTO", "INTERVALO1_INI", "INTERVALO1_FIM", "INTERVALO2_INI",
                                             "INTERVALO2_FIM", "INTERVALO3_INI", "INTERVALO3_FIM"},
                                        2);
        obj.add("HorariosRecepcao", horarios.size() ? std::move(horarios)
                                                    : UmObjeto("HORARIO_RECEPCAO", "nao encontrados horarios para recepcao"));
    }
    // Mechanics follow the same steps as sellers, with OFI_MECANICO and OFI_HORARIO_MECANICO.
    if (!mecanicos.empty()) {
        const std::string lista = ListaSQL(mecanicos, con.kind());
        Value pessoas = Value::array();
        if (!lista.empty()) {
            ResultSet rs = con.query(
                "SELECT om.MECANICO, om.NOME, om.HORARIO_OFICINA, hs.DES_HORARIO, om.HORARIO_OFICINA_SAB, hsb.DES_HORARIO "
                "FROM OFI_MECANICO om LEFT JOIN OFI_HORARIO_MECANICO hs ON (hs.EMPRESA = om.EMPRESA AND "
                "hs.REVENDA = om.REVENDA AND hs.HORARIO_OFICINA = om.HORARIO_OFICINA) LEFT JOIN OFI_HORARIO_MECANICO hsb "
                "ON (hsb.EMPRESA = om.EMPRESA AND hsb.REVENDA = om.REVENDA AND hsb.HORARIO_OFICINA = "
                "om.HORARIO_OFICINA_SAB) WHERE om.EMPRESA = " + e + " AND om.REVENDA = " + r +
                " AND om.MECANICO IN (" + lista + ")");
            pessoas = LinhasComoTexto(rs, {"MECANICO", "NOME", "HORARIO_OFICINA", "DES_HORARIO_SEMANA",
                                           "HORARIO_OFICINA_SAB", "DES_HORARIO_SABADO"});
        }
        obj.add("Mecanicos", pessoas.size() ? std::move(pessoas) : UmObjeto("MECANICO", "vendedor nao encontrado"));
        ResultSet rs = con.query(
            "SELECT HORARIO_OFICINA, DES_HORARIO, INICIO_TURNO1, FINAL_TURNO1, INICIO_TURNO2, FINAL_TURNO2, "
            "INICIO_INTERVALO1, FINAL_INTERVALO1, INICIO_INTERVALO2, FINAL_INTERVALO2 FROM OFI_HORARIO_MECANICO WHERE " +
            filtro);
        // Two text columns, then eight shift and break times formatted.
        Value horarios = LinhasComHoras(rs, {"HORARIO_OFICINA", "DES_HORARIO", "INICIO_TURNO1", "FINAL_TURNO1",
                                             "INICIO_TURNO2", "FINAL_TURNO2", "INICIO_INTERVALO1", "FINAL_INTERVALO1",
                                             "INICIO_INTERVALO2", "FINAL_INTERVALO2"},
                                        2);
        obj.add("HorariosMecanicos", horarios.size() ? std::move(horarios)
                                                     : UmObjeto("HORARIO_RECEPCAO", "nao encontrados horarios para recepcao"));
    }
    // Service kinds are added for every integrating branch, even one with neither list, with a
    // message object when the branch has none.
    ResultSet rs = con.query("SELECT TIPO_SERVICO, DES_TIPO_SERVICO FROM OFI_TIPO_SERVICO WHERE " + filtro);
    Value tipos = LinhasComoTexto(rs, {"TIPO_SERVICO", "DES_TIPO_SERVICO"});
    obj.add("TipoServico", tipos.size() ? std::move(tipos) : UmObjeto("TIPO_SERVICO", "servicos nao encontrados!"));
}

void MontaConfiguracoes(Connection& con, Value& relatorio) {
    // relatorio is reset first; errors are caught here so they land inside relatorio, which the
    // caller nests under "resposta".
    relatorio = Value::object();
    try {
        ResultSet rs = con.query(kSqlRevendas);
        // Only a database with no branches at all gives this message.
        if (rs.eof()) {
            relatorio.add("resposta", "Empresa/Revenda nao encontrado!");
            return;
        }
        Value configuracoes = Value::array();
        for (; !rs.eof(); rs.next()) {
            Value obj = Value::object();
            // kMembrosRevenda is walked in table order, so VENDEDOR_FLAYCHAT is added twice, first
            // with the code from column 6 and then the name from column 7; the reply keeps both.
            for (const auto& [membro, coluna] : kMembrosRevenda) obj.add(membro, rs.asString(coluna));
            // Only the exact text "S" in column 4 adds the integration blocks; the keys come from
            // columns 0 and 1 and the lists from 20 and 21.
            if (rs.asString(4) == "S")
                AdicionaIntegracao(con, obj, static_cast<int>(rs.asInteger(0)), static_cast<int>(rs.asInteger(1)),
                                   rs.asString(20), rs.asString(21));
            configuracoes.push(std::move(obj));
        }
        relatorio.add("configuracoes", std::move(configuracoes));
    } catch (const std::exception& e) {
        AdicionaErro(relatorio, e);
    }
}

}  // namespace

std::string TdmVeltraKorvane::RetornaConfiguracoes(const std::string&) {
    // The parameter text is ignored; an exception from conVeltraKorvane is added to this outer
    // reply instead of inside the report.
    Value resposta = Value::object();
    try {
        Value relatorio;
        MontaConfiguracoes(conVeltraKorvane(), relatorio);
        resposta.add("resposta", std::move(relatorio));
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
