// Statement texts where the two dialects differ (row limits, translated statements, date
// literals), checked on a recording connection; and that request text never reaches SQL.
#include <gtest/gtest.h>

#include <algorithm>

#include "data_module.h"
#include "records/statement_test_support.h"
#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {
namespace {

using platform::db::Column;
using platform::db::FieldType;
using platform::db::ResultSet;

using testkit::Contem;

using InstrucoesTest = testkit::InstrucoesDoBanco;

// A letter page filters by name prefix and starting customer code, then orders by customer. SQL
// Server limits with TOP right after SELECT. Oracle wraps the ordered query so the limit counts
// rows only after the ordering.
TEST_P(InstrucoesTest, LetterPagesLimitRowsAfterOrderingByCustomer) {
    auto s = Depois([&] { dm_.RetornaClientesLetra(R"({"letraInicio":"MA","registroInicial":7,"registroQuantidade":20})"); });
    ASSERT_EQ(s.size(), 1u);
    const std::string& sql = s[0];
    EXPECT_TRUE(Contem(sql, "WHERE CL.NOME LIKE 'MA%' AND (PF.CPF IS NOT NULL OR PJ.CGC IS NOT NULL) AND CL.TIPOCLI <> 'L' "
                            "AND CL.CLIENTE >= 7 AND (CL.ACEITA_CONTATADO = 'S' OR CL.ACEITA_CONTATO_FLYCHAT = 'S') "
                            "ORDER BY CL.CLIENTE"))
        << sql;
    if (SqlServer()) {
        // rfind with position 0 matches only at the start, so this checks that the statement
        // begins with the limited select list.
        EXPECT_EQ(sql.rfind("SELECT TOP 20 CL.NOME, ", 0), 0u) << sql;
        EXPECT_FALSE(Contem(sql, "ROWNUM")) << sql;
    } else {
        EXPECT_EQ(sql.rfind("SELECT * FROM (SELECT CL.NOME, ", 0), 0u) << sql;
        // ROWNUM sits on the outer query, so the 20 rows are the first ones by CL.CLIENTE rather
        // than any 20 taken before sorting.
        EXPECT_TRUE(sql.ends_with("ORDER BY CL.CLIENTE) WHERE ROWNUM <= 20")) << sql;
    }
}

// A page of 500 requested from code 5 is held to 200 rows, and a request that names no page gets
// 100.
TEST_P(InstrucoesTest, ExportCapsItsPage) {
    auto s = Depois([&] { dm_.ListaClientes(R"({"Parametros":{"Codigos":{"Inicial":5,"Quantidade":500}}})"); });
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(Contem(s[0], "WHERE CL.CLIENTE >= 5 ORDER BY CL.CLIENTE")) << s[0];
    EXPECT_TRUE(SqlServer() ? s[0].starts_with("SELECT TOP 200 CL.CLIENTE, CL.FISJUR")
                            : s[0].starts_with("SELECT * FROM (SELECT CL.CLIENTE") && s[0].ends_with("WHERE ROWNUM <= 200"))
        << s[0];
    s = Depois([&] { dm_.ListaClientes("{}"); });
    EXPECT_TRUE(Contem(s[0], SqlServer() ? "SELECT TOP 100 " : "ROWNUM <= 100")) << s[0];
}

TEST_P(InstrucoesTest, StockUsesTheParsedSituationsInTheTranslatedStatement) {
    // The revenda's situation list comes back holding quotes and OR text; every other statement
    // gets std::nullopt from the responder.
    factory_.shared().setResponder([](const std::string& sql) -> std::optional<ResultSet> {
        if (Contem(sql, "SITUACAO_VEICULO_FLYCHAT FROM GER_REVENDA"))
            return ResultSet({Column{"SITUACAO_VEICULO_FLYCHAT", FieldType::String}}, {{std::string("1,'U) OR (1=1'")}});
        return std::nullopt;
    });
    auto s = Depois([&] { dm_.RetornaPrecosDeVeiculos(R"({"empresaRevenda":"1.3"})"); });
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], "SELECT SITUACAO_VEICULO_FLYCHAT FROM GER_REVENDA WHERE EMPRESA = 1 AND REVENDA = 3");
    // The translated statement keeps lowercase keywords, and the situation list read from the row
    // stands inside the in-list exactly as stored.
    EXPECT_TRUE(s[1].ends_with("where VV.EMPRESA = 1 and VV.SITUACAO in (1,'U) OR (1=1')")) << s[1];
    // The options sub-select survives the translation whole.
    EXPECT_TRUE(Contem(platform::text::upperAscii(s[1]),
                       "COALESCE((SELECT SUM(COALESCE(F.VAL_OPCIONAL, E.VAL_OPCIONAL, M.VAL_OPCIONAL)) "
                       "FROM OFI_FICHA_OPCIONAL F"))
        << s[1];
    // The marker text PONTO_DE_SUBSTITUICAO must not be left anywhere in the translated statement.
    EXPECT_FALSE(Contem(s[1], "PONTO_DE_SUBSTITUICAO")) << s[1];
}

TEST_P(InstrucoesTest, DateLiteralsOfTheMileageUpdate) {
    factory_.shared().setResponder([](const std::string& sql) -> std::optional<ResultSet> {
        // The vehicle lookup yields the chassis with a mileage of 10, so the update to 20 follows
        // as the second statement.
        if (Contem(sql, "FROM OFI_FICHA_SEGUIMENTO OFS"))
            return ResultSet({Column{"CHASSI", FieldType::String}, Column{"KM_ATUAL", FieldType::Integer}},
                             {{std::string("C1234567890"), std::string("10")}});
        return std::nullopt;
    });
    auto s = Depois([&] { dm_.AtualizaVeiculoKm(R"({"chassi":"C1234567890","cliente":5,"km":20})"); });
    ASSERT_EQ(s.size(), 2u);
    // Only the day is written: as a day-month-year text cast to DATETIME on SQL Server, and as
    // TO_DATE with a dd/mm/yyyy mask on Oracle.
    EXPECT_EQ(s[1], std::string("UPDATE OFI_FICHA_SEGUIMENTO SET KM_ATUAL = 20, DTA_ATUALIZACAO_KM = ") +
                        (SqlServer() ? "CAST('15-06-2025' AS DATETIME)" : "TO_DATE('15/06/2025','dd/mm/yyyy')") +
                        " WHERE CHASSI = 'C1234567890'");
}

TEST_P(InstrucoesTest, RequestTextThatIsNoNumberNeverReachesAStatement) {
    // Text that is not a number produces no statement at all, whether for the customer look-up,
    // the vehicles or the phone search.
    EXPECT_TRUE(Depois([&] { dm_.RetornaDadosCliente("1 OR 1=1"); }).empty());
    EXPECT_TRUE(Depois([&] { dm_.RetornaVeiculosCliente("0)OR(1=1"); }).empty());
    EXPECT_TRUE(Depois([&] { dm_.RetornaBuscarClientes(R"({"telefone":"1 OR 1=1"})"); }).empty());
    auto s = Depois([&] { dm_.RetornaDadosCliente("12345678909"); });
    ASSERT_FALSE(s.empty());
    // Eleven digits go to the CPF table as a bare number.
    EXPECT_EQ(s[0], "SELECT FPF.CLIENTE, FPF.CPF, FPF.DTA_NASCIMENTO FROM FAT_PESSOA_FISICA FPF WHERE FPF.CPF = 12345678909");
    s = Depois([&] { dm_.RetornaDadosCliente(" 12345678909 "); });  // 13 characters: a CNPJ
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], "SELECT FPJ.CLIENTE, FPJ.CGC FROM FAT_PESSOA_JURIDICA FPJ WHERE FPJ.CGC = ' 12345678909 '");
    s = Depois([&] { dm_.RetornaDadosCliente("0425201100011' OR 'A'='A"); });
    ASSERT_FALSE(s.empty());
    // On the CGC path the value is quoted and each single quote doubled, so the OR text stays
    // inside one literal.
    EXPECT_EQ(s[0], "SELECT FPJ.CLIENTE, FPJ.CGC FROM FAT_PESSOA_JURIDICA FPJ WHERE FPJ.CGC = '0425201100011'' OR ''A''=''A'");
}

// Every test runs once per dialect, and SqlServer() picks the expectations for the current one.
INSTANTIATE_TEST_SUITE_P(Dialetos, InstrucoesTest, ::testing::Values("ORACLE", "SQLSERVER"));

}  // namespace
}  // namespace korvane
