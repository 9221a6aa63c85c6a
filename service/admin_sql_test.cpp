/*
 * Exercises the administrator SQL operations against a recording connection factory, checking both
 * the statement text sent and the JSON reply. The fixture writes an Oracle or SQL Server settings
 * folder, starts the module on it, opens the main connection and clears the recording, so each
 * test sees only its own statements. Replies are compared both when returned whole and when
 * written piece by piece to a recorded output, including a row that fails after others were read.
 */
#include <gtest/gtest.h>

#include "data_module.h"
#include "recorded_output.h"
#include "test_support.h"

using namespace korvane;
using platform::db::Column;
using platform::db::FieldType;
using platform::db::ResultSet;

namespace {

class AdminSql : public ::testing::Test {
protected:
    // Members are built in declaration order, so factory_ and scope_ exist before config_ and dm_
    // use them; the kind "ORACLE" writes Banco=Oracle, and any other kind writes SqlServer.
    explicit AdminSql(const char* kind = "ORACLE")
        : factory_(kind), scope_(factory_),
          config_(std::string("[Database]\nBanco=") + (std::string(kind) == "ORACLE" ? "Oracle" : "SqlServer") +
                  "\nConexao=srv01:DMS\n[Config]\nLinkPag=http://x\n") {
        dm_.InicializaBanco(config_.dir());
        dm_.conVeltraKorvane();  // opened on first use; its session set-up is not under test
        // On SQL Server the open runs SET LANGUAGE 'Brazilian' on the session (ParametrosConexao);
        // clearing here keeps that statement out of the size checks below.
        factory_.shared().clear();
    }
    testkit::RecordingFactory factory_;
    testkit::FactoryScope scope_;
    testkit::ConfigFolder config_;
    TdmVeltraKorvane dm_;
};

class AdminSqlServer : public AdminSql {
protected:
    AdminSqlServer() : AdminSql("SQLSERVER") {}
};

}  // namespace

TEST_F(AdminSql, RowLimitOnOracle) {
    struct Case { std::string registros; std::string sql; };
    const std::string q = "select 1 x from dual";
    // An absent registros or -1 sends the query unchanged; 0, a non-number and 5000 fall back to
    // 100; 1000 and the quoted "10" are kept as the ROWNUM bound.
    const Case cases[] = {
        {"", q},
        {",\"registros\":-1", q},
        {",\"registros\":0", "SELECT * FROM \r\n(" + q + ") WHERE ROWNUM <= 100\r\n"},
        {",\"registros\":\"abc\"", "SELECT * FROM \r\n(" + q + ") WHERE ROWNUM <= 100\r\n"},
        {",\"registros\":5000", "SELECT * FROM \r\n(" + q + ") WHERE ROWNUM <= 100\r\n"},
        {",\"registros\":1000", "SELECT * FROM \r\n(" + q + ") WHERE ROWNUM <= 1000\r\n"},
        {",\"registros\":\"10\"", "SELECT * FROM \r\n(" + q + ") WHERE ROWNUM <= 10\r\n"},
    };
    for (const auto& c : cases) {
        factory_.shared().clear();
        // The case text is spliced into the body, e.g. {"sql":"select 1 x from
        // dual","registros":5000}; with no result queued, the reply is the empty array.
        EXPECT_EQ(dm_.RetornaSQLSelect("{\"sql\":\"" + q + "\"" + c.registros + "}"), "{\"retornoSql\":[]}");
        ASSERT_EQ(factory_.statements().size(), 1u) << c.registros;
        EXPECT_EQ(factory_.statements()[0], c.sql) << c.registros;
    }
}

TEST_F(AdminSqlServer, RowLimitWithTop) {
    dm_.RetornaSQLSelect("{\"sql\":\" select name from sys.tables \",\"registros\":5}");
    dm_.RetornaSQLSelect("{\"sql\":\"with x as (select 1 a) select a from x\",\"registros\":5}");
    auto statements = factory_.statements();
    ASSERT_EQ(statements.size(), 2u);
    // The sql is trimmed at both ends and its first word replaced by "SELECT TOP 5 ", keeping the
    // blank that followed that word, hence the two spaces.
    EXPECT_EQ(statements[0], "SELECT TOP 5  name from sys.tables");
    EXPECT_EQ(statements[1], "SELECT TOP 5  as (select 1 a) select a from x");  // "with x" taken for SELECT
}

TEST_F(AdminSqlServer, LongTextIsCutAtAWholeCharacter) {
    // The body reaches the query in 7-bit text; an escaped letter is the way in for accents.
    const std::string resto = " " + std::string(2998, 'x') + "é";  // 3000 characters after SELECT
    // After SELECT the body holds a blank, 2998 x, the escaped é and yz, which is 3002 characters;
    // the statement keeps 3000 of them, ending on é (two bytes in UTF-8), and drops y and z.
    dm_.RetornaSQLSelect("{\"sql\":\"SELECT " + std::string(2998, 'x') + "\\u00e9yz\",\"registros\":5}");
    ASSERT_EQ(factory_.statements().size(), 1u);
    EXPECT_EQ(factory_.statements()[0], "SELECT TOP 5 " + resto);
}

TEST_F(AdminSql, ValuesByFieldKind) {
    factory_.shared().addResult(ResultSet(
        {{"NOME", FieldType::String}, {"N", FieldType::Integer}, {"BIG", FieldType::LargeInt},
         {"V", FieldType::FMTBCD}, {"D", FieldType::DateTime}, {"DIA", FieldType::Date}, {"B", FieldType::Blob},
         {"NADA", FieldType::Integer}, {"OK", FieldType::Boolean}, {"HORA", FieldType::Time}},
        {{std::string("José/1"), std::string("42"), std::string("9876543210"), std::string("12.50"),
          std::string("2024-05-06 07:08:09"), std::string("2024-05-06 00:00:00"), std::string("xx"), std::nullopt,
          std::string("True"), std::string("10:30:15")}}));
    EXPECT_EQ(dm_.RetornaSQLSelect("{\"sql\":\"select * from T\"}"),
              "{\"retornoSql\":[{\"NOME\":\"Jos\\u00E9\\/1\",\"N\":42,\"BIG\":9876543210,\"V\":12.5,"
              "\"D\":\"06\\/05\\/2024 07:08:09\",\"DIA\":\"06\\/05\\/2024\",\"B\":\"ftBlob\",\"NADA\":null,"
              "\"OK\":\"True\",\"HORA\":\"30\\/12\\/1899 10:30:15\"}]}");
}

TEST_F(AdminSql, EmptySqlAndFailures) {
    EXPECT_EQ(dm_.RetornaSQLSelect("{}"), "{}");
    EXPECT_EQ(dm_.RetornaSQLUpdate("{\"sql\":\"\"}"), "{}");
    EXPECT_TRUE(factory_.statements().empty());
    // A body that is not an object throws instead of giving a reply.
    EXPECT_THROW(dm_.RetornaSQLSelect("[1]"), std::exception);
    factory_.shared().setResponder([](const std::string&) -> std::optional<ResultSet> {
        throw platform::db::DbError("ORA-00942: table or view does not exist");
    });
    EXPECT_EQ(dm_.RetornaSQLSelect("{\"sql\":\"select * from NADA\"}"),
              "{\"resposta\":\"erro\",\"exception\":\"ORA-00942: table or view does not exist\"}");
}

namespace {

using testkit::SaidaGravada;

// Builds one row per value, where T is always "c" and N is the value, so a value such as "x" makes
// its row fail as a number.
ResultSet Linhas(std::vector<std::string> valores) {
    std::vector<platform::db::Row> linhas;
    for (auto& v : valores) linhas.push_back({std::string("c"), v});
    return ResultSet({{"T", FieldType::String}, {"N", FieldType::Integer}}, std::move(linhas));
}

}  // namespace

TEST_F(AdminSql, RowsWrittenOneByOneMakeTheSameReply) {
    struct Caso { std::vector<std::string> valores; std::string resposta; };
    const Caso casos[] = {
        {{}, "{\"retornoSql\":[]}"},
        {{"1"}, "{\"retornoSql\":[{\"T\":\"c\",\"N\":1}]}"},
        {{"1", "2", "3"}, "{\"retornoSql\":[{\"T\":\"c\",\"N\":1},{\"T\":\"c\",\"N\":2},{\"T\":\"c\",\"N\":3}]}"},
    };
    for (const auto& c : casos) {
        // A result is queued before each of the two calls, because the reply written piece by
        // piece and the one returned whole must match for zero, one and three rows.
        factory_.shared().addResult(Linhas(c.valores));
        SaidaGravada saida;
        dm_.RetornaSQLSelect("{\"sql\":\"select T, N from X\"}", saida);
        EXPECT_EQ(saida.texto, c.resposta);
        EXPECT_GT(saida.pedacos, static_cast<int>(c.valores.size()));  // written as read, not whole at the end
        factory_.shared().addResult(Linhas(c.valores));
        EXPECT_EQ(dm_.RetornaSQLSelect("{\"sql\":\"select T, N from X\"}"), c.resposta);
    }
}

TEST_F(AdminSql, FailureAfterSomeRowsGivesTheErrorReplyOrBreaksOff) {
    const std::string erro = "{\"resposta\":\"erro\",\"exception\":\"";
    factory_.shared().addResult(Linhas({"1", "x"}));  // the second row is no number
    // Nothing has left yet, so the rows already written are dropped and the error reply stands
    // alone.
    SaidaGravada retida;
    dm_.RetornaSQLSelect("{\"sql\":\"select T, N from X\"}", retida);
    EXPECT_EQ(retida.texto.rfind(erro, 0), 0u) << retida.texto;
    EXPECT_EQ(retida.texto.find("retornoSql"), std::string::npos);

    factory_.shared().addResult(Linhas({"1", "x"}));
    SaidaGravada enviada;
    // Marked as already sent, so Descarta cannot take the rows back and the call throws instead of
    // appending an error reply.
    enviada.enviado = true;
    EXPECT_THROW(dm_.RetornaSQLSelect("{\"sql\":\"select T, N from X\"}", enviada), std::exception);
    EXPECT_EQ(enviada.texto.find("erro"), std::string::npos);  // no error text glued to the rows
}
