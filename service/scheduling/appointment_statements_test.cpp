// Statement texts of confirmation and cancellation in both dialects, on a recording
// connection: the row lock of each dialect, its date literals, and a transaction around
// every write.
#include <gtest/gtest.h>

#include <algorithm>

#include "records/statement_test_support.h"

namespace korvane {
namespace {

using platform::db::Column;
using platform::db::FieldType;
using platform::db::ResultSet;

using testkit::Contem;

// Builds a result set with one integer column and a single row holding valor as text. This is the
// shape the responder hands back for both lookups below.
ResultSet UmaLinha(const char* coluna, const char* valor) {
    return ResultSet({Column{coluna, FieldType::Integer}}, {{std::string(valor)}});
}

// Every appointment exists and nothing refuses it; "now" is 15/06/2025 14:05:09.
class AgendamentoInstrucoesTest : public testkit::InstrucoesDoBanco {
protected:
    AgendamentoInstrucoesTest() {
        relogio_.set(platform::time::DateTime::encodeDateTime(2025, 6, 15, 14, 5, 9));
        // Only two statements get a canned answer: the department read yields 3 and the
        // appointment lock read yields contact 207. Any other statement gets std::nullopt from the
        // responder.
        factory_.shared().setResponder([](const std::string& sql) -> std::optional<ResultSet> {
            if (Contem(sql, "DEPARTAMENTO_FLYCHAT")) return UmaLinha("DEPARTAMENTO_FLYCHAT", "3");
            // Both spellings are matched because the confirmation sends its lock read in upper
            // case and the cancellation sends it in lower case.
            if (Contem(sql, "select CONTATO from OFI_ATENDIMENTO") || Contem(sql, "SELECT CONTATO FROM OFI_ATENDIMENTO"))
                return UmaLinha("CONTATO", "207");
            return std::nullopt;
        });
    }
};

// The department read is expected before BEGIN, outside the transaction. Inside it, the row lock
// comes first and the update follows, so the update only touches a row this session already holds.
TEST_P(AgendamentoInstrucoesTest, ConfirmationLocksThenUpdatesInOneTransaction) {
    // s is the list of statement texts recorded while the lambda runs, compared in order below.
    const auto s = Depois([&] {
        EXPECT_EQ(dm_.ConfirmaAgendamento(R"({"empresaRevenda":"1.1","agendamento":"207"})"),
                  R"({"confirmacaoAgendamento":1,"resposta":"Agendamento 207 confirmado com sucesso! "})");
    });
    // Through the dialect translator, which trims the SQL Server text.
    const std::string departamento = std::string(SqlServer() ? "" : " ") +
                                     "select DEPARTAMENTO_FLYCHAT  from GER_REVENDA  where EMPRESA = 1 and REVENDA =1";
    // "1.1" in empresaRevenda gives EMPRESA 1 and REVENDA 1. DEPARTAMENTO 3 is the responder's
    // department answer, and CONTATO 207 is the request's agendamento.
    const std::string filtro = " WHERE EMPRESA = 1 AND REVENDA = 1 AND ORIGEM = 'O' AND DEPARTAMENTO = 3 AND CONTATO = 207";
    // The same fixed clock is written per dialect: a CAST with day-month-year dashes for SQL
    // Server, and a TO_DATE with an explicit format mask for Oracle.
    const std::string agora = SqlServer() ? "CAST('15-06-2025 14:05:09' AS DATETIME)"
                                          : "TO_DATE('15/06/2025 14:05:09','dd/mm/yyyy HH24:MI:SS')";
    // The lock differs per dialect: a table hint after the table name for SQL Server, and a FOR
    // UPDATE suffix after the filter for Oracle.
    const std::vector<std::string> esperado = {
        departamento,
        "BEGIN",
        SqlServer() ? " SELECT CONTATO FROM OFI_ATENDIMENTO WITH (UPDLOCK, ROWLOCK) " + filtro
                    : " SELECT CONTATO FROM OFI_ATENDIMENTO " + filtro + " FOR UPDATE",
        " UPDATE OFI_ATENDIMENTO     SET STATUS = 'AE',         DTA_CONFIRMACAO_AGENDAMENTO = " + agora +
            "  WHERE EMPRESA = 1    AND REVENDA = 1    AND CONTATO = 207",
        "COMMIT",
    };
    // The comparison is exact, so an extra read, a second BEGIN or a missing COMMIT each fail it.
    EXPECT_EQ(s, esperado);
}

TEST_P(AgendamentoInstrucoesTest, CancellationRunsWhollyInsideTheLockedTransaction) {
    const auto s = Depois([&] {
        EXPECT_EQ(dm_.CancelarAgendamento(R"({"empresaRevenda":"1.1","contato":"207","data":"2021-03-04","hora":"09:00"})"),
                  R"({"status":1,"resposta":"Agendamento cancelado com sucesso! "})");
    });
    // The 21 statements are BEGIN, the 19 statements of the cancellation and COMMIT, so nothing
    // runs outside the transaction.
    ASSERT_EQ(s.size(), 21u);
    EXPECT_EQ(s.front(), "BEGIN");
    EXPECT_EQ(s.back(), "COMMIT");
    // The appointment moment comes from the request's data and hora, with seconds set to 00:
    // "2021-03-04" and "09:00" give 04/03/2021 09:00:00.
    const std::string momento = SqlServer() ? "CAST('04-03-2021 09:00:00' AS DATETIME)"
                                            : "TO_DATE('04/03/2021 09:00:00','dd/mm/yyyy HH24:MI:SS')";
    EXPECT_EQ(s[1], SqlServer() ? " select CONTATO from OFI_ATENDIMENTO with (updlock, rowlock) where  EMPRESA = 1 and "
                                  "REVENDA = 1 and CONTATO = 207 and DTA_AGENDAMENTO = " + momento
                                : " select CONTATO from OFI_ATENDIMENTO where  EMPRESA = 1 and REVENDA = 1 and CONTATO = "
                                  "207 and DTA_AGENDAMENTO = " + momento + " for update");
    // The note-number read runs after the lock, inside the same transaction.
    EXPECT_EQ(s[7], "Select MAX(PROVIDENCIA)   from CAC_PROVIDENCIA  where EMPRESA = 1   and REVENDA = 1   and CONTATO = 207");
    EXPECT_EQ(s[8], "Delete from OFI_FORMA_PAGAMENTO where EMPRESA = 1   and REVENDA = 1   and CONTATO = 207");
    const std::string agora = SqlServer() ? "CAST('15-06-2025 14:05:09' AS DATETIME)"
                                          : "TO_DATE('15/06/2025 14:05:09','dd/mm/yyyy HH24:MI:SS')";
    // The contact is closed at the clock's "now", not at the appointment moment.
    EXPECT_EQ(s[17], "Update CAC_CONTATO set SITUACAO = 'F', DTA_FECHAMENTO = " + agora +
                         ", RESULTADO = 'P' where EMPRESA = 1   and REVENDA = 1   and CONTATO = 207");
    // No channel user or contact form on record: NULL, never an empty value.
    EXPECT_TRUE(s[19].ends_with("(1, 1, 207, 1, NULL, NULL, 'F', 'P', " + agora +
                                ", 'CONTATO ENCERRADO ATRAVÉS FLYCHATS', 'P', NULL, 0, 0, 'O', 'N')"))
        << s[19];
}

// An id carrying SQL text yields an empty recording: not even the department read or BEGIN is
// sent.
TEST_P(AgendamentoInstrucoesTest, NumbersThatAreNoNumbersReachNoStatement) {
    const char* corpos[] = {
        R"({"empresaRevenda":"1.1","agendamento":"207 OR 1=1"})",
        R"({"empresaRevenda":"1.1","agendamento":"207;DELETE FROM OFI_ATENDIMENTO"})",
    };
    for (const char* corpo : corpos) EXPECT_TRUE(Depois([&] { dm_.ConfirmaAgendamento(corpo); }).empty()) << corpo;
    // The same holds for a cancellation whose contato is not a number.
    EXPECT_TRUE(Depois([&] {
                    dm_.CancelarAgendamento(R"({"contato":"207 OR 1=1","data":"2021-03-04","hora":"09:00"})");
                }).empty());
}

// Each test runs once per dialect, and SqlServer() picks the expected texts from the parameter.
INSTANTIATE_TEST_SUITE_P(Dialetos, AgendamentoInstrucoesTest, ::testing::Values("ORACLE", "SQLSERVER"));

}  // namespace
}  // namespace korvane
