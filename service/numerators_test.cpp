/*
 * Checks the reservation of record numbers in two ways. Scripted recording connections show the
 * exact SQL text, the transaction statements and the number each path returns. Tests on a real
 * test database show counter rows, sequences, lock waits and concurrent sessions. Esperas stands
 * in for the wait between update attempts, so retries never sleep and their pauses can be counted;
 * UpdateQueFalha makes chosen updates fail. Every scripted case compares statements as whole
 * strings, so any change to the spacing of the generated SQL fails these tests.
 */
#include "numerators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "data_module.h"
#include "db/recording_connection.h"
#include "db/testing/test_database.h"
#include "integration/remote_methods.h"
#include "test_support.h"
#include "time/datetime.h"

using namespace korvane;
using platform::db::Column;
using platform::db::Connection;
using platform::db::DbError;
using platform::db::FieldType;
using platform::db::RecordingConnection;
using platform::db::ResultSet;
using platform::db::testing::TestDatabase;
using std::chrono::milliseconds;

namespace {

// One row of one String column holding valor. Responders return it for any query whose reply needs
// only one value, and the reservation code reads it with asInteger.
ResultSet Um(const std::string& coluna, const std::string& valor) {
    return ResultSet({{coluna, FieldType::String}}, {{valor}});
}

// Counts the waits instead of sleeping.
struct Esperas {
    // Each pause asked for, in order. With ten failed attempts this holds nine entries of 1000 ms,
    // because there is no pause after the last attempt.
    std::vector<milliseconds> feitas;
    // The returned function captures this, so the Esperas must outlive every reservation that uses
    // the hook.
    EsperaNumerador hook() {
        return [this](milliseconds t) { feitas.push_back(t); };
    }
};

// Passes everything to a recording connection; the first `falhas` updates throw.
class UpdateQueFalha final : public Connection {
public:
    // falhas is how many updates fail. Any later update passes through normally.
    UpdateQueFalha(RecordingConnection& inner, int falhas) : inner_(inner), falhas_(falhas) {}
    ResultSet query(std::string_view sql) override { return inner_.query(sql); }
    std::int64_t execute(std::string_view sql) override {
        // Only statements that start with "update" use up a failure, so the first read, the
        // re-read and the insert always pass through.
        if (sql.substr(0, 6) == "update" && falhas_-- > 0) {
            // The failing update is still sent to the inner connection, so it appears in
            // statements(). The thrown text then becomes the last error quoted in the final
            // message after ten failures.
            inner_.execute(sql);
            throw DbError("Lock wait timeout exceeded; try restarting transaction");
        }
        return inner_.execute(sql);
    }
    // Transaction calls are forwarded too, so BEGIN, COMMIT and ROLLBACK are recorded by the inner
    // connection and inTransaction reflects them.
    void begin() override { inner_.begin(); }
    void commit() override { inner_.commit(); }
    void rollback() override { inner_.rollback(); }
    bool inTransaction() const override { return inner_.inTransaction(); }
    std::string kind() const override { return inner_.kind(); }

private:
    RecordingConnection& inner_;
    int falhas_;
};

// The where text Reserva builds for company 1, branch 1, counter PROPOSTA and table VEI_PROPOSTA.
// It begins with a space, which is joined straight onto the first read and after an extra space
// onto the re-read.
const std::string kWhere11 =
    " where EMPRESA   = 1 and   REVENDA   = 1 and   NUMERADOR = 'PROPOSTA' and   TABELA    = 'VEI_PROPOSTA'";

}  // namespace

// Names are matched exactly. "SQLSERVER" comes back because unknown names are returned as they
// are, not because it is mapped. Lowercase "oracle" and "mssql" are not recognised, and an empty
// name stays empty.
TEST(DialetoDoDriver, DriverNamesAndConnectionKinds) {
    const std::pair<std::string, std::string> casos[] = {
        {"MSSQL", "SQLSERVER"},     {"DevartSQLServer", "SQLSERVER"}, {"ORACLE", "ORACLE"},
        {"DevartOracle", "ORACLE"}, {"Firebird", "INTERBASE"},        {"DevartInterBase", "INTERBASE"},
        {"SQLSERVER", "SQLSERVER"}, {"oracle", "oracle"},             {"mssql", "mssql"},
        {"", ""},
    };
    for (const auto& [nome, dialeto] : casos) EXPECT_EQ(DialetoDoNomeDoDriver(nome), dialeto) << nome;

    TdmVeltraKorvane dm;
    RecordingConnection oracle("ORACLE"), sqlServer("SQLSERVER");
    EXPECT_EQ(dm.DialetoDoDriver(oracle), "ORACLE");
    EXPECT_EQ(dm.DialetoDoDriver(sqlServer), "SQLSERVER");
    // The dialect comes from kind() alone; no statement reaches the connection.
    EXPECT_TRUE(oracle.statements().empty());
}

// A sequence is used only for one of the three listed tables with a major version above 10.
// "10.50…" gives 10, "13" has no dot and so gives -1, and VEI_PROPOSTA is never in the list; all
// three fall back to the counter row.
TEST(ProximoNumeroTexto, SqlServerPathByVersion) {
    struct Caso {
        std::string tabela;
        std::string versao;
        bool sequencia;
    };
    const Caso casos[] = {
        {"CAC_CONTATO", "10.50.6000.34", false}, {"CAC_CONTATO", "13.0.5026.0", true},
        {"GER_LOG_CADASTROS", "11.0.2100.60", true}, {"GER_OPERACAO", "15.0.2000.5", true},
        {"VEI_PROPOSTA", "15.0.2000.5", false},  {"CAC_CONTATO", "13", false},  // no point: version unknown
    };
    for (const auto& c : casos) {
        RecordingConnection con("SQLSERVER");
        // The catalogue always reports the sequence as existing, so the sequence path makes a
        // single draw. Drawing 8 with quantity 1 returns 7, since each draw owns the number below
        // it. On the counter path the row reads 42 before and after the update, and 42 minus 1
        // gives 41.
        con.setResponder([&](const std::string& sql) -> std::optional<ResultSet> {
            if (sql.find("SERVERPROPERTY") != std::string::npos) return Um("VERSAO", c.versao);
            if (sql.find("SYS.SEQUENCES") != std::string::npos) return Um("NAME", "X");
            if (sql.find("next value") != std::string::npos) return Um("PROXIMO_NUMERO", "8");
            return Um("PROXIMO_NUMERO", "42");
        });
        Esperas e;
        // pUsaTransacao is true, so the counter path wraps its update and re-read in BEGIN and
        // COMMIT. The sequence path opens no transaction.
        const long long n = ReservaNumeros(con, 1, 2, "CONTATO", c.tabela, 1, true, e.hook());
        const auto& s = con.statements();
        ASSERT_GE(s.size(), 2u) << c.tabela << " " << c.versao;
        EXPECT_EQ(s[0], "select SERVERPROPERTY('productversion') VERSAO");
        if (c.sequencia) {
            const std::string nome = c.tabela + "E1R2";
            EXPECT_EQ(s, (std::vector<std::string>{s[0], "select NAME from SYS.SEQUENCES where NAME = '" + nome + "'",
                                                   "select next value for " + nome + " PROXIMO_NUMERO"}))
                << c.versao;
            EXPECT_EQ(n, 7);
        } else {
            const std::string where = " where EMPRESA   = 1 and   REVENDA   = 2 and   NUMERADOR = 'CONTATO' and   "
                                      "TABELA    = '" + c.tabela + "'";
            // The first read has no space before " where", but the re-read after the update adds
            // one, giving two spaces.
            EXPECT_EQ(s, (std::vector<std::string>{s[0], "select PROXIMO_NUMERO from GER_NUMERADOR" + where, "BEGIN",
                                                   "update GER_NUMERADOR set PROXIMO_NUMERO = PROXIMO_NUMERO + 1" + where,
                                                   "select PROXIMO_NUMERO from GER_NUMERADOR " + where, "COMMIT"}))
                << c.tabela << " " << c.versao;
            EXPECT_EQ(n, 41);
        }
    }
}

// No sequence in the catalogue, so it is created. For CAC_CONTATO the counter read leaves out
// NUMERADOR. A row holding 70 makes it start with 71; no row makes it start with 1.
TEST(ProximoNumeroTexto, SqlServerCreatesTheSequenceFromTheContactCounter) {
    for (const bool comLinha : {true, false}) {
        RecordingConnection con("SQLSERVER");
        long long proximo = 0;
        con.setResponder([&](const std::string& sql) -> std::optional<ResultSet> {
            if (sql.find("SERVERPROPERTY") != std::string::npos) return Um("VERSAO", "16.0.1000.6");
            if (sql.find("SYS.SEQUENCES") != std::string::npos) return ResultSet({{"NAME", FieldType::String}}, {});
            // proximo is captured by reference and set after the responder, so the first draw
            // returns 71 or 1 and later draws count up from there.
            if (sql.find("next value") != std::string::npos) return Um("PROXIMO_NUMERO", std::to_string(proximo++));
            if (!comLinha) return ResultSet({{"PROXIMO_NUMERO", FieldType::Integer}}, {});
            return Um("PROXIMO_NUMERO", "70");
        });
        proximo = comLinha ? 71 : 1;
        Esperas e;
        // Right after creation the block is drawn with quantity plus one. Draws 71 and 72 give 72
        // minus 1, which is 71, and draws 1 and 2 give 1; this explains the two next-value
        // statements expected below.
        EXPECT_EQ(ReservaNumeros(con, 1, 2, "CONTATO", "CAC_CONTATO", 1, true, e.hook()), comLinha ? 71 : 1);
        const std::string inicio = comLinha ? "71" : "1";
        EXPECT_EQ(con.statements(),
                  (std::vector<std::string>{
                      "select SERVERPROPERTY('productversion') VERSAO",
                      "select NAME from SYS.SEQUENCES where NAME = 'CAC_CONTATOE1R2'",
                      "select PROXIMO_NUMERO from GER_NUMERADOR where EMPRESA   = 1 and   REVENDA   = 2 and   TABELA    = "
                      "'CAC_CONTATO'",
                      "create sequence CAC_CONTATOE1R2 minvalue 1 maxvalue 999999999 start with " + inicio +
                          " increment by 1 cache 20",
                      "select next value for CAC_CONTATOE1R2 PROXIMO_NUMERO",
                      "select next value for CAC_CONTATOE1R2 PROXIMO_NUMERO"}));
    }
}

// Another session drawing between our draws takes part of a block: it is drawn again, and
// given up after ten tries.
TEST(ProximoNumeroTexto, SequenceBlockBrokenByAnotherSession) {
    // sorteios lists what this session's draws return in order. The .at call below throws if the
    // code draws more values than the case scripted.
    struct Caso {
        int quantidade;
        std::vector<long long> sorteios;   // values the sequence hands this session
        std::optional<long long> primeiro;  // nothing when no block could be reserved
    };
    std::vector<long long> semprePulando;
    // Twenty values ten, twelve and so on up to 48, each two apart. No two consecutive draws are
    // ever one apart, so every try fails.
    for (long long v = 10; v < 10 + 2 * 20; v += 2) semprePulando.push_back(v);
    // Trace of the third case. The first try draws 10, 11 and 13; 13 minus 10 is not 2. The second
    // try draws 14, 15 and 16; the last three draws are 14 to 16, so 16 minus 3 gives 13. In the
    // fourth case 10 and 12 fail, then 13 and 14 succeed, and 14 minus 2 gives 12.
    const Caso casos[] = {
        {1, {10}, 9},
        {3, {10, 11, 12}, 9},
        {3, {10, 11, 13, 14, 15, 16}, 13},  // 12 went elsewhere: three more drawn
        {2, {10, 12, 13, 14}, 12},          // 10 and 12 not consecutive; 13, 14 are
        {2, semprePulando, std::nullopt},
    };
    for (const auto& c : casos) {
        RecordingConnection con("ORACLE");
        std::size_t proximo = 0;
        con.setResponder([&](const std::string& sql) -> std::optional<ResultSet> {
            // On Oracle there is no version query. The first statement is the USER_SEQUENCES
            // search, which finds the sequence, so every later statement is a nextval.
            if (sql.find("USER_SEQUENCES") != std::string::npos) return Um("SEQUENCE_NAME", "GER_LOG_CADASTROSE1R1");
            return Um("PROXIMO_NUMERO", std::to_string(c.sorteios.at(proximo++)));
        });
        Esperas e;
        const auto reserva = [&] {
            return ReservaNumeros(con, 1, 1, "LOG_CADASTROS", "GER_LOG_CADASTROS", c.quantidade, true, e.hook());
        };
        if (c.primeiro) {
            EXPECT_EQ(reserva(), *c.primeiro) << c.quantidade;
            EXPECT_EQ(proximo, c.sorteios.size()) << c.quantidade;
        } else {
            EXPECT_THROW(reserva(), DbError);
            // Ten tries of two draws each before the block error is thrown. The error is a
            // DbError, as the EXPECT_THROW above requires.
            EXPECT_EQ(proximo, 20u);
        }
        const auto& s = con.statements();
        EXPECT_TRUE(std::all_of(s.begin() + 1, s.end(), [](const std::string& sql) {
            return sql == "select GER_LOG_CADASTROSE1R1.nextval PROXIMO_NUMERO from dual";
        }));
    }
}

// The major part "abc" is not an integer, so ConvertError is thrown with this text. Only the
// version query was issued, so nothing was read, created or reserved.
TEST(ProximoNumeroTexto, VersionThatIsNoNumberFails) {
    RecordingConnection con("SQLSERVER");
    con.addResult(Um("VERSAO", "abc.1"));
    Esperas e;
    try {
        ReservaNumeros(con, 1, 1, "CONTATO", "CAC_CONTATO", 1, true, e.hook());
        FAIL() << "no error";
    } catch (const platform::time::ConvertError& erro) {
        EXPECT_STREQ(erro.what(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(con.statements().size(), 1u);
}

// Oracle with tables that have no sequence, so these cases take the counter-row path. Every read
// comes back empty, which forces CriaContador; the only exception is the branch-1 lot read when
// filial1 is set.
TEST(ProximoNumeroTexto, InsertTextsOfANewCounter) {
    struct Caso {
        std::string numerador, tabela;
        int revenda, quantidade;
        std::optional<std::string> filial1;  // PROXIMO_NUMERO of branch 1, when asked
        std::vector<std::string> esperado;
        long long resultado;
    };
    const std::string selLote = " select PROXIMO_NUMERO   from GER_NUMERADOR  where EMPRESA   = 4    and REVENDA   = 1"
                                "    and NUMERADOR = 'LOTE'    and TABELA    = 'FAT_NFSE'";
    // The inserted next value is quantity plus one and 1 is handed out; for quantity 3 the row
    // holds 4. The branch-1 lot at 500 gives a row of 501 and hands out 500. The lot inserts are
    // written "values(" with no space, unlike the others.
    const Caso casos[] = {
        {"ID", "FLY_CLIENTE", 2, 1, std::nullopt,
         {"BEGIN", "insert into GER_NUMERADOR values (4,2,'ID','FLY_CLIENTE',2)", "COMMIT"}, 1},
        {"ID", "FLY_CLIENTE", 2, 3, std::nullopt,
         {"BEGIN", "insert into GER_NUMERADOR values (4,2,'ID','FLY_CLIENTE',4)", "COMMIT"}, 1},
        {"LOTE", "FAT_NFSE", 3, 1, "500",
         {selLote, "BEGIN", "insert into GER_NUMERADOR values(4,3,'LOTE','FAT_NFSE',501)", "COMMIT"}, 500},
        {"LOTE", "FAT_NFSE", 3, 1, std::nullopt,
         {selLote, "BEGIN", "insert into GER_NUMERADOR values(4,3,'LOTE','FAT_NFSE',2)", "COMMIT"}, 1},
        // A quote in a counter name stays inside its literal.
        {"I'D", "FLY_CLIENTE", 2, 1, std::nullopt,
         {"BEGIN", "insert into GER_NUMERADOR values (4,2,'I''D','FLY_CLIENTE',2)", "COMMIT"}, 1},
    };
    for (const auto& c : casos) {
        RecordingConnection con("ORACLE");
        con.setResponder([&](const std::string& sql) -> std::optional<ResultSet> {
            // Matches only the branch-1 lot query, because the first read for branch 3 says
            // "REVENDA   = 3".
            if (sql.find("REVENDA   = 1") != std::string::npos && c.filial1) return Um("PROXIMO_NUMERO", *c.filial1);
            return ResultSet({{"PROXIMO_NUMERO", FieldType::Integer}}, {});
        });
        Esperas e;
        EXPECT_EQ(ReservaNumeros(con, 4, c.revenda, c.numerador, c.tabela, c.quantidade, true, e.hook()), c.resultado);
        std::vector<std::string> s = con.statements();
        ASSERT_FALSE(s.empty());
        // The existence read always comes first, with quotes in the counter name doubled as in the
        // insert.
        EXPECT_EQ(s.front(), "select PROXIMO_NUMERO from GER_NUMERADOR where EMPRESA   = 4 and   REVENDA   = " +
                                 std::to_string(c.revenda) + " and   NUMERADOR = '" +
                                 (c.numerador == "I'D" ? "I''D" : c.numerador) + "' and   TABELA    = '" + c.tabela + "'");
        s.erase(s.begin());
        EXPECT_EQ(s, c.esperado) << c.numerador << " " << c.quantidade;
    }
}

// Both 10 and 11 failures use up all ten attempts. With the flag false the connection is still not
// in a transaction, so the reservation opens its own, and ten BEGINs appear in every case.
TEST(ProximoNumeroTexto, TenFailedUpdatesHandOutNoNumber) {
    struct Caso {
        int falhas;
        bool usaTransacao;
    };
    for (const Caso c : {Caso{10, true}, Caso{11, true}, Caso{10, false}}) {
        RecordingConnection rec("ORACLE");
        rec.setResponder([](const std::string&) -> std::optional<ResultSet> { return Um("PROXIMO_NUMERO", "42"); });
        UpdateQueFalha con(rec, c.falhas);
        Esperas e;
        try {
            ReservaNumeros(con, 1, 1, "PROPOSTA", "VEI_PROPOSTA", 1, c.usaTransacao, e.hook());
            FAIL() << "a number was handed out";
        } catch (const DbError& erro) {
            EXPECT_EQ(std::string(erro.what()),
                      "Não foi possível reservar o número do numerador PROPOSTA da tabela VEI_PROPOSTA (empresa 1, "
                      "revenda 1) após 10 tentativas: Lock wait timeout exceeded; try restarting transaction");
        }
        // Nine pauses of a second between ten attempts, each rolled back; nothing committed.
        EXPECT_EQ(e.feitas, std::vector<milliseconds>(9, milliseconds(1000)));
        const auto& s = rec.statements();
        EXPECT_EQ(std::count(s.begin(), s.end(), "BEGIN"), 10);
        EXPECT_EQ(std::count(s.begin(), s.end(), "ROLLBACK"), 10);
        EXPECT_EQ(std::count(s.begin(), s.end(), "COMMIT"), 0);
        // Each failed attempt was rolled back, so no transaction is left open on the connection.
        EXPECT_FALSE(rec.inTransaction());
    }
}

// Three failures produce three BEGIN, update and ROLLBACK triples and three pauses, since each
// failure comes before the last attempt. The fourth attempt re-reads 42 and returns 41.
TEST(ProximoNumeroTexto, UpdateThatSucceedsOnALaterAttempt) {
    RecordingConnection rec("ORACLE");
    rec.setResponder([](const std::string&) -> std::optional<ResultSet> { return Um("PROXIMO_NUMERO", "42"); });
    UpdateQueFalha con(rec, 3);
    Esperas e;
    EXPECT_EQ(ReservaNumeros(con, 1, 1, "PROPOSTA", "VEI_PROPOSTA", 1, true, e.hook()), 41);
    EXPECT_EQ(e.feitas.size(), 3u);
    const std::string update = "update GER_NUMERADOR set PROXIMO_NUMERO = PROXIMO_NUMERO + 1" + kWhere11;
    const std::vector<std::string> tentativa = {"BEGIN", update, "ROLLBACK"};
    std::vector<std::string> esperado = {"select PROXIMO_NUMERO from GER_NUMERADOR" + kWhere11};
    for (int i = 0; i < 3; ++i) esperado.insert(esperado.end(), tentativa.begin(), tentativa.end());
    esperado.insert(esperado.end(),
                    {"BEGIN", update, "select PROXIMO_NUMERO from GER_NUMERADOR " + kWhere11, "COMMIT"});
    EXPECT_EQ(rec.statements(), esperado);
}

TEST(ProximoNumeroTexto, RefusedRequests) {
    RecordingConnection con("ORACLE");
    Esperas e;
    // Quantities below 1 are refused before any statement is sent.
    for (int quantidade : {0, -1})
        EXPECT_THROW(ReservaNumeros(con, 1, 1, "PROPOSTA", "VEI_PROPOSTA", quantidade, true, e.hook()),
                     std::invalid_argument);
    // A sequence name that would not be a plain identifier.
    EXPECT_THROW(ReservaNumeros(con, -1, 1, "CONTATO", "CAC_CONTATO", 1, true, e.hook()), std::invalid_argument);
    EXPECT_TRUE(con.statements().empty());
    // The row vanished between the first read and the update: error, nothing committed.
    int leituras = 0;
    // The first read finds the row with 5. Every later read, including the re-read after the
    // update, finds nothing.
    con.setResponder([&](const std::string&) -> std::optional<ResultSet> {
        if (leituras++ == 0) return Um("PROXIMO_NUMERO", "5");
        return ResultSet({{"PROXIMO_NUMERO", FieldType::Integer}}, {});
    });
    EXPECT_THROW(ReservaNumeros(con, 1, 1, "PROPOSTA", "VEI_PROPOSTA", 1, true, e.hook()), DbError);
    // The attempt ends without commit, and ROLLBACK is the last recorded statement, so the update
    // is not kept.
    EXPECT_EQ(con.statements().back(), "ROLLBACK");
    // The service runs every reservation on its own connection.
    EXPECT_EQ(ModoConexao(), "");
    EXPECT_FALSE(ModoConexaoRemoto());
}

// On the test database (Oracle mode).
class ProximoNumeroBanco : public ::testing::Test {
protected:
    // One database per suite, built from the fixture script. Rows and sequences made by one test
    // stay for later tests, so each test uses its own company, branch or counter keys.
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("Numerators", {"db/fixtures/numerators.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        // Without a test database every test of the suite is skipped, not failed.
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        con_ = db_->connect();
    }
    // Defaults to one number in its own transaction, with pauses recorded in esperas_ rather than
    // slept.
    long long Reserva(int empresa, int revenda, const std::string& numerador, const std::string& tabela,
                      int quantidade = 1, bool transacao = true) {
        return ReservaNumeros(*con_, empresa, revenda, numerador, tabela, quantidade, transacao, esperas_.hook());
    }
    std::optional<long long> Contador(int empresa, int revenda, const std::string& numerador,
                                      const std::string& tabela) {
        // Reads the row directly. nullopt means no counter row exists for these keys.
        ResultSet rs = con_->query("select PROXIMO_NUMERO from GER_NUMERADOR where EMPRESA = " +
                                   std::to_string(empresa) + " and REVENDA = " + std::to_string(revenda) +
                                   " and NUMERADOR = '" + numerador + "' and TABELA = '" + tabela + "'");
        if (rs.eof()) return std::nullopt;
        return rs.asInteger(0);
    }
    bool Sequencia(const std::string& nome) {
        return !con_->query("select SEQUENCE_NAME from USER_SEQUENCES where SEQUENCE_NAME = '" + nome + "'").eof();
    }

    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Connection> con_;
    Esperas esperas_;
};

// The fixture row holds 41. Reserving 1 hands out 41 and leaves 42; reserving 5 hands out 42 and
// leaves 47; the next reservation hands out 47 and leaves 48.
TEST_F(ProximoNumeroBanco, CounterRows) {
    // A row holding 41: it becomes 42 and 41 is handed out; a block of five moves it by five.
    EXPECT_EQ(Reserva(1, 1, "PROPOSTA", "VEI_PROPOSTA"), 41);
    EXPECT_EQ(Contador(1, 1, "PROPOSTA", "VEI_PROPOSTA"), 42);
    EXPECT_EQ(Reserva(1, 1, "PROPOSTA", "VEI_PROPOSTA", 5), 42);
    EXPECT_EQ(Reserva(1, 1, "PROPOSTA", "VEI_PROPOSTA", 1, false), 47);
    EXPECT_EQ(Contador(1, 1, "PROPOSTA", "VEI_PROPOSTA"), 48);
    // A new counter: row holding 2, number 1.
    EXPECT_EQ(Reserva(1, 1, "ID", "FLY_CLIENTE"), 1);
    EXPECT_EQ(Contador(1, 1, "ID", "FLY_CLIENTE"), 2);
    EXPECT_EQ(Reserva(1, 1, "ID", "FLY_CLIENTE"), 2);
    // The lot of a new branch continues from branch 1; without branch 1 it starts at 1.
    EXPECT_EQ(Reserva(1, 3, "LOTE", "FAT_NFSE"), 500);
    EXPECT_EQ(Contador(1, 3, "LOTE", "FAT_NFSE"), 501);
    // Only the new branch's row is written; the branch-1 row stays at 500.
    EXPECT_EQ(Contador(1, 1, "LOTE", "FAT_NFSE"), 500);
    EXPECT_EQ(Reserva(5, 3, "LOTE", "FAT_NFSE"), 1);
    EXPECT_EQ(Contador(5, 3, "LOTE", "FAT_NFSE"), 2);
    // Every update succeeded on its first attempt, so no pause was asked for.
    EXPECT_TRUE(esperas_.feitas.empty());
    EXPECT_FALSE(con_->inTransaction());
}

// The caller's open transaction with the flag false means the reservation opens none. Both the
// inserted row and its update are undone by the caller's rollback, which leaves no row.
TEST_F(ProximoNumeroBanco, InsideTheCallersTransaction) {
    // Without its own transaction the reservation belongs to the caller's: rolled back with it.
    con_->begin();
    EXPECT_EQ(Reserva(6, 1, "PROPOSTA", "VEI_PROPOSTA", 1, false), 1);
    EXPECT_EQ(Reserva(6, 1, "PROPOSTA", "VEI_PROPOSTA", 1, false), 2);
    EXPECT_TRUE(con_->inTransaction());
    con_->rollback();
    EXPECT_EQ(Contador(6, 1, "PROPOSTA", "VEI_PROPOSTA"), std::nullopt);
}

// Creation starts at 1 and draws 1 and 2, handing out 1. The next calls find the sequence and draw
// one value each: 3 gives 2 and 4 gives 3.
TEST_F(ProximoNumeroBanco, SequencesOnOracle) {
    // No sequence and no contact counter for 1.2: created at 1, values 1 and 2 drawn.
    ASSERT_FALSE(Sequencia("CAC_CONTATOE1R2"));
    EXPECT_EQ(Reserva(1, 2, "CONTATO", "CAC_CONTATO"), 1);
    EXPECT_TRUE(Sequencia("CAC_CONTATOE1R2"));
    EXPECT_EQ(Reserva(1, 2, "CONTATO", "CAC_CONTATO"), 2);
    EXPECT_EQ(Reserva(1, 2, "CONTATO", "CAC_CONTATO"), 3);
    // Branch 3 starts after its counter row (70), whatever counter name that row carries.
    EXPECT_EQ(Reserva(1, 3, "CONTATO", "CAC_CONTATO"), 71);
    EXPECT_EQ(Reserva(1, 3, "CONTATO", "CAC_CONTATO"), 72);
    EXPECT_EQ(Contador(1, 3, "CAC_CONTATO", "CAC_CONTATO"), 70);
    // The audit log counts by its own counter name; blocks of three are consecutive.
    EXPECT_EQ(Reserva(1, 1, "LOG_CADASTROS", "GER_LOG_CADASTROS", 3), 1);
    EXPECT_EQ(Reserva(1, 1, "LOG_CADASTROS", "GER_LOG_CADASTROS", 3), 4);
    EXPECT_TRUE(Sequencia("GER_LOG_CADASTROSE1R1"));
    // Another table keeps its counter row on Oracle too.
    EXPECT_EQ(Reserva(1, 1, "CLIENTE", "FAT_CLIENTE"), 1);
    EXPECT_FALSE(Sequencia("FAT_CLIENTEE1R1"));
}

TEST_F(ProximoNumeroBanco, LockedCounterRow) {
    // Another session holds the row; with no lock wait every attempt fails at once.
    con_->execute("SET SESSION innodb_lock_wait_timeout = 0");
    auto outra = db_->connect();
    outra->begin();
    // The other session's update locks the rows of company 2, branch 1 until it commits. The first
    // read in Reserva still succeeds because it takes no lock.
    outra->execute("update GER_NUMERADOR set PROXIMO_NUMERO = PROXIMO_NUMERO where EMPRESA = 2 and REVENDA = 1");
    EXPECT_THROW(Reserva(2, 1, "CLIENTE", "FAT_CLIENTE"), DbError);
    EXPECT_EQ(esperas_.feitas.size(), 9u);
    EXPECT_FALSE(con_->inTransaction());

    // Released during the third pause: the fourth attempt reserves the number.
    esperas_.feitas.clear();
    auto hook = [&](milliseconds t) {
        esperas_.feitas.push_back(t);
        // Committing during the third pause lets the fourth attempt succeed. The row then holds
        // 11, so 10 is handed out.
        if (esperas_.feitas.size() == 3) outra->commit();
    };
    EXPECT_EQ(ReservaNumeros(*con_, 2, 1, "CLIENTE", "FAT_CLIENTE", 1, true, hook), 10);
    EXPECT_EQ(esperas_.feitas.size(), 3u);
    EXPECT_EQ(Contador(2, 1, "CLIENTE", "FAT_CLIENTE"), 11);
}

TEST_F(ProximoNumeroBanco, ThroughTheDataModule) {
    // The data module reads its database settings from this folder. An empty sPbMensagem means
    // that setup reported no error.
    testkit::ConfigFolder config("[Config]\nLinkPag=http://x\n[Database]\nBanco=ORACLE\nConexao=" +
                                 db_->connectionString() + "\n");
    TdmVeltraKorvane dm;
    dm.InicializaBanco(config.dir());
    ASSERT_EQ(dm.sPbMensagem, "");
    EXPECT_EQ(dm.DialetoDoDriver(dm.conSQLConnetion()), "ORACLE");
    // ProximoNumero passes EsperaReal, so a failed update here would really sleep a second between
    // attempts.
    EXPECT_EQ(dm.ProximoNumero(dm.conSQLConnetion(), 7, 1, "CONTATO", "CAC_CONTATO", 1, true), 1);
    EXPECT_EQ(dm.ProximoNumero(dm.conSQLConnetion(), 7, 1, "PROPOSTA", "VEI_PROPOSTA", 1, true), 1);
    EXPECT_EQ(dm.ProximoNumero(dm.conSQLConnetion(), 7, 1, "PROPOSTA", "VEI_PROPOSTA", 1, true), 2);
}

// Several sessions at once, each with its own connection, from a fresh counter: every
// number is handed out exactly once.
TEST_F(ProximoNumeroBanco, ConcurrentCallersNeverShareANumber) {
    constexpr int kThreads = 8;
    constexpr int kPorThread = 25;
    struct Caminho {
        std::string numerador, tabela;
        int empresa;
        bool transacao;
        int quantidade;
    };
    // Without the flag the reservation still runs in a transaction of its own.
    for (const Caminho& c : {Caminho{"ID", "FLY_CLIENTE", 8, true, 1}, Caminho{"ID", "FLY_CLIENTE", 9, false, 1},
                             Caminho{"CONTATO", "CAC_CONTATO", 8, true, 1}, Caminho{"ID", "FLY_CLIENTE", 10, true, 3}}) {
        std::vector<std::vector<long long>> obtidos(kThreads);
        std::vector<std::string> erros(kThreads);
        std::vector<std::unique_ptr<Connection>> conexoes;
        for (int t = 0; t < kThreads; ++t) conexoes.push_back(db_->connect());
        std::atomic<int> prontos{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // A spin barrier so that all eight threads start reserving at the same moment.
                prontos++;
                while (prontos.load() < kThreads) std::this_thread::yield();
                // The try encloses the whole loop, so a thread stops at its first error, and every
                // error fails the path.
                try {
                    for (int i = 0; i < kPorThread; ++i) {
                        const long long primeiro = ReservaNumeros(*conexoes[t], c.empresa, 1, c.numerador, c.tabela,
                                                                  c.quantidade, c.transacao, [](milliseconds) {});
                        for (int q = 0; q < c.quantidade; ++q) obtidos[t].push_back(primeiro + q);
                    }
                } catch (const std::exception& e) {
                    erros[t] = e.what();
                }
            });
        }
        for (auto& th : threads) th.join();
        std::set<long long> todos;
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(erros[t], "") << c.tabela;
            todos.insert(obtidos[t].begin(), obtidos[t].end());
        }
        // For blocks of three, 8 threads times 25 reservations times 3 gives 600 numbers.
        const int total = kThreads * kPorThread * c.quantidade;
        EXPECT_EQ(todos.size(), static_cast<std::size_t>(total)) << c.tabela << ": a number twice";
        // A fresh counter row hands out a gapless 1 to total. The sequence path is checked only
        // for unique numbers.
        if (c.tabela == "FLY_CLIENTE") {
            // The counter row hands out 1..total without gaps.
            EXPECT_EQ(*todos.begin(), 1);
            EXPECT_EQ(*todos.rbegin(), total);
            EXPECT_EQ(Contador(c.empresa, 1, c.numerador, c.tabela), total + 1);
        } else {
            EXPECT_GE(*todos.begin(), 0);
        }
    }
}

// Blocks of three from a sequence, several sessions drawing at once: a block another
// session broke into is drawn again or refused with a clear error, never shared.
TEST_F(ProximoNumeroBanco, ConcurrentSequenceBlocksNeverOverlap) {
    constexpr int kThreads = 8;
    constexpr int kPorThread = 25;
    constexpr int kBloco = 3;
    std::vector<std::vector<long long>> obtidos(kThreads);
    std::vector<std::vector<std::string>> erros(kThreads);
    std::vector<std::unique_ptr<Connection>> conexoes;
    for (int t = 0; t < kThreads; ++t) conexoes.push_back(db_->connect());
    std::atomic<int> prontos{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            prontos++;
            while (prontos.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kPorThread; ++i) {
                // Here the try is per reservation, so a refused block is counted and the thread
                // goes on to its next reservation.
                try {
                    const long long primeiro = ReservaNumeros(*conexoes[t], 11, 1, "LOG_CADASTROS",
                                                              "GER_LOG_CADASTROS", kBloco, true, [](milliseconds) {});
                    for (int q = 0; q < kBloco; ++q) obtidos[t].push_back(primeiro + q);
                } catch (const std::exception& e) {
                    erros[t].push_back(e.what());
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<long long> todos;
    std::size_t entregues = 0;
    for (int t = 0; t < kThreads; ++t) {
        todos.insert(obtidos[t].begin(), obtidos[t].end());
        entregues += obtidos[t].size();
        // Any error must be the refusal of a broken block for sequence GER_LOG_CADASTROSE11R1; a
        // database error of another kind fails the test.
        for (const std::string& erro : erros[t])
            EXPECT_EQ(erro, "Não foi possível reservar 3 números consecutivos da sequência GER_LOG_CADASTROSE11R1 "
                            "após 10 tentativas");
    }
    EXPECT_GT(entregues, 0u);
    // Equal sizes mean no number was handed to two blocks.
    EXPECT_EQ(todos.size(), entregues) << "a number twice";
}
