// Statements per second through the SQL Server translation, on statements shaped like the
// ones the service sends (joins with ON, "||", SUBSTR, casts, CURRENT_DATE, aggregates).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sql_dialect.h"

namespace {

// Exercises OR inside a parenthesised ON, mixed-case "left outer join" and "LEFT JOIN", NOT IN
// combined with IS NULL, BETWEEN over CAST(... AS DATETIME) literals, CURRENT_DATE, and casts to
// date on both sides of a comparison.
std::string scheduledCustomers() {
    return "select FC.NOME, FC.DDD_TELEFONE, FC.TELEFONE, FC.DDD_CELULAR, FC.CELULAR, OFS.CHASSI, OFS.PLACA, "
           "VM.DES_MODELO, OA.DTA_AGENDAMENTO, OA.STATUS, OA.CONTATO, FC.CLIENTE, FPF.CPF, FPJ.CGC, OA.ORIGEM, "
           "OA.DEPARTAMENTO, FC.E_MAIL_CASA, FC.ENDERECO_COBRANCA, FC.TIPOVIA_ENTREGA, FC.LOGRADOURO_ENTREGA, "
           "FC.COMPLEMENTO_ENTREGA, FC.MUNICIPIO_ENTREGA, FC.UF_ENTREGA, FC.CEP_ENTREGA, FC.TIPOVIA_COBRANCA, "
           "FC.LOGRADOURO_COBRANCA, FC.COMPLEMENTO_COBRANCA, FC.MUNICIPIO_COBRANCA, FC.UF_COBRANCA, FC.CEP_COBRANCA "
           "from OFI_ATENDIMENTO OA inner join FAT_CLIENTE FC on (FC.CLIENTE = OA.CLIENTE_EMISSAO_NF OR FC.CLIENTE "
           "= OA.CLIENTE_MBB) left outer join OFI_FICHA_SEGUIMENTO OFS on (OFS.CHASSI = OA.CHASSI) left outer join "
           "VEI_MODELO VM on (VM.EMPRESA = OFS.EMPRESA and VM.MODELO = OFS.MODELO) LEFT JOIN FAT_PESSOA_FISICA FPF "
           "ON (FC.CLIENTE = FPF.CLIENTE) LEFT JOIN FAT_PESSOA_JURIDICA FPJ ON (FC.CLIENTE = FPJ.CLIENTE) where "
           "OA.EMPRESA = 1 and OA.REVENDA = 2 and (OA.SITUACAO_AGENDAMENTO not in ('E','O') OR "
           "OA.SITUACAO_AGENDAMENTO IS NULL) and OA.DTA_AGENDAMENTO between CAST('01-05-2024' AS DATETIME) and "
           "CAST('31-05-2024 23:00:00' AS DATETIME) and (FC.ACEITA_CONTATADO = 'S' OR FC.ACEITA_CONTATO_FLYCHAT = "
           "'S') and OA.ORIGEM = 'O' and OA.DEPARTAMENTO = 12 and OA.CLIENTE_EMISSAO_NF = 123456 and "
           "OA.DTA_AGENDAMENTO <= CURRENT_DATE and cast(OA.DTA_AGENDAMENTO as date) >= cast(OA.DTA_CADASTRO as date)";
}

// Exercises "||" concatenation, including after SUBSTR over casts to varchar(1000). It also has
// column aliases without AS, joins whose ON has no parentheses, and a between over cast dates.
std::string revisionCustomers() {
    return "select FC.CLIENTE, FPF.CPF || FPJ.CGC DOCUMENTO, FC.NOME, FC.DDD_TELEFONE || FC.TELEFONE TELEFONE, "
           "FC.DDD_CELULAR || FC.CELULAR CELULAR, OFP.CHASSI, OFS.PLACA, VM.DES_MODELO, OFP.KILOMETRAGEM, "
           "OFP.QTD_MESES, OFP.DTA_PREVISTA, ORS.DES_REVISAO_SERVICO, SUBSTR(cast(OFS.CHASSI as varchar(1000)),7,2) "
           "|| SUBSTR(cast(OFS.CHASSI as varchar(1000)),4,1) CODIGO, VM.DES_MODELO || ' - ' || OFS.PLACA DESCRICAO "
           "from OFI_FICHA_PERIODICOS OFP inner join OFI_REVISAO_SERVICO ORS on ORS.TIPO_REVISAO_SERVICO = "
           "OFP.TIPO_REVISAO inner join OFI_FICHA_SEGUIMENTO OFS on OFS.CHASSI = OFP.CHASSI inner join "
           "OFI_FICHA_PROPRIETARIO OFPR on OFPR.CHASSI = OFS.CHASSI and OFPR.PROPRIETARIO_ATUAL = 'S' inner join "
           "FAT_CLIENTE FC on FC.CLIENTE = OFPR.CLIENTE inner join VEI_MODELO VM on VM.EMPRESA = OFS.EMPRESA and "
           "VM.MODELO = OFS.MODELO left join FAT_PESSOA_FISICA FPF on FPF.CLIENTE = FC.CLIENTE left join "
           "FAT_PESSOA_JURIDICA FPJ on FPJ.CLIENTE = FC.CLIENTE where OFP.DTA_REALIZACAO is null and "
           "Cast(OFP.DTA_PREVISTA as date) between CAST('01-05-2024' AS DATETIME) and CAST('31-05-2024 23:00:00' "
           "AS DATETIME) and OFS.EMPRESA = 1 and OFS.REVENDA = 2 and OFP.KILOMETRAGEM <= 60000 and ( "
           "OFP.KILOMETRAGEM > 10000 and OFP.KILOMETRAGEM < 50000 ) and (FC.ACEITA_CONTATADO = 'S' OR "
           "FC.ACEITA_CONTATO_FLYCHAT = 'S') and OFP.DTA_PREVISTA >= CURRENT_DATE";
}

// Exercises both searched and simple CASE forms, nested coalesce, and a correlated scalar subquery
// with SUM inside coalesce. That subquery carries its own inner where. The ON clauses appear both
// with and without parentheses.
std::string vehiclePrices() {
    return "select GM.NOME_MARCA, VF.DES_FAMILIA, VM.DES_MODELO, VC.DES_COR, VCOM.DES_COMBUSTIVEL, VV.NOVO_USADO, "
           "OFS.ANO_FABRICACAO, OFS.ANO_MODELO, GR.NOME_FANTASIA, GR.ENDERECO, VV.CHASSI, case when VV.NOVO_USADO = "
           "'U' then VV.PRECO_CONCESSIONARIA else coalesce(VME.PRECO_PUBLICO, VM.PRECO_PUBLICO, 0) + case "
           "OFS.TIPO_PINTURA when 'M' then coalesce(VME.VAL_PINTURA_M, VM.VAL_PINTURA_M, 0) when 'P' then "
           "coalesce(VME.VAL_PINTURA_M, VM.VAL_PINTURA_P, 0) when 'E' then coalesce(VME.VAL_PINTURA_M, "
           "VM.VAL_PINTURA_E, 0) else 0 end + coalesce((select SUM (coalesce(F.VAL_OPCIONAL, E.VAL_OPCIONAL, "
           "M.VAL_OPCIONAL)) from OFI_FICHA_OPCIONAL F inner join OFI_FICHA_SEGUIMENTO S on S.EMPRESA = F.EMPRESA "
           "and S.CHASSI = F.CHASSI inner join VEI_OPCIONAL_MODELO M on M.EMPRESA = S.EMPRESA and M.MODELO = "
           "S.MODELO and M.OPCIONAL = F.OPCIONAL inner join VEI_OPCIONAL O on O.EMPRESA = M.EMPRESA and O.OPCIONAL "
           "= M.OPCIONAL left outer join VEI_OPCIONAL_MODELO_EDICAO E on E.EMPRESA = M.EMPRESA and E.MODELO = "
           "M.MODELO and E.OPCIONAL = M.OPCIONAL and E.ANO_MODELO = S.ANO_MODELO and E.EDICAO = S.EDICAO where "
           "F.EMPRESA = OFS.EMPRESA and F.CHASSI = OFS.CHASSI), 0) end VALORVENDA from VEI_VEICULO VV inner join "
           "VEI_MODELO VM on VM.EMPRESA = VV.EMPRESA and VM.MODELO = VV.MODELO inner join GER_REVENDA GR on "
           "(GR.EMPRESA = VV.EMPRESA and GR.REVENDA = VV.REVENDA_ORIGEM) inner join VEI_COR VC on VC.EMPRESA = "
           "VV.EMPRESA and VC.COR = VV.COR inner join OFI_FICHA_SEGUIMENTO OFS on (OFS.CHASSI = VV.CHASSI) inner "
           "join VEI_COMBUSTIVEL VCOM on (VCOM.COMBUSTIVEL = OFS.COMBUSTIVEL) inner join VEI_FAMILIA VF on "
           "VF.EMPRESA = VM.EMPRESA and VF.FAMILIA = VM.FAMILIA inner join GER_MARCA GM on (GM.MARCA = VF.MARCA) "
           "left outer join VEI_MODELO_EDICAO VME on VME.EMPRESA = OFS.EMPRESA and VME.MODELO = OFS.MODELO and "
           "VME.ANO_MODELO = OFS.ANO_MODELO and VME.EDICAO = OFS.EDICAO where VV.EMPRESA = 1 and VV.SITUACAO in "
           "('E', 'D', 'T')";
}

// Exercises three correlated subqueries wrapped in coalesce, CAST to NUMBER(12, 2), and string
// literals with accented characters. It also has COUNT and MAX as window functions over a
// partition and an IN list next to IS NULL.
std::string partsCatalogue() {
    return "select PIE.ITEM_ESTOQUE_PUB, PIE.DES_ITEM_ESTOQUE, PIE.UNIDADE_MEDIDA, coalesce((select TPI.PRECO "
           "from PEC_TABELA_PRECO_ITEM TPI inner join PEC_PARAMETRO PP on PP.EMPRESA = TPI.EMPRESA and "
           "PP.PRECO_A_VISTA = TPI.TABELA_PRECO where TPI.EMPRESA = PIE.EMPRESA and TPI.ITEM_ESTOQUE = "
           "PIE.ITEM_ESTOQUE and PP.REVENDA = 2), PIE.PRECO_A_VISTA) PRECO_A_VISTA, PIE.MARCA, PIE.QTD_EMBALAGEM, "
           "coalesce((select TPI.PRECO from PEC_TABELA_PRECO_ITEM TPI inner join PEC_PARAMETRO PP on PP.EMPRESA = "
           "TPI.EMPRESA and PP.PRECO_PUBLICO_ATUAL = TPI.TABELA_PRECO where TPI.EMPRESA = PIE.EMPRESA and "
           "TPI.ITEM_ESTOQUE = PIE.ITEM_ESTOQUE and PP.REVENDA = 2), PIE.PRECO_PUBLICO_ATUAL) PRECO_PUBLICO_ATUAL, "
           "CAST(coalesce((select PIR2.QTD_CONTABIL - (coalesce(PIR2.QTD_NEGOCIACAO, 0) + "
           "coalesce(PIR2.QTD_BOUTIQUE, 0) + coalesce(PIR2.QTD_RES_OFICINA, 0) + coalesce(PIR2.QTD_ALOCADA, 0) + "
           "coalesce(PIR2.QTD_ORCADA, 0) + coalesce(PIR2.QTD_LITIGIO, 0) + coalesce(PIR2.QTD_TERCEIROS, 0) + "
           "coalesce(PIR2.QTD_ORDEM, 0) + coalesce(PIR2.QTD_CONFERENCIA, 0) + coalesce(PIR2.QTD_COMPROMETIDA, 0)) "
           "from PEC_ITEM_REVENDA PIR2 where PIR2.EMPRESA = PIE.EMPRESA and PIR2.REVENDA = 2 and "
           "PIR2.ITEM_ESTOQUE = PIE.ITEM_ESTOQUE), 0) AS NUMBER(12, 2)) DISPONIVEL, case PC.IDENTIFICACAO when 'P' "
           "then 'PEÇAS' when 'A' then 'ACESSÓRIOS' end IDENTIFICACAO, COUNT (PIR.REVENDA) over (partition by "
           "PIE.ITEM_ESTOQUE) REVENDAS, MAX (PIR.DTA_ULTIMA_COMPRA) over (partition by PIE.ITEM_ESTOQUE) "
           "ULTIMA_COMPRA from PEC_ITEM_ESTOQUE PIE inner join PEC_ITEM_REVENDA PIR on PIR.EMPRESA = PIE.EMPRESA "
           "and PIR.ITEM_ESTOQUE = PIE.ITEM_ESTOQUE inner join PEC_CATEGORIA PC on PC.EMPRESA = PIE.EMPRESA and "
           "PC.CATEGORIA = PIE.CATEGORIA where PIE.EMPRESA = 1 and PIE.SITUACAO = 'A' and "
           "PIE.ITEM_ESTOQUE_SUBSTITUTO is null and PC.IDENTIFICACAO in ('P', 'A') and PIR.DTA_ULTIMA_COMPRA <= "
           "CURRENT_DATE";
}

// Exercises arithmetic in the select list, a literal concatenated with a column, SUBSTR, SUM, AVG,
// MIN and MAX over a partition, and CAST to DATE. It also has a lowercase table name and a "||"
// expression tested with IS NOT NULL in the where clause.
std::string serviceOrderItems() {
    return "select OOS.NRO_OS, OS.SERVICO, OSV.MAODEOBRA, OS.QUANTIDADE, OS.VAL_SERVICO, (OS.QUANTIDADE * "
           "OS.VAL_SERVICO) TOTAL, 'S' || OS.SERVICO CODIGO, SUBSTR(OSV.MAODEOBRA, 1, 40) DESCRICAO, SUM "
           "(OS.QUANTIDADE * OS.VAL_SERVICO) over (partition by OOS.NRO_OS) TOTAL_SERVICOS, AVG (OS.VAL_SERVICO) "
           "over (partition by OOS.NRO_OS) MEDIA, MIN (OS.VAL_SERVICO) over (partition by OOS.NRO_OS) MENOR, "
           "MAX (OS.VAL_SERVICO) over (partition by OOS.NRO_OS) MAIOR, CAST(OS.QUANTIDADE AS NUMBER(12, 2)) QTD, "
           "CAST(OOS.DTA_EMISSAO AS DATE) EMISSAO from OFI_SERVICO_OS OS inner join ofi_ordem_servico OOS on "
           "OOS.EMPRESA = OS.EMPRESA and OOS.REVENDA = OS.REVENDA and OOS.NRO_OS = OS.NRO_OS inner join "
           "OFI_SERVICO OSV on OSV.EMPRESA = OOS.EMPRESA and OSV.SERVICO = OS.SERVICO inner join "
           "OFI_ATENDIMENTO OAT on OAT.CONTATO = OOS.CONTATO left outer join FAT_CLIENTE FC on FC.CLIENTE = "
           "OAT.CLIENTE_FATURAMENTO where OOS.NRO_OS = 98765 and OOS.EMPRESA = 1 and OOS.REVENDA = 2 and "
           "OOS.SITUACAO_OS in (0,1) and OOS.SITUACAO_LANCAMENTO = 'F' and OAT.PLACA = 'ABC1D23' and "
           "OAT.CLIENTE_FATURAMENTO = 123456 and OOS.DTA_EMISSAO <= CURRENT_DATE and FC.NOME || ' ' || FC.CIDADE "
           "is not null";
}

const std::vector<std::string>& statements() {
    // Built once, on the first call, and shared by every benchmark. C++ runs this static's
    // initializer only once, even when several threads call first.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v = {scheduledCustomers(), revisionCustomers(), vehiclePrices(), partsCatalogue(),
                                      serviceOrderItems()};
        // Statements are built with line breaks between clauses.
        for (std::string& s : v) {
            // Each lowercase " where " has its leading space replaced by "\r\n", which lengthens
            // the statement by one byte. Resuming at p + 3 lands past the "\r\nw" just written, so
            // the same clause is never matched again. Statements with subqueries get several
            // breaks.
            for (std::size_t p = s.find(" where "); p != std::string::npos; p = s.find(" where ", p + 3))
                s.replace(p, 1, "\r\n");
        }
        return v;
    }();
    return all;
}

void BM_TranslateStatement(benchmark::State& state) {
    // DenseRange passes indexes 0 to 4, one per statement in the order above.
    const std::string& sql = statements()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(korvane::ConverteSQLParaBanco(sql, "SQLSERVER"));
    // Each iteration translates one statement, so items per second is statements per second, and
    // bytes counts the input text.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sql.size()));
    // The label shows the size after the line breaks were inserted.
    state.SetLabel(std::to_string(sql.size()) + " bytes");
}
BENCHMARK(BM_TranslateStatement)->DenseRange(0, 4)->ArgName("statement");

void BM_TranslateMix(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // One iteration translates all five statements, so items are counted as iterations × 5.
        for (const std::string& sql : statements()) {
            benchmark::DoNotOptimize(korvane::ConverteSQLParaBanco(sql, "SQLSERVER"));
            bytes += static_cast<std::int64_t>(sql.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(statements().size()));
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TranslateMix);

// The Oracle path only copies: the floor every operation pays.
void BM_OracleUnchanged(benchmark::State& state) {
    // Index 2 is the vehicle-price statement. Set against BM_TranslateStatement/2, it shows what
    // the SQL Server translation adds over the Oracle call.
    const std::string& sql = statements()[2];
    for (auto _ : state) benchmark::DoNotOptimize(korvane::ConverteSQLParaBanco(sql, "ORACLE"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OracleUnchanged);

}  // namespace

BENCHMARK_MAIN();
