// Statement texts of the outreach lists and reference data in both dialects, on a
// recording connection.
#include <gtest/gtest.h>

#include "records/statement_test_support.h"

namespace korvane {
namespace {

using platform::db::Column;
using platform::db::FieldType;
using platform::db::ResultSet;

using testkit::Contem;

using ListasInstrucoesTest = testkit::InstrucoesDoBanco;

// The request names only the end date, 2025-06-20, and the statement runs from 15-06-2025. The end
// is stretched to 23:59:59 so that rows stamped any time on the last day fall inside the range.
// Oracle needs an explicit format mask; SQL Server casts the text.
TEST_P(ListasInstrucoesTest, PeriodRunsToTheEndOfTheLastDayInEitherDialect) {
    auto s = Depois([&] { dm_.RetornaClientesAgendados(R"({"empresaRevenda":"1.1","datafinal":"2025-06-20"})"); });
    // Two statements are recorded, and the list query is the second of them.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(Contem(s[1], SqlServer() ? "BETWEEN CAST('15-06-2025' AS DATETIME) AND CAST('20-06-2025 23:59:59' AS DATETIME)"
                                         : "BETWEEN TO_DATE('15/06/2025','dd/mm/yyyy') AND "
                                           "TO_DATE('20/06/2025 23:59:59','dd/mm/yyyy HH24:MI:SS')"))
        << s[1];
    // A customer qualifies if either consent flag is 'S'; the parentheses keep the OR from
    // escaping the rest of the WHERE clause.
    EXPECT_TRUE(Contem(s[1], "(FC.ACEITA_CONTATADO = 'S' OR FC.ACEITA_CONTATO_FLYCHAT = 'S')")) << s[1];
}

TEST_P(ListasInstrucoesTest, BirthdayMonthByDialect) {
    auto s = Depois([&] { dm_.RetornaClientesAniver(R"({"mes":2})"); });
    ASSERT_EQ(s.size(), 1u);
    // The month filter closes the statement, so ends_with also proves that nothing follows it.
    EXPECT_TRUE(s[0].ends_with(SqlServer() ? " AND MONTH(PF.DTA_NASCIMENTO) = 2" : " AND EXTRACT(MONTH FROM PF.DTA_NASCIMENTO) = 2"))
        << s[0];
    // A month that is not a number stops the request before any statement reaches the connection.
    EXPECT_TRUE(Depois([&] { dm_.RetornaClientesAniver(R"({"mes":"2 OR 1=1"})"); }).empty());
}

TEST_P(ListasInstrucoesTest, RecallPatternConcatenatesByDialect) {
    auto s = Depois([&] { dm_.RetornaVeiculosEmRecal(R"({"empresaRevenda":"1.1"})"); });
    ASSERT_EQ(s.size(), 1u);
    // The model code is chassis characters 7–8 followed by character 4. SQL Server joins them with
    // + and Oracle with ||. Because the test compares exact text, the space after "SUBSTRING("
    // must stay.
    EXPECT_TRUE(Contem(s[0], SqlServer() ? "VR.MODELO = SUBSTRING(OFS.CHASSI, 7, 2) + SUBSTRING(OFS.CHASSI, 4, 1) AND "
                                           "VR.ANO = SUBSTRING( OFS.CHASSI, 10, 1)"
                                         : "VR.MODELO = SUBSTR(OFS.CHASSI, 7, 2) || SUBSTR(OFS.CHASSI, 4, 1) AND "
                                           "VR.ANO = SUBSTR(OFS.CHASSI, 10, 1)"))
        << s[0];
    // Company 0 runs no statement at all.
    EXPECT_TRUE(Depois([&] { dm_.RetornaVeiculosEmRecal(R"({"empresaRevenda":"0.1"})"); }).empty());
}

TEST_P(ListasInstrucoesTest, StoredTransactionCodesAreParsedBeforeIn) {
    std::string guardado;
    // Only the look-up of the stored codes gets a row. The lambda reads guardado by reference, so
    // each later assignment changes what the next run finds.
    factory_.shared().setResponder([&guardado](const std::string& sql) -> std::optional<ResultSet> {
        if (Contem(sql, "TIPO_TRANSACAO_FLYCHAT FROM GER_REVENDA"))
            return ResultSet({Column{"T", FieldType::String}}, {{guardado}});
        return std::nullopt;
    });
    guardado = "'V21') OR (1=1";
    auto s = Depois([&] { dm_.RetornaAgDeNovosUsados("{}"); });
    ASSERT_EQ(s.size(), 2u);
    // With no comma the stored text is one item, so it is quoted whole with its inner quotes
    // doubled and its ") OR (" stays inside the literal.
    EXPECT_TRUE(Contem(s[1], "AND FMC.TIPO_TRANSACAO IN ('''V21'') OR (1=1') UNION ALL ")) << s[1];
    guardado = "'V21', 'U21'";
    s = Depois([&] { dm_.RetornaAgDeNovosUsados("{}"); });
    ASSERT_EQ(s.size(), 2u);
    // Each comma-separated item loses its own quotes and surrounding blanks and is quoted again,
    // with no space after the comma.
    EXPECT_TRUE(Contem(s[1], "AND FMC.TIPO_TRANSACAO IN ('V21','U21') UNION ALL ")) << s[1];
    // Nothing usable: no statement.
    guardado = " , ";
    // Only blank items remain, so the single recorded statement is the look-up and no list query
    // follows it.
    EXPECT_EQ(Depois([&] { dm_.RetornaAgDeNovosUsados("{}"); }).size(), 1u);
}

TEST_P(ListasInstrucoesTest, ReferenceDataStatementsNeedNoTranslation) {
    factory_.shared().setResponder([](const std::string& sql) -> std::optional<ResultSet> {
        if (Contem(sql, "VENDEDORES_FLYCHAT FROM GER_REVENDA"))
            return ResultSet({Column{"V", FieldType::String}}, {{std::string("10, 11) OR (1=1")}});
        return std::nullopt;
    });
    auto s = Depois([&] { dm_.RetornaConsultores(R"({"empresaRevenda":"1.1"})"); });
    ASSERT_EQ(s.size(), 2u);
    // "10" stays a bare number, while the item "11) OR (1=1" is not a number and is written as a
    // quoted text.
    EXPECT_EQ(s[1], "SELECT VENDEDOR, NOME, USUARIO FROM FAT_VENDEDOR WHERE EMPRESA = 1 AND REVENDA = 1 AND VENDEDOR IN "
                    "(10,'11) OR (1=1') AND ATIVO = 'S' AND RECEBE_CONTATOS = 'S'");
    // A family id that is no number runs only the brand look-up.
    s = Depois([&] { dm_.RetornaModelosOficina(R"({"familiaId":"1 OR 1=1"})"); });
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], "SELECT MARCA FROM GER_REVENDA WHERE EMPRESA = 1 AND REVENDA = 1");
}

// Every test in the suite runs once per dialect; the parameter chooses the recording connection's
// kind.
INSTANTIATE_TEST_SUITE_P(Dialetos, ListasInstrucoesTest, ::testing::Values("ORACLE", "SQLSERVER"));

}  // namespace
}  // namespace korvane
