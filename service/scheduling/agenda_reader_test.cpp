/*
 * Checks the database reader against a recording connection, which keeps each statement's text and
 * can answer chosen statements with a result set. The tests pin SQL Server date literals and how a
 * mechanic code widens the consultant's appointment filter. They also check that code lists go
 * into statements as bare numbers, and that calendar types are cached per window, per single day
 * and per branch.
 */
#include "scheduling/agenda_reader.h"

#include <gtest/gtest.h>

#include "db/recording_connection.h"

namespace korvane::scheduling {
namespace {

using platform::db::Column;
using platform::db::RecordingConnection;
using platform::db::ResultSet;

// SQL Server dialect, company 1, branch 2: the expected statements below read "EMPRESA = 1 and
// REVENDA = 2".
const EscopoAgenda kSqlServer{"SQLSERVER", 1, 2};

// A plain substring test, so each expected fragment must match its spacing exactly, double blanks
// included.
bool Contem(const std::string& sql, const std::string& trecho) { return sql.find(trecho) != std::string::npos; }

TEST(LeitorAgendaBanco, AppointmentStatementsInTheSqlServerDialect) {
    RecordingConnection c;
    LeitorAgendaBanco l(c);
    const DateTime de = DateTime::encodeDate(2021, 3, 1);
    // A window end with a time renders as '02-03-2021 23:59:59', while the date-only start renders
    // as '01-03-2021'.
    const DateTime ate = DateTime::encodeDateTime(2021, 3, 2, 23, 59, 59);
    l.AgendamentosConsultor(kSqlServer, 7, 0, de, ate);
    // The same consultant with mechanic 4: the second statement adds an OR on OSS.MECANICO.
    l.AgendamentosConsultor(kSqlServer, 7, 4, de, ate);
    l.AgendamentosMecanico(kSqlServer, 4, de, ate);
    ASSERT_EQ(c.statements().size(), 3u);
    const std::string& consultor = c.statements()[0];
    EXPECT_TRUE(Contem(consultor, " AND OAT.ORIGEM = 'O' and OAT.DTA_AGENDAMENTO > CAST('30-12-1899' AS DATETIME)"));
    EXPECT_TRUE(Contem(consultor, "  (OAT.DTA_AGENDAMENTO >= CAST('01-03-2021' AS DATETIME)   AND OAT.DTA_AGENDAMENTO < "
                                  "CAST('02-03-2021 23:59:59' AS DATETIME) ) "));
    // Mechanic 0 means none: only the consultant's own appointments.
    EXPECT_TRUE(Contem(consultor, " AND (OAT.VENDEDOR_AGENDADO = 7) "));
    EXPECT_FALSE(Contem(consultor, "OSS.MECANICO ="));
    EXPECT_TRUE(Contem(c.statements()[1], " AND (OAT.VENDEDOR_AGENDADO = 7     OR OSS.MECANICO = 4) "));
    // The mechanic's statement filters on OPO.MECANICO, orders by its second column and compares
    // the window start with DTA_ENCERRAMENTO.
    EXPECT_TRUE(Contem(c.statements()[2], " AND OPO.MECANICO = 4 ORDER BY 2 "));
    EXPECT_TRUE(Contem(c.statements()[2], "(OPO.DTA_ENCERRAMENTO > CAST('01-03-2021' AS DATETIME)"));
}

TEST(LeitorAgendaBanco, ListsGoIntoTheStatementAsNumbers) {
    // The connection is built with "ORACLE" while the scope names SQLSERVER; the fragments checked
    // here hold only numbers.
    RecordingConnection c("ORACLE");
    LeitorAgendaBanco l(c);
    l.Consultores(kSqlServer, {7, 8});
    l.Mecanicos(kSqlServer, {1, 11});
    l.Boxes(kSqlServer, {1, 11});
    ASSERT_EQ(c.statements().size(), 3u);
    EXPECT_TRUE(Contem(c.statements()[0], " AND VENDEDOR IN (7,8)  AND ATIVO = 'S' AND RECEBE_CONTATOS = 'S'"));
    EXPECT_TRUE(Contem(c.statements()[1], " AND MECANICO IN (1,11)"));
    EXPECT_TRUE(Contem(c.statements()[2], " AND OB.MECANICO1 IN (1,11) "));
    // Boxes match their first mechanic through an IN list of numbers, with no pattern matching.
    EXPECT_FALSE(Contem(c.statements()[2], "LIKE"));
}

TEST(LeitorAgendaBanco, CalendarReadOncePerWindow) {
    RecordingConnection c;
    // Only the window statement (the one holding "DTA_CALENDARIO >=") gets rows: type "F" at
    // midnight on 2 March and at 10:00 on 3 March. Every other statement gets nullopt and so reads
    // no row.
    c.setResponder([](const std::string& sql) -> std::optional<ResultSet> {
        if (!Contem(sql, "DTA_CALENDARIO >=")) return std::nullopt;
        return ResultSet({{"DTA_CALENDARIO"}, {"TIPO_DA_DATA"}},
                         {{"2021-03-02 00:00:00", "F"}, {"2021-03-03 10:00:00", "F"}});
    });
    LeitorAgendaBanco l(c);
    const DateTime d1 = DateTime::encodeDate(2021, 3, 1);
    // Window from 1 to 4 March (d1 plus three days); the expected statement shows both bounds are
    // inclusive.
    l.PreparaCalendario(kSqlServer, d1, d1.addDays(3));
    l.PreparaCalendario(kSqlServer, d1, d1.addDays(3));  // already known: no statement
    EXPECT_EQ(l.TipoDaData(kSqlServer, d1), "");
    EXPECT_EQ(l.TipoDaData(kSqlServer, d1.addDays(1)), "F");
    // 3 March has a row, but its time is 10:00, so an exact-day lookup does not find it.
    EXPECT_EQ(l.TipoDaData(kSqlServer, d1.addDays(2)), "");  // a row with a time names no day
    ASSERT_EQ(c.statements().size(), 1u);
    EXPECT_TRUE(Contem(c.statements()[0], " and DTA_CALENDARIO >= CAST('01-03-2021' AS DATETIME) and DTA_CALENDARIO <= "
                                          "CAST('04-03-2021' AS DATETIME)"));
    // Outside the window: one lookup, then remembered.
    EXPECT_EQ(l.TipoDaData(kSqlServer, d1.addDays(10)), "");
    EXPECT_EQ(l.TipoDaData(kSqlServer, d1.addDays(10)), "");
    ASSERT_EQ(c.statements().size(), 2u);
    EXPECT_EQ(c.statements()[1], " select TIPO_DA_DATA from GER_CALENDARIO  where EMPRESA = 1 and REVENDA = 2 and "
                                 "DTA_CALENDARIO = CAST('11-03-2021' AS DATETIME)");
    // Another branch starts afresh.
    l.TipoDaData({"SQLSERVER", 1, 3}, d1.addDays(1));
    EXPECT_EQ(c.statements().size(), 3u);
}

}  // namespace
}  // namespace korvane::scheduling
