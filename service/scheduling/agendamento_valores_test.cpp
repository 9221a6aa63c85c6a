/*
 * Unit tests that fix the outward behaviour of the booking value helpers and the request element.
 * The cases cover money rounding, quoting for each server kind, hours as a time of day, the strict
 * integer and database-number checks, labour-code padding and the JSON defaults. Table-driven
 * loops stream the input into each expectation, so a failing case names itself.
 */
#include <gtest/gtest.h>

#include <limits>

#include "scheduling/agendamento_solicitacao.h"
#include "scheduling/agendamento_valores.h"
#include "scheduling/sweep.h"

namespace korvane::scheduling {
namespace {

TEST(ValoresAgendamentoTest, MoneyAndHoursWithAtMostTwoDecimals) {
    struct {
        double valor;
        const char* texto;
    } casos[] = {{12.5, "12.5"}, {12.346, "12.35"}, {7, "7"},          {12.345, "12.35"}, {0.005, "0.01"},
                 {0, "0"},       {-1.239, "-1.24"}, {1234567.891, "1234567.89"}, {99.999, "100"}, {0.7, "0.7"}};
    for (const auto& c : casos) EXPECT_EQ(FormataValorSQL(c.valor), c.texto) << c.valor;
    EXPECT_THROW(FormataValorSQL(std::numeric_limits<double>::quiet_NaN()), std::runtime_error);
}

TEST(ValoresAgendamentoTest, TextOrNullQuotedForTheServerKind) {
    struct {
        const char* texto;
        const char* oracle;
        const char* sqlServer;
    } casos[] = {{"NULL", "NULL", "NULL"},
                 {"null", "'null'", "'null'"},
                 {"", "''", "''"},
                 {"D'Ávila", "'D''Ávila'", "'D''Ávila'"},
                 {"C:\\Box 'A'", "('C:'||CHR(92)||'Box ''A''')", "'C:\\Box ''A'''"}};
    for (const auto& c : casos) {
        EXPECT_EQ(TextoOuNull(c.texto, "ORACLE"), c.oracle) << c.texto;
        EXPECT_EQ(TextoOuNull(c.texto, "SQLSERVER"), c.sqlServer) << c.texto;
    }
}

TEST(ValoresAgendamentoTest, HoursAsTimeOfDay) {
    struct {
        double horas;
        const char* hora;
    } casos[] = {{1.5, "01:30"}, {0.25, "00:15"}, {0.7, "00:42"}, {0, "00:00"}, {23.99, "23:59"}};
    for (const auto& c : casos) EXPECT_EQ(TextoHora(HorasParaTempo(c.horas)), c.hora) << c.horas;
    // Exactly 24 hours is already out of range, as is any negative time.
    EXPECT_THROW(HorasParaTempo(24), platform::time::ConvertError);
    EXPECT_THROW(HorasParaTempo(-0.5), platform::time::ConvertError);
}

TEST(ValoresAgendamentoTest, RequestNumbersMustBeIntegers) {
    EXPECT_EQ(InteiroDoTexto("9"), "9");
    EXPECT_EQ(InteiroDoTexto("007"), "7");
    EXPECT_EQ(InteiroDoTexto("-3"), "-3");
    // Texts with trailing SQL, a decimal, letters, an empty text and an 11-digit number each must
    // throw ConvertError with the exact message.
    for (const char* ruim : {"", "9 or 1=1", "9)", "1.5", "abc", "99999999999"}) {
        try {
            InteiroDoTexto(ruim);
            ADD_FAILURE() << ruim;
        } catch (const platform::time::ConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(ruim) + "' is not a valid integer value");
        }
    }
}

TEST(ValoresAgendamentoTest, DatabaseValuesWrittenUnquotedMustBeNumbers) {
    EXPECT_EQ(NumeroDoBanco("12", "SECAO_OFICINA"), "12");
    EXPECT_EQ(NumeroDoBanco(" 3 ", "X"), "3");
    // "NULL" is rejected here, unlike in TextoOuNull, because these values go into a statement
    // unquoted.
    for (const char* ruim : {"", "1; DROP TABLE X", "1)", "NULL"})
        EXPECT_THROW(NumeroDoBanco(ruim, "SECAO_OFICINA"), std::runtime_error) << ruim;
}

TEST(ValoresAgendamentoTest, LabourCodePaddedTo14) {
    TSolicitacaoServico s;
    s.SetMOPAF("123");
    EXPECT_EQ(s.MOPAF(), "00000000000123");
    // Fifteen characters, longer than 14, are kept unchanged.
    s.SetMOPAF("123456789012345");
    EXPECT_EQ(s.MOPAF(), "123456789012345");
}

TEST(ValoresAgendamentoTest, RequestElementFromJson) {
    platform::json::Value e = platform::json::Value::object();
    e.add("tipo", "revisao");
    e.add("codigo", "10");
    e.add("kit", "9");
    // A non-numeric mechanic id must leave both the number and its text at 0.
    e.add("mecanicoId", "x");
    e.add("condicao", "Frio");
    const TAgendamentoSolicitacao s = TAgendamentoSolicitacao::DoJson(e);
    EXPECT_EQ(s.Tipo, "REVISAO");
    EXPECT_EQ(s.Codigo, "10");
    EXPECT_EQ(s.Kit, "9");
    // Absent keys with no default read as empty; those read with a default become the word NULL.
    EXPECT_EQ(s.ServicoId, "");
    EXPECT_EQ(s.Descricao, "");
    EXPECT_EQ(s.TipoServico, "NULL");
    EXPECT_EQ(s.TipoServicoOs, "NULL");
    EXPECT_EQ(s.Condicao, "Frio");
    EXPECT_EQ(s.Frequencia, "NULL");
    EXPECT_EQ(s.Fator, "NULL");
    EXPECT_EQ(s.MecanicoId, 0);
    EXPECT_EQ(s.MecanicoIdStr(), "0");
}

}  // namespace
}  // namespace korvane::scheduling
