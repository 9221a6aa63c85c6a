// Outreach lists for partner campaigns: appointments booked, effected and invoiced, vehicle
// and workshop invoices, birthdays, revisions due, open recalls, vehicles ready and owners of
// a family or model. Every list keeps only customers who accept contact.
#include <optional>

#include "data_module.h"
#include "date_routines.h"
#include "list_frame.h"
#include "operation_form.h"
#include "records/branch_operation.h"
#include "records/reply_rows.h"
#include "records/sql_values.h"
#include "time/clock.h"

namespace korvane {

namespace {

using platform::db::Connection;
using platform::db::ResultSet;
using platform::time::DateTime;

// This clause is appended to every list's WHERE clause and keeps a customer when either contact
// flag is 'S'. It starts with " AND", so it must follow an existing condition.
const char* const kConsentimento = " AND (FC.ACEITA_CONTATADO = 'S' OR FC.ACEITA_CONTATO_FLYCHAT = 'S')";

// These are outer joins from the OA alias, so they are used only where OA is in the query. An
// appointment without a follow-up sheet or model is still listed, with those columns null.
const char* const kJuncoesVeiculo =
    " LEFT OUTER JOIN OFI_FICHA_SEGUIMENTO OFS ON (OFS.CHASSI = OA.CHASSI)"
    " LEFT OUTER JOIN VEI_MODELO VM ON (VM.EMPRESA = OFS.EMPRESA AND VM.MODELO = OFS.MODELO)";

// Both joins are LEFT joins on FC, so the row survives whether the customer has a natural-person
// row, a company row or neither. Documento then picks CPF before CGC.
const char* const kJuncoesPessoa =
    " LEFT JOIN FAT_PESSOA_FISICA FPF ON (FC.CLIENTE = FPF.CLIENTE)"
    " LEFT JOIN FAT_PESSOA_JURIDICA FPJ ON (FC.CLIENTE = FPJ.CLIENTE)";

// The period of a list: from the first day at 00:00:00 to the end of the last day, so the
// last day's rows are in it. A missing key is today; an impossible date throws before the
// protected block.
struct Periodo {
    DateTime inicio;
    DateTime fim;
};

// Each date is a day at 00:00:00 (today's datePart when the key is missing). The end day gets
// 86399 seconds added. For example, datainicial "2025-06-01" and datafinal "2025-06-30" give
// 2025-06-01 00:00:00 to 2025-06-30 23:59:59.
Periodo LePeriodo(const Value& parametros) {
    const DateTime hoje = platform::time::currentClock().now().datePart();
    auto dia = [&](const char* chave) {
        return TemChave(parametros, chave) ? TextoISOParaData(TextoDaChave(parametros, chave)) : hoje;
    };
    return {dia("datainicial"), dia("datafinal").addSeconds(24 * 3600 - 1)};
}

// The dialect name is chosen from Banco(): 1 is treated as Oracle and any other value as SQL
// Server. Each end of the period is then formatted as that dialect's date literal. The leading
// space lets the result follow a column name directly.
std::string Entre(const TdmVeltraKorvane& dm, const Periodo& p) {
    const char* tipo = dm.Banco() == 1 ? "ORACLE" : "SQLSERVER";
    return " BETWEEN " + DataSQLPorDriver(tipo, p.inicio) + " AND " + DataSQLPorDriver(tipo, p.fim);
}

// DaRevenda("OA", 1, 2) gives "OA.EMPRESA = 1 AND OA.REVENDA = 2". It has no leading WHERE or AND,
// so callers supply the joining keyword.
std::string DaRevenda(const char* alias, int empresa, int revenda) {
    return std::string(alias) + ".EMPRESA = " + std::to_string(empresa) + " AND " + alias +
           ".REVENDA = " + std::to_string(revenda);
}

// The CPF when the person row has one, else the CGC, else "".
std::string Documento(const ResultSet& rs, std::size_t cpf, std::size_t cgc) {
    if (!rs.isNull(cpf)) return rs.asString(cpf);
    if (!rs.isNull(cgc)) return rs.asString(cgc);
    return {};
}

// A null column yields empty text, and otherwise the date is formatted with the pattern, for
// example 2025-06-10. The booked-customers list passes "yyyy-mm-dd hh:nn" to keep the time.
std::string Data(const ResultSet& rs, std::size_t col, const char* formato = "yyyy-mm-dd") {
    return rs.isNull(col) ? std::string() : platform::time::formatDateTime(formato, rs.asDateTime(col));
}

// Members the appointment and invoice lists share: name, telephones, vehicle.
void AdicionaContatoVeiculo(Value& v, const ResultSet& rs, std::size_t nome, std::size_t fones, std::size_t chassi) {
    v.add("nome", rs.asString(nome));
    // Area code and number are joined with no separator, so the telephone columns must be
    // consecutive: fones and fones+1 for the landline, fones+2 and fones+3 for the cell. Chassis,
    // plate and model must likewise sit at chassi, chassi+1 and chassi+2. Every caller's SELECT
    // has to keep that column order.
    v.add("telefone", rs.asString(fones) + rs.asString(fones + 1));
    v.add("celular", rs.asString(fones + 2) + rs.asString(fones + 3));
    v.add("chassi", rs.asString(chassi));
    v.add("placa", rs.asString(chassi + 1));
    v.add("modelo", rs.asString(chassi + 2));
}

// Customer number and document before the contact and vehicle: columns CLIENTE, CPF, CGC,
// NOME, the four telephone columns, chassis, plate, model.
void AdicionaClienteVeiculo(Value& v, const ResultSet& rs) {
    // Columns 0 to 2 are read here. The helper then takes the name at 3, telephones at 4 to 7 and
    // vehicle at 8 to 10, which is the order RetornaClientesRevisao and RetornaVeiculosProntos
    // select.
    v.add("cliente", rs.asString(0));
    v.add("documento", Documento(rs, 1, 2));
    AdicionaContatoVeiculo(v, rs, 3, 4, 8);
}

// Appointments with effect (status 'AE' or an order) of the channel, optionally invoiced.
std::string SqlEfetivados(const TdmVeltraKorvane& dm, int empresa, int revenda, const Periodo& p, bool comNota) {
    // The column order matches the row builder in Efetivados: name at 0, telephones at 1 to 4,
    // vehicle at 5 to 7, appointment date at 8.
    std::string sql =
        "SELECT FC.NOME, FC.DDD_TELEFONE, FC.TELEFONE, FC.DDD_CELULAR, FC.CELULAR, OFS.CHASSI, OFS.PLACA, "
        "VM.DES_MODELO, OA.DTA_AGENDAMENTO FROM OFI_ATENDIMENTO OA INNER JOIN FAT_CLIENTE FC ON (FC.CLIENTE = "
        "OA.CLIENTE_EMISSAO_NF)";
    // With comNota, the inner join to a header with STATUS 'F' on the same contact keeps only
    // appointments that have such an invoice. Without DISTINCT, an appointment with two such
    // headers yields two rows.
    if (comNota)
        sql += " INNER JOIN FAT_MOVIMENTO_CAPA FMC ON (FMC.EMPRESA = OA.EMPRESA AND FMC.REVENDA = OA.REVENDA AND "
               "FMC.CONTATO = OA.CONTATO AND FMC.STATUS = 'F')";
    sql += kJuncoesVeiculo;
    // An appointment counts as effected by status 'AE' or by any service order on the same
    // contact. It must also have a booking date inside the period and the channel flag 'S', with
    // consent appended last.
    sql += " WHERE " + DaRevenda("OA", empresa, revenda) +
           " AND OA.DTA_AGENDAMENTO IS NOT NULL AND (OA.STATUS = 'AE' OR EXISTS (SELECT OOS.NRO_OS FROM "
           "OFI_ORDEM_SERVICO OOS WHERE OOS.EMPRESA = OA.EMPRESA AND OOS.REVENDA = OA.REVENDA AND OOS.CONTATO = "
           "OA.CONTATO)) AND OA.AGENDAMENTO_FLYCHAT = 'S' AND OA.DTA_AGENDAMENTO" + Entre(dm, p) + kConsentimento;
    return dm.SQLDoBanco(sql);
}

// The period is read before ListaDaConsulta, so an impossible date throws out of this function.
// ListaDaConsulta gets a query producer, a row builder, the list key and the text of the empty
// reply. comNota picks the list key, so both public methods share this code.
std::string Efetivados(TdmVeltraKorvane& dm, const std::string& pParametros, bool comNota) {
    Value parametros = LeParametros(pParametros);
    const Periodo p = LePeriodo(parametros);
    // The branch comes from the request through EscopoDoPedido. The tests show
    // "empresaRevenda":"1.2" switching the branch.
    const Escopo escopo = EscopoDoPedido(dm, parametros);
    const int empresa = escopo.empresa, revenda = escopo.revenda;
    // The lambdas capture by reference, which is valid because p, empresa and revenda outlive the
    // ListaDaConsulta call.
    return ListaDaConsulta(dm, [&]() -> std::optional<std::string> {
                     return SqlEfetivados(dm, empresa, revenda, p, comNota);
                 },
                 [](Value& v, const ResultSet& rs) {
                     AdicionaContatoVeiculo(v, rs, 0, 1, 5);
                     v.add("dataagendamento", Data(rs, 8));
                 },
                 comNota ? "agendamentosnfs" : "agendamentosefetivados", "nenhum agendamentos efetivados");
}

}  // namespace

// Customers are joined through either the invoice customer or CLIENTE_MBB, so a corporate customer
// reached through CLIENTE_MBB is listed too. Only origin 'O' and the channel's department are
// listed.
std::string TdmVeltraKorvane::RetornaClientesAgendados(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const Periodo p = LePeriodo(parametros);
    // cliente defaults to 0, and only a positive value adds a filter. That filter tests
    // CLIENTE_EMISSAO_NF alone, so an appointment reached only through CLIENTE_MBB drops out when
    // a customer is given.
    const long long cliente = InteiroDaChave(parametros, "cliente", 0);
    const Escopo escopo = EscopoDoPedido(*this, parametros);
    const int empresa = escopo.empresa, revenda = escopo.revenda;
    return ListaDaConsulta(*this,
        [&]() -> std::optional<std::string> {
            // This runs inside the query lambda, so it runs within ListaDaConsulta's protected
            // block, unlike the period, which is read before it.
            const int departamento = DepartamentoCanal(empresa, revenda);
            std::string sql =
                "SELECT FC.NOME, FC.DDD_TELEFONE, FC.TELEFONE, FC.DDD_CELULAR, FC.CELULAR, OFS.CHASSI, OFS.PLACA, "
                "VM.DES_MODELO, OA.DTA_AGENDAMENTO, OA.STATUS, OA.CONTATO, FC.CLIENTE, FPF.CPF, FPJ.CGC, OA.ORIGEM, "
                "OA.DEPARTAMENTO FROM OFI_ATENDIMENTO OA INNER JOIN FAT_CLIENTE FC ON (FC.CLIENTE = "
                "OA.CLIENTE_EMISSAO_NF OR FC.CLIENTE = OA.CLIENTE_MBB)";
            sql += kJuncoesVeiculo;
            sql += kJuncoesPessoa;
            // The IS NULL alternative is needed because NOT IN on a null situation is unknown in
            // SQL and would drop appointments that have no situation yet.
            sql += " WHERE " + DaRevenda("OA", empresa, revenda) +
                   " AND (OA.SITUACAO_AGENDAMENTO NOT IN ('E','O') OR OA.SITUACAO_AGENDAMENTO IS NULL) AND "
                   "OA.DTA_AGENDAMENTO" + Entre(*this, p) + kConsentimento +
                   " AND OA.ORIGEM = 'O' AND OA.DEPARTAMENTO = " + std::to_string(departamento);
            if (cliente > 0) sql += " AND OA.CLIENTE_EMISSAO_NF = " + std::to_string(cliente);
            return SQLDoBanco(sql);
        },
        [](Value& v, const ResultSet& rs) {
            // The customer and document columns sit after the shared columns at 11 to 13, so the
            // shared helper still reads 0, 1 and 5. The date at 8 keeps hours and minutes, for
            // example 2025-06-15 09:00.
            v.add("cliente", rs.asString(11));
            v.add("documento", Documento(rs, 12, 13));
            AdicionaContatoVeiculo(v, rs, 0, 1, 5);
            v.add("dataagendamento", Data(rs, 8, "yyyy-mm-dd hh:nn"));
            v.add("contato", rs.asString(10));
            v.add("origem", rs.asString(14));
            v.add("departamento", rs.asString(15));
            v.add("status", rs.asString(9));
        },
        "clientesagendados", "nenhum cliente agendado");
}

std::string TdmVeltraKorvane::RetornaAgendamentosEfetivados(const std::string& pParametros) {
    return Efetivados(*this, pParametros, false);
}

std::string TdmVeltraKorvane::RetornaAgendamentosNfs(const std::string& pParametros) {
    return Efetivados(*this, pParametros, true);
}

// This list ignores the request's branch. The transaction codes and the stored-code lookup use the
// configured Empresa() and Revenda(), logged first by GravaLogEmpresaRevenda.
std::string TdmVeltraKorvane::RetornaAgDeNovosUsados(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const Periodo p = LePeriodo(parametros);
    GravaLogEmpresaRevenda();
    return ListaDaConsulta(*this,
        [&]() -> std::optional<std::string> {
            // The code lookup runs on the connection inside the lambda, and its text also passes
            // through SQLDoBanco. ListaSQL receives the connection kind to build the IN list for
            // that dialect.
            Connection& con = conVeltraKorvane();
            // The stored codes are parsed: an empty or unusable list lists nothing.
            const std::string tipos = ListaSQL(PrimeiroTexto(con.query(SQLDoBanco(
                "SELECT TIPO_TRANSACAO_FLYCHAT FROM GER_REVENDA WHERE " + DaRevenda("GER_REVENDA", Empresa(), Revenda())))),
                                              con.kind());
            // Returning nullopt runs no query. The tests show the reply is then the empty list
            // text "nenhum novo ou usado".
            if (tipos.empty()) return std::nullopt;
            // Both halves of the UNION ALL start with these nine columns and add one label column,
            // since UNION ALL needs the same count and order on each side. The row builder reads
            // the invoice date at 8 and the label at 9.
            const std::string colunas =
                "SELECT FC.NOME, FC.DDD_TELEFONE, FC.TELEFONE, FC.DDD_CELULAR, FC.CELULAR, OFS.CHASSI, OFS.PLACA, "
                "VM.DES_MODELO, FMC.DTA_ENTRADA_SAIDA, ";
            const std::string atendimento =
                " INNER JOIN OFI_ATENDIMENTO OA ON (OA.EMPRESA = FMC.EMPRESA AND OA.REVENDA = FMC.REVENDA AND "
                "OA.CONTATO = FMC.CONTATO) INNER JOIN FAT_CLIENTE FC ON (FC.CLIENTE = OA.CLIENTE_EMISSAO_NF)" +
                std::string(kJuncoesVeiculo);
            // Because the consent clause is inside periodo, both halves filter on it as well as on
            // the invoice date within the period.
            const std::string periodo = " AND FMC.DTA_ENTRADA_SAIDA" + Entre(*this, p) + kConsentimento;
            // The vehicle half joins item to header on all six key columns. It labels each row
            // Novo or Usado from VEI_VEICULO and keeps only the stored transaction codes with
            // origin 'V'. The workshop half, origin 'O', has no code filter and is labelled
            // 'Servico'. Both need STATUS 'F' and SITUACAO 9.
            const std::string sql =
                colunas +
                "CASE WHEN VVE.NOVO_USADO = 'U' THEN 'Usado' WHEN VVE.NOVO_USADO = 'N' THEN 'Novo' ELSE '' END "
                "NOVO_USADO FROM FAT_MOVIMENTO_CAPA FMC INNER JOIN FAT_MOVIMENTO_VEICULO FMV ON (FMV.EMPRESA = "
                "FMC.EMPRESA AND FMV.REVENDA = FMC.REVENDA AND FMV.NUMERO_NOTA_FISCAL = FMC.NUMERO_NOTA_FISCAL AND "
                "FMV.SERIE_NOTA_FISCAL = FMC.SERIE_NOTA_FISCAL AND FMV.TIPO_TRANSACAO = FMC.TIPO_TRANSACAO AND "
                "FMV.CONTADOR = FMC.CONTADOR) INNER JOIN VEI_VEICULO VVE ON (FMV.EMPRESA = VVE.EMPRESA AND "
                "FMV.VEICULO = VVE.VEICULO)" + atendimento +
                " WHERE FMC.STATUS = 'F' AND OA.ORIGEM = 'V' AND OA.SITUACAO = 9" + periodo +
                " AND FMC.TIPO_TRANSACAO IN (" + tipos + ") UNION ALL " + colunas +
                "'Servico' NOVO_USADO FROM FAT_MOVIMENTO_CAPA FMC" + atendimento +
                " WHERE FMC.STATUS = 'F' AND OA.ORIGEM = 'O' AND OA.SITUACAO = 9" + periodo;
            return SQLDoBanco(sql);
        },
        [](Value& v, const ResultSet& rs) {
            AdicionaContatoVeiculo(v, rs, 0, 1, 5);
            v.add("datanotafiscal", Data(rs, 8));
            v.add("tipo", rs.asString(9));
        },
        "agdenovosusados", "nenhum novo ou usado");
}

// The month is checked before any query. A missing key gives -1, which is rejected like 0 or 13.
// The tests show "3" as text is accepted while "fev" is rejected.
std::string TdmVeltraKorvane::RetornaClientesAniver(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const long long mes = InteiroDaChave(parametros, "mes", -1);
    if (mes < 1 || mes > 12) {
        Value resposta = Value::object();
        resposta.add("resposta", "Necessário informar mes entre 1 e 12.");
        return Serializa(resposta);
    }
    return ListaDaConsulta(*this,
        [&]() -> std::optional<std::string> {
            // The e-mail is returned only when RECEBE_EMAIL is 'S', else empty text. The IS NOT
            // NULL test on PF makes the outer join drop customers with no person row. The branch
            // of origin is the configured one, not the request's.
            std::string sql =
                "SELECT PF.CPF, FC.NOME, PF.DTA_NASCIMENTO, CASE WHEN FC.RECEBE_EMAIL = 'S' THEN FC.E_MAIL_CASA ELSE '' "
                "END AS E_MAIL_CASA, FC.DDD_CELULAR, FC.CELULAR FROM FAT_CLIENTE FC LEFT OUTER JOIN FAT_PESSOA_FISICA PF "
                "ON (FC.CLIENTE = PF.CLIENTE) WHERE PF.DTA_NASCIMENTO IS NOT NULL AND FC.EMPRESA_ORIGEM = " +
                std::to_string(Empresa()) + " AND FC.REVENDA_ORIGEM = " + std::to_string(Revenda()) + kConsentimento;
            // Month extraction is written differently per dialect, so it is chosen here: EXTRACT
            // for Banco() 1, MONTH() otherwise. The month number is appended after it.
            sql += Banco() == 1 ? " AND EXTRACT(MONTH FROM PF.DTA_NASCIMENTO) = " : " AND MONTH(PF.DTA_NASCIMENTO) = ";
            sql += std::to_string(mes);
            return SQLDoBanco(sql);
        },
        [](Value& v, const ResultSet& rs) {
            v.add("cpf", rs.asString(0));
            v.add("nome", rs.asString(1));
            v.add("datanascimento", Data(rs, 2));
            v.add("email", rs.asString(3));
            v.add("dddCelular", rs.asString(4));
            v.add("celular", rs.asString(5));
        },
        "clientesaniversario", "nenhuma revisão prevista");
}

// Only revisions not yet done (DTA_REALIZACAO null) of the vehicle's current owner are listed.
// Their predicted date must be in the period and the follow-up sheet must belong to the branch.
std::string TdmVeltraKorvane::RetornaClientesRevisao(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const Periodo p = LePeriodo(parametros);
    const long long menorQueKm = InteiroDaChave(parametros, "menorQueKm", 0);
    const long long kmInicial = InteiroDaChave(parametros, "kmInicial", 0);
    const long long kmFinal = InteiroDaChave(parametros, "kmFinal", 0);
    const Escopo escopo = EscopoDoPedido(*this, parametros);
    const int empresa = escopo.empresa, revenda = escopo.revenda;
    return ListaDaConsulta(*this,
        [&]() -> std::optional<std::string> {
            std::string sql =
                "SELECT FC.CLIENTE, FPF.CPF, FPJ.CGC, FC.NOME, FC.DDD_TELEFONE, FC.TELEFONE, FC.DDD_CELULAR, FC.CELULAR, "
                "OFP.CHASSI, OFS.PLACA, VM.DES_MODELO, OFP.KILOMETRAGEM, OFP.QTD_MESES, OFP.DTA_PREVISTA, "
                "ORS.DES_REVISAO_SERVICO FROM OFI_FICHA_PERIODICOS OFP INNER JOIN OFI_REVISAO_SERVICO ORS ON "
                "(ORS.TIPO_REVISAO_SERVICO = OFP.TIPO_REVISAO) INNER JOIN OFI_FICHA_SEGUIMENTO OFS ON (OFS.CHASSI = "
                "OFP.CHASSI) INNER JOIN OFI_FICHA_PROPRIETARIO OFPR ON (OFPR.CHASSI = OFS.CHASSI AND "
                "OFPR.PROPRIETARIO_ATUAL = 'S') INNER JOIN FAT_CLIENTE FC ON (FC.CLIENTE = OFPR.CLIENTE) INNER JOIN "
                "VEI_MODELO VM ON (VM.EMPRESA = OFS.EMPRESA AND VM.MODELO = OFS.MODELO)";
            sql += kJuncoesPessoa;
            // CAST AS DATE drops the time of day from the predicted date before it is compared
            // with the period bounds.
            sql += " WHERE OFP.DTA_REALIZACAO IS NULL AND CAST(OFP.DTA_PREVISTA AS DATE)" + Entre(*this, p) + " AND " +
                   DaRevenda("OFS", empresa, revenda) + kConsentimento;
            // menorQueKm gives an inclusive upper bound: 12000 keeps a 10000 revision. The range
            // applies only when both bounds are positive and excludes its ends: 10000 to 20000
            // keeps 15000 only, and kmInicial alone adds nothing.
            if (menorQueKm > 0) sql += " AND OFP.KILOMETRAGEM <= " + std::to_string(menorQueKm);
            if (kmInicial > 0 && kmFinal > 0)
                sql += " AND ( OFP.KILOMETRAGEM > " + std::to_string(kmInicial) + " AND OFP.KILOMETRAGEM < " +
                       std::to_string(kmFinal) + " )";
            return SQLDoBanco(sql);
        },
        [](Value& v, const ResultSet& rs) {
            // Kilometres and months are written as JSON integers, while every other member of
            // these lists is text.
            AdicionaClienteVeiculo(v, rs);
            v.add("kilometragem", Value::integer(rs.asInteger(11)));
            v.add("meses", Value::integer(rs.asInteger(12)));
            v.add("dataprevista", Data(rs, 13));
            v.add("servico", rs.asString(14));
        },
        "clientesrevisao", "nenhuma revisão prevista");
}

// Only the scope's company is used, not its branch. When the company is not positive, sql stays
// empty and the empty reply comes back with no query run.
std::string TdmVeltraKorvane::RetornaVeiculosEmRecal(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const int empresa = EscopoDoPedido(*this, parametros).empresa;
    // A database error is the action's 298, not the list's error reply.
    std::optional<std::string> sql;
    // The first half lists registered recalls not yet done (ORV.DATA null). The second half
    // matches manufacturer campaigns by chassis pattern. It compares the model built below,
    // character 10 with VR.ANO, character 11 with VR.PLANTA, and characters 12 to 21 with the
    // campaign's sequence bounds. It also excludes chassis written off for that campaign.
    if (empresa > 0) {
        const std::string e = std::to_string(empresa);
        // Characters 7-8 and 4 of the chassis; the translator cannot rewrite a
        // concatenation of function calls, so each dialect gets its own.
        const std::string modeloDoChassi = Banco() == 1 ? "SUBSTR(OFS.CHASSI, 7, 2) || SUBSTR(OFS.CHASSI, 4, 1)"
                                                        : "SUBSTRING(OFS.CHASSI, 7, 2) + SUBSTRING(OFS.CHASSI, 4, 1)";
        const std::string dono =
            " INNER JOIN OFI_FICHA_PROPRIETARIO OFP ON (OFP.CHASSI = OFS.CHASSI AND OFP.PROPRIETARIO_ATUAL = 'S')"
            " INNER JOIN FAT_CLIENTE FC ON (FC.CLIENTE = OFP.CLIENTE)"
            " INNER JOIN VEI_MODELO VM ON (VM.EMPRESA = OFS.EMPRESA AND VM.MODELO = OFS.MODELO)";
        const std::string colunas =
            "SELECT FC.NOME, FC.DDD_TELEFONE, FC.TELEFONE, FC.DDD_CELULAR, FC.CELULAR, OFS.CHASSI, OFS.PLACA, "
            "VM.DES_MODELO, ";
        // Both halves select the same eight contact and vehicle columns and then campaign and
        // description, so the row builder reads 8 and 9 from either half.
        sql =
            colunas + "ORE.CAMPANHA, ORE.DES_RECALL FROM OFI_RECALL_VEICULO ORV INNER JOIN OFI_RECALL ORE ON "
            "(ORE.EMPRESA = ORV.EMPRESA AND ORE.CAMPANHA = ORV.CAMPANHA) INNER JOIN OFI_FICHA_SEGUIMENTO OFS ON "
            "(ORV.CHASSI = OFS.CHASSI)" + dono + " WHERE ORV.EMPRESA = " + e + " AND ORV.DATA IS NULL" +
            kConsentimento + " UNION ALL " + colunas +
            "VR.CAMPANHA, VR.DES_RECALL FROM OFI_FICHA_SEGUIMENTO OFS INNER JOIN VWB_RECALL VR ON (OFS.EMPRESA = "
            "VR.EMPRESA AND VR.MODELO = " + modeloDoChassi + " AND VR.ANO = "
            "SUBSTR(OFS.CHASSI, 10, 1) AND VR.PLANTA = SUBSTR(OFS.CHASSI, 11, 1) AND SUBSTR(OFS.CHASSI, 12, 10) "
            "BETWEEN VR.SEQUENCIA_INICIAL AND VR.SEQUENCIA_FINAL)" + dono + " WHERE VR.EMPRESA = " + e +
            " AND OFS.CHASSI NOT IN (SELECT VRB.CHASSI FROM VWB_RECALL_BAIXA VRB WHERE VRB.EMPRESA = VR.EMPRESA AND "
            "VRB.CAMPANHA = VR.CAMPANHA)" + kConsentimento;
        // The text is passed through SQLDoBanco once here, and the lambda below only hands back
        // this optional.
        sql = SQLDoBanco(*sql);
    }
    return ListaDaConsulta(*this, [&] { return sql; },
                 [](Value& v, const ResultSet& r) {
                     AdicionaContatoVeiculo(v, r, 0, 1, 5);
                     v.add("campanha", r.asString(8));
                     v.add("recall", r.asString(9));
                 },
                 "recalls", "nenhum recall encontrado", ErroDaLista::DaAcao);
}

// DISTINCT is needed because the join to OFI_SERVICO_OS gives one row per finished service of the
// order. An order qualifies with at least one finished service, order situation 0 or 1, and launch
// situation 'F'.
std::string TdmVeltraKorvane::RetornaVeiculosProntos(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const Escopo escopo = EscopoDoPedido(*this, parametros);
    const int empresa = escopo.empresa, revenda = escopo.revenda;
    return ListaDaConsulta(*this,
        [&]() -> std::optional<std::string> {
            std::string sql =
                "SELECT DISTINCT FC.CLIENTE, FPF.CPF, FPJ.CGC, FC.NOME, FC.DDD_TELEFONE, FC.TELEFONE, FC.DDD_CELULAR, "
                "FC.CELULAR, OFS.CHASSI, OFS.PLACA, VM.DES_MODELO, OOS.NRO_OS, OOS.SERVICO_EXTERNO, OOS.SERVICO_REVISAO "
                "FROM OFI_ORDEM_SERVICO OOS INNER JOIN OFI_SERVICO_OS OSO ON (OSO.EMPRESA = OOS.EMPRESA AND OSO.REVENDA "
                "= OOS.REVENDA AND OSO.NRO_OS = OOS.NRO_OS AND OSO.SITUACAO = 'F') INNER JOIN OFI_ATENDIMENTO OA ON "
                "(OA.EMPRESA = OOS.EMPRESA AND OA.REVENDA = OOS.REVENDA AND OA.CONTATO = OOS.CONTATO) INNER JOIN "
                "FAT_CLIENTE FC ON (FC.CLIENTE = OA.CLIENTE_EMISSAO_NF) INNER JOIN OFI_FICHA_SEGUIMENTO OFS ON "
                "(OFS.CHASSI = OA.CHASSI) INNER JOIN VEI_MODELO VM ON (VM.EMPRESA = OFS.EMPRESA AND VM.MODELO = "
                "OFS.MODELO)";
            sql += kJuncoesPessoa;
            sql += " WHERE " + DaRevenda("OOS", empresa, revenda) +
                   " AND OOS.SITUACAO_OS IN (0,1) AND OOS.SITUACAO_LANCAMENTO = 'F'" + kConsentimento;
            return SQLDoBanco(sql);
        },
        [](Value& v, const ResultSet& rs) {
            AdicionaClienteVeiculo(v, rs);
            v.add("ordemdeservico", rs.asString(11));
        },
        "veiculosprontos", "nenhum veiculo pronto");
}

// All three filters are optional: the year only when positive, and the model code and family only
// when non-empty. The family is compared with DES_FAMILIA, the description, not the FAMILIA code.
std::string TdmVeltraKorvane::RetornaVeiculoFamilia(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const long long anoModelo = InteiroDaChave(parametros, "anoModelo", 0);
    const std::string codigoModelo = TextoDaChave(parametros, "codigoModelo");
    const std::string familia = TextoDaChave(parametros, "familia");
    const Escopo escopo = EscopoDoPedido(*this, parametros);
    const int empresa = escopo.empresa, revenda = escopo.revenda;
    return ListaDaConsulta(*this,
        [&]() -> std::optional<std::string> {
            std::string sql =
                "SELECT FC.CLIENTE, FC.NOME, FC.DDD_TELEFONE, FC.TELEFONE, FC.DDD_CELULAR, FC.CELULAR, FC.E_MAIL_CASA, "
                "ofs.CHASSI, ofs.PLACA, vf.FAMILIA, VF.DES_FAMILIA, vm.MODELO, ofs.ANO_MODELO, VM.DES_MODELO "
                "FROM OFI_FICHA_SEGUIMENTO ofs INNER JOIN VEI_MODELO vm ON (VM.EMPRESA = ofs.EMPRESA AND VM.MODELO = "
                "OFS.MODELO) INNER JOIN VEI_FAMILIA vf ON (VF.EMPRESA = VM.EMPRESA AND vf.FAMILIA = vm.FAMILIA) "
                "INNER JOIN OFI_FICHA_PROPRIETARIO OFPR ON (OFPR.CHASSI = ofs.CHASSI AND OFPR.PROPRIETARIO_ATUAL = 'S') "
                "INNER JOIN FAT_CLIENTE FC ON (FC.CLIENTE = OFPR.CLIENTE)";
            sql += kJuncoesPessoa;
            sql += " WHERE " + DaRevenda("OFS", empresa, revenda) + kConsentimento;
            if (anoModelo > 0) sql += " AND ofs.ANO_MODELO = " + std::to_string(anoModelo);
            // Request text goes through TextoSQL with sPvBanco rather than being pasted in. The
            // tests show a value containing quotes lists nothing.
            if (!codigoModelo.empty()) sql += " AND vm.MODELO = " + TextoSQL(codigoModelo, sPvBanco);
            if (!familia.empty()) sql += " AND vf.DES_FAMILIA = " + TextoSQL(familia, sPvBanco);
            return sql;
        },
        [](Value& v, const ResultSet& rs) {
            // Here, unlike the shared helper, area codes and numbers are separate members. familia
            // reads the description at 10, and anoModelo is added last although it is selected
            // before the model name. The JSON member order follows these add calls.
            v.add("cliente", rs.asString(0));
            v.add("nome", rs.asString(1));
            v.add("dddTelefone", rs.asString(2));
            v.add("Telefone", rs.asString(3));
            v.add("dddCelular", rs.asString(4));
            v.add("celular", rs.asString(5));
            v.add("email", rs.asString(6));
            v.add("chassi", rs.asString(7));
            v.add("placa", rs.asString(8));
            v.add("familia", rs.asString(10));
            v.add("codigoModelo", rs.asString(11));
            v.add("modelo", rs.asString(13));
            v.add("anoModelo", rs.asString(12));
        },
        "resultado", "nenhum cliente encontrado");
}

}  // namespace korvane
