// What an open workshop service order costs: its totals, and its labour and parts lines.
#include "data_module.h"
#include "operation_form.h"
#include "records/sql_values.h"
#include "utility_routines.h"

namespace korvane {

namespace {

using platform::db::Connection;
using platform::db::ResultSet;

// numOS -1, cliente 0 and an empty placa each mean that input was not given. OperacaoDaOs requires
// at least one of them.
struct PedidoOs {
    int empresa = 0;
    int revenda = 0;
    long long numOS = -1;
    long long cliente = 0;
    std::string placa;
};

// The order number given, else the first open order of the plate and customer; 0 when none.
// The totals count only orders already launched ('F').
long long NumeroDaOs(Connection& con, const PedidoOs& p, bool soLancadas) {
    // A given number is returned unchecked. The later conditions still demand an open order of
    // that company and branch, so an unknown number yields zero sums and no items rather than
    // NenhumaOs.
    if (p.numOS > 0) return p.numOS;
    // Contacts are numbered per company and branch: the attendance joins on all three.
    std::string sql =
        "SELECT OOS.NRO_OS FROM ofi_ordem_servico OOS INNER JOIN OFI_ATENDIMENTO OAT ON (OAT.EMPRESA = OOS.EMPRESA "
        "AND OAT.REVENDA = OOS.REVENDA AND OAT.CONTATO = OOS.CONTATO) WHERE OOS.EMPRESA = " + std::to_string(p.empresa) +
        " AND OOS.REVENDA = " + std::to_string(p.revenda) + " AND OOS.SITUACAO_OS in (0,1)";
    if (soLancadas) sql += " AND OOS.SITUACAO_LANCAMENTO = 'F'";
    // The plate is quoted through TextoSQL for the connection's kind; the numeric filters are
    // written with std::to_string.
    if (!p.placa.empty()) sql += " AND OAT.PLACA = " + TextoSQL(p.placa, con.kind());
    if (p.cliente > 0) sql += " AND OAT.CLIENTE_FATURAMENTO = " + std::to_string(p.cliente);
    ResultSet rs = con.query(sql);
    // Takes the first row returned; no row gives 0, which the callers treat as no order.
    return rs.eof() ? 0 : rs.asInteger(0);
}

// The order joined to its own rows.
std::string DaOs(const char* alias) {
    const std::string a = alias;
    return " INNER JOIN ofi_ordem_servico OOS ON (OOS.EMPRESA = " + a + ".EMPRESA AND OOS.REVENDA = " + a +
           ".REVENDA AND OOS.NRO_OS = " + a + ".NRO_OS)";
}

std::string CondicoesDaOs(const PedidoOs& p, long long nro) {
    return " WHERE OOS.NRO_OS = " + std::to_string(nro) + " AND OOS.EMPRESA = " + std::to_string(p.empresa) +
           " AND OOS.REVENDA = " + std::to_string(p.revenda) + " AND OOS.SITUACAO_OS in (0,1)";
}

// No row and a null SUM (an order without lines) both give 0.0.
double Soma(Connection& con, const std::string& sql) {
    ResultSet rs = con.query(sql);
    return rs.eof() || rs.isNull(0) ? 0.0 : rs.asFloat(0);
}

// Each value is cut to two decimals here as well, so the totals of both operations leave with the
// same members and precision.
Value Totais(long long nro, double mo, double pecas, double total) {
    Value v = Value::object();
    v.add("Nro OS", Value::integer(nro));
    v.add("precoMo", Value::number(TruncaDecimais(2, mo)));
    v.add("precoPeca", Value::number(TruncaDecimais(2, pecas)));
    v.add("precoTotal", Value::number(TruncaDecimais(2, total)));
    return v;
}

Value NenhumaOs() {
    Value v = Value::object();
    v.add("resultado", "Nenhuma OS encontrada!");
    return v;
}

Value CalculaPrecoOs(Connection& con, const PedidoOs& p) {
    const long long nro = NumeroDaOs(con, p, true);
    if (nro <= 0) return NenhumaOs();
    // Prices count only launched orders, while the items query has no such filter.
    const std::string condicoes = CondicoesDaOs(p, nro) + " AND OOS.SITUACAO_LANCAMENTO = 'F'";
    // Worked example: labour 10.239 becomes 10.23 and parts 5.559 becomes 5.55, so the total is
    // 15.78 rather than 15.79.
    const double mo = TruncaDecimais(
        2, Soma(con, "SELECT SUM(OS.QUANTIDADE * OS.VAL_SERVICO) TOTAL_SERVICOS FROM OFI_SERVICO_OS OS" + DaOs("OS") +
                         condicoes));
    const double pecas = TruncaDecimais(
        2, Soma(con, "SELECT SUM(OPO.QUANTIDADE * OPO.VAL_UNITARIO) TOTAL_PECAS FROM OFI_PECA_OS OPO" + DaOs("OPO") +
                         condicoes));
    // Each total is cut before they are added.
    return Totais(nro, mo, pecas, mo + pecas);
}

// The lines of one kind as texts; returns the sum of their totals.
double AdicionaLinhas(Value& itens, ResultSet& rs, const char* codigo, const char* descricao) {
    double soma = 0;
    for (; !rs.eof(); rs.next()) {
        Value l = Value::object();
        std::size_t coluna = 0;
        // The six members are paired with the columns by position, so both item queries must
        // select their columns in this order; every value is sent as text.
        for (const char* membro : {"os", codigo, descricao, "quantidade", "valorUnitario", "total"})
            l.add(membro, rs.asString(coluna++));
        // Column 5 is the line total, summed as a number for the order totals.
        soma += rs.asFloat(5);
        itens.push(std::move(l));
    }
    return soma;
}

Value ConsultaItensOs(Connection& con, const PedidoOs& p) {
    const long long nro = NumeroDaOs(con, p, false);
    if (nro <= 0) return NenhumaOs();
    const std::string condicoes = CondicoesDaOs(p, nro);
    Value itens = Value::array();
    ResultSet rs = con.query(
        "SELECT OOS.NRO_OS, OS.SERVICO, OSV.MAODEOBRA, OS.QUANTIDADE, OS.VAL_SERVICO, (OS.QUANTIDADE * OS.VAL_SERVICO) "
        "TOTAL FROM OFI_SERVICO_OS OS" + DaOs("OS") +
        " INNER JOIN OFI_SERVICO OSV ON (OSV.EMPRESA = OOS.EMPRESA AND OSV.SERVICO = OS.SERVICO)" + condicoes);
    const double mo = AdicionaLinhas(itens, rs, "servico", "maodeobra");
    rs = con.query(
        "SELECT OOS.NRO_OS, OPO.ITEM_ESTOQUE, PIE.DES_ITEM_ESTOQUE, OPO.QUANTIDADE, OPO.VAL_UNITARIO, (OPO.QUANTIDADE * "
        "OPO.VAL_UNITARIO) TOTAL FROM OFI_PECA_OS OPO" + DaOs("OPO") +
        " INNER JOIN PEC_ITEM_ESTOQUE PIE ON (PIE.EMPRESA = OOS.EMPRESA AND PIE.ITEM_ESTOQUE = OPO.ITEM_ESTOQUE)" +
        condicoes);
    const double pecas = AdicionaLinhas(itens, rs, "peca", "descricao");
    // The sums are cut once, after summing.
    Value v = Totais(nro, mo, pecas, mo + pecas);
    v.add("itens", std::move(itens));
    return v;
}

std::string OperacaoDaOs(TdmVeltraKorvane& dm, const std::string& pParametros, bool itens) {
    Value parametros = LeParametros(pParametros);
    PedidoOs p;
    p.numOS = InteiroDaChave(parametros, "numOS", -1);
    p.placa = TextoDaChave(parametros, "placa");
    const std::string documento = TextoDaChave(parametros, "docCliente");
    dm.SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), p.empresa, p.revenda);
    if (!documento.empty()) p.cliente = dm.BuscaClientePorDocumento(documento);
    // The company and branch are logged before the inputs are checked.
    dm.GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    // Without any input, the reply is returned before a connection is used.
    if (p.numOS <= 0 && p.cliente == 0 && p.placa.empty()) {
        resposta.add("resposta", "Necessário informar uma dessas entradas: numOs ou docCliente ou placa");
        return Serializa(resposta);
    }
    try {
        Connection& con = dm.conVeltraKorvane();
        if (itens)
            resposta.add("itensOs", ConsultaItensOs(con, p));
        else
            resposta.add("precoOs", CalculaPrecoOs(con, p));
    } catch (const std::exception& e) {
        // Query errors go into the reply, so the caller always gets serialized JSON.
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace

std::string TdmVeltraKorvane::RetornaPrecoOs(const std::string& pParametros) {
    // The price operation: totals of launched orders only.
    return OperacaoDaOs(*this, pParametros, false);
}

std::string TdmVeltraKorvane::RetornaItensOS(const std::string& pParametros) {
    // The items operation: every line of labour and parts, with their totals.
    return OperacaoDaOs(*this, pParametros, true);
}

}  // namespace korvane
