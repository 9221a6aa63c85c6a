// The active parts and accessories of the settings' company with price, availability at
// the configured branch and category.
#include "data_module.h"
#include "list_frame.h"
#include "operation_form.h"

namespace korvane {

namespace {

using platform::db::ResultSet;

// A price of the branch's price table named by PEC_PARAMETRO.<coluna>, else the item's own.
std::string PrecoDaTabela(const char* coluna, int empresa, int revenda) {
    return std::string("COALESCE((SELECT PTP.PRECO FROM PEC_TABELA_PRECO_ITEM PTP WHERE PTP.EMPRESA = PIE.EMPRESA AND "
                       "PTP.ITEM_ESTOQUE = PIE.ITEM_ESTOQUE AND PTP.TABELA = (SELECT PP.") +
           coluna + " FROM PEC_PARAMETRO PP WHERE PP.EMPRESA = " + std::to_string(empresa) + " AND PP.REVENDA = " +
           std::to_string(revenda) + ")), PIE." + coluna + ") " + coluna;
}

std::string SqlCatalogo(int empresa, int revenda, bool precoPublico) {
    std::string sql = "SELECT PIE.ITEM_ESTOQUE_PUB, PIE.DES_ITEM_ESTOQUE, PIE.UNIDADE_MEDIDA, " +
                      PrecoDaTabela("PRECO_A_VISTA", empresa, revenda) + ", PIE.MARCA, PIE.QTD_EMBALAGEM, ";
    if (precoPublico) sql += PrecoDaTabela("PRECO_PUBLICO_ATUAL", empresa, revenda) + ", ";
    // Every committed quantity may be unset: it counts as 0, as does an unset stock. DECIMAL
    // is the cast type all three servers accept.
    sql +=
        "CAST(COALESCE(PIR.QTD_CONTABIL, 0) - (COALESCE(PIR.QTD_NEGOCIACAO, 0) + COALESCE(PIR.QTD_BOUTIQUE, 0) + "
        "COALESCE(PIR.QTD_RES_OFICINA, 0) + COALESCE(PIR.QTD_ALOCADA, 0) + COALESCE(PIR.QTD_ORCADA, 0) + "
        "COALESCE(PIR.QTD_LITIGIO, 0) + COALESCE(PIR.QTD_TERCEIROS, 0) + COALESCE(PIR.QTD_ORDEM, 0) + "
        "COALESCE(PIR.QTD_CONFERENCIA, 0) + COALESCE(PIR.QTD_COMPROMETIDA, 0)) AS DECIMAL(12, 2)) DISPONIVEL, "
        "CASE PC.IDENTIFICACAO WHEN 'P' THEN 'PEÇAS' WHEN 'A' THEN 'ACESSÓRIOS' END IDENTIFICACAO "
        "FROM PEC_ITEM_ESTOQUE PIE INNER JOIN PEC_ITEM_REVENDA PIR ON (PIR.EMPRESA = PIE.EMPRESA AND PIR.ITEM_ESTOQUE = "
        "PIE.ITEM_ESTOQUE) INNER JOIN PEC_CATEGORIA PC ON (PC.EMPRESA = PIE.EMPRESA AND PC.CATEGORIA = PIE.CATEGORIA) "
        "WHERE PIE.EMPRESA = " + std::to_string(empresa) + " AND PIR.REVENDA = " + std::to_string(revenda) +
        " AND PIE.SITUACAO = 'A' AND PIE.ITEM_ESTOQUE_SUBSTITUTO IS NULL AND PC.IDENTIFICACAO IN ('P', 'A')";
    return sql;
}

std::string Catalogo(TdmVeltraKorvane& dm, bool precoPublico) {
    dm.GravaLogEmpresaRevenda();
    return ListaDaConsulta(
        dm, [&]() -> std::optional<std::string> {
            return dm.SQLDoBanco(SqlCatalogo(dm.Empresa(), dm.Revenda(), precoPublico));
        },
        [precoPublico](Value& v, const ResultSet& rs) {
            const std::size_t d = precoPublico ? 1 : 0;  // the public price shifts the later columns
            v.add("codigo", rs.asString(0));
            v.add("descricao", rs.asString(1));
            v.add("unidade", rs.asString(2));
            v.add(precoPublico ? "preco_a_vista" : "preco", Value::number(rs.asFloat(3)));
            v.add("marca", rs.asString(4));
            v.add("quantidade_embalagem", Value::integer(rs.asInteger(5)));
            if (precoPublico) v.add("preco", Value::number(rs.asFloat(6)));
            v.add("disponivel", rs.asString(6 + d));
            v.add("identificacao", rs.asString(7 + d));
        },
        precoPublico ? "precospecasacessorios" : "pecasacessorios", "nenhuma peça em estoque");
}

}  // namespace

// The body is not read: the settings' company and branch apply.
std::string TdmVeltraKorvane::RetornaPecas(const std::string&) { return Catalogo(*this, false); }

std::string TdmVeltraKorvane::RetornaPrecoPecas(const std::string&) { return Catalogo(*this, true); }

}  // namespace korvane
