// Confirmation and cancellation of channel appointments on the test database.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "json/parser.h"
#include "records/records_test_support.h"
#include "time/clock.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;
using platform::json::parseObject;
using platform::time::DateTime;

// Rows of one contact in every table a cancellation touches, and the contact's state.
const char* const kTabelas[] = {"OFI_FORMA_PAGAMENTO", "OFI_PECA_SOLICITADA", "OFI_SERVICO_SOLICITADO",
                                "OFI_SOLICITACAO",     "OFI_ORCAMENTO_MECANICO", "OFI_ORCAMENTO",
                                "MOB_CHECKIN",         "OFI_PROGRAMACAO_OFICINA", "OFI_ATENDIMENTO",
                                "GER_APROVACAO",       "CAC_PROVIDENCIA"};

// The test database is built once per suite from the fixture script and shared by every test. Each
// test opens its own connection, conexao_, which serves only the test's own checks. When no
// database is available, every test is skipped.
class AppointmentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a database db_ stays null, and SetUp skips each test before anything
        // dereferences it.
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("Appointments", {"db/fixtures/appointments.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        conexao_ = db_->connect();
    }

    // Snapshot of one contact: a row count per table as text, plus "SITUACAO/RESULTADO" from
    // CAC_CONTATO, or "-" when that row is absent. Whole maps are compared to prove that nothing
    // changed. In the "A/" expected for contact 208, RESULTADO reads as empty.
    std::map<std::string, std::string> Estado(int contato) {
        std::map<std::string, std::string> e;
        const std::string c = std::to_string(contato);
        for (const char* t : kTabelas)
            e[t] = conexao_->query(std::string("SELECT COUNT(*) FROM ") + t + " WHERE CONTATO = " + c).asString(0);
        auto contatoRow = conexao_->query("SELECT SITUACAO, RESULTADO FROM CAC_CONTATO WHERE CONTATO = " + c);
        e["CAC_CONTATO"] = contatoRow.eof() ? "-" : contatoRow.asString(0) + "/" + contatoRow.asString(1);
        return e;
    }

    // The values are pasted raw into the JSON body, so tests can send texts such as "201 OR 1=1"
    // or "x" unchanged.
    static std::string Cancela(TdmVeltraKorvane& dm, const std::string& contato, const std::string& data,
                               const std::string& hora) {
        return dm.CancelarAgendamento(R"({"empresaRevenda":"1.1","contato":")" + contato + R"(","data":")" + data +
                                      R"(","hora":")" + hora + R"("})");
    }

    // inline static, so the one database lives from SetUpTestSuite to TearDownTestSuite across all
    // tests.
    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<platform::db::Connection> conexao_;
};

// The two confirmations run at different fixed moments. Both answer success, and the stored moment
// must equal the later clock, so a second confirmation overwrites the first.
TEST_F(AppointmentsTest, ConfirmingTwiceAnswersOneAndMovesTheMoment) {
    testkit::ModuloNoBanco m(*db_);
    const DateTime momentos[] = {DateTime::encodeDateTime(2021, 2, 20, 10, 0, 0),
                                 DateTime::encodeDateTime(2021, 2, 21, 11, 30, 0)};
    for (DateTime agora : momentos) {
        platform::time::FixedClock relogio(agora);
        // The clock lives on this iteration's stack, so it is unset right after the call, before
        // it goes out of scope.
        platform::time::setCurrentClock(&relogio);
        const std::string r = m.dm.ConfirmaAgendamento(R"({"empresaRevenda":"1.1","agendamento":"207"})");
        platform::time::setCurrentClock(nullptr);
        EXPECT_EQ(r, R"({"confirmacaoAgendamento":1,"resposta":"Agendamento 207 confirmado com sucesso! "})");
        auto rs = conexao_->query("SELECT STATUS, DTA_CONFIRMACAO_AGENDAMENTO FROM OFI_ATENDIMENTO WHERE CONTATO = 207");
        EXPECT_EQ(rs.asString(0), "AE");
        EXPECT_EQ(rs.asDateTime(1), agora);
    }
}

// Each refusal answers 0 and echoes the requested id as sent: raw text, a negative number, or
// nothing at all. With no agendamento the echo is empty, which leaves two spaces in the answer.
TEST_F(AppointmentsTest, ConfirmationRefusals) {
    testkit::ModuloNoBanco m(*db_);
    const struct {
        const char* corpo;
        const char* resposta;
    } casos[] = {
        // Another department, another origin, another branch, no such appointment.
        {R"({"empresaRevenda":"1.1","agendamento":"204"})", R"({"confirmacaoAgendamento":0,"resposta":"Confirmacao agendamento 204 falhou! "})"},
        {R"({"empresaRevenda":"1.1","agendamento":"205"})", R"({"confirmacaoAgendamento":0,"resposta":"Confirmacao agendamento 205 falhou! "})"},
        {R"({"empresaRevenda":"1.2","agendamento":"201"})", R"({"confirmacaoAgendamento":0,"resposta":"Confirmacao agendamento 201 falhou! "})"},
        {R"({"empresaRevenda":"1.1","agendamento":"999"})", R"({"confirmacaoAgendamento":0,"resposta":"Confirmacao agendamento 999 falhou! "})"},
        // Text that is no whole number never reaches a statement.
        {R"({"empresaRevenda":"1.1","agendamento":"1 OR 1=1"})", R"({"confirmacaoAgendamento":0,"resposta":"Confirmacao agendamento 1 OR 1=1 falhou! "})"},
        {R"({"empresaRevenda":"1.1","agendamento":"-201"})", R"({"confirmacaoAgendamento":0,"resposta":"Confirmacao agendamento -201 falhou! "})"},
        {R"({"empresaRevenda":"1.1"})", R"({"confirmacaoAgendamento":0,"resposta":"Confirmacao agendamento  falhou! "})"},
    };
    for (const auto& c : casos) EXPECT_EQ(m.dm.ConfirmaAgendamento(c.corpo), c.resposta) << c.corpo;
    auto rs = conexao_->query("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE STATUS = 'AE' AND CONTATO <> 207");
    EXPECT_EQ(rs.asInteger(0), 0) << "no other appointment may be confirmed";
}

// Refusals for a closed appointment, a service order or a parts order answer status 1. Their
// messages accumulate in check order, so 202 carries two. An appointment that is not found answers
// 0.
TEST_F(AppointmentsTest, CancellationRefusalsInTheirOrder) {
    testkit::ModuloNoBanco m(*db_);
    const struct {
        std::string contato, data, hora;
        const char* resposta;
    } casos[] = {
        {"202", "2021-03-01", "10:00",
         R"({"status":1,"resposta":"Erro agendamento j\u00E1 fechado! Erro agendamento com ordem de servi\u00E7o! "})"},
        {"203", "2021-03-01", "11:00", R"({"status":1,"resposta":"Erro agendamento com pedido de pe\u00E7as! "})"},
        // One minute off the stored moment.
        {"201", "2021-03-01", "09:01", R"({"status":0,"resposta":"Inexistente agendamento! "})"},
        {"201", "2021-03-02", "09:00", R"({"status":0,"resposta":"Inexistente agendamento! "})"},
        // A time the booking could not have read names no appointment, not the hour it starts with.
        {"201", "2021-03-01", "09h00", R"({"status":0,"resposta":"Inexistente agendamento! "})"},
        {"201", "2021-03-01", "9:00", R"({"status":0,"resposta":"Inexistente agendamento! "})"},
        {"201 OR 1=1", "2021-03-01", "09:00", R"({"status":0,"resposta":"Inexistente agendamento! "})"},
        {"x", "2021-03-01", "09:00", R"({"status":0,"resposta":"Inexistente agendamento! "})"},
    };
    for (const auto& c : casos) EXPECT_EQ(Cancela(m.dm, c.contato, c.data, c.hora), c.resposta) << c.contato;
    // A missing hora or data adds its own message before the not-found one, rather than stopping
    // the search.
    EXPECT_EQ(m.dm.CancelarAgendamento(R"({"empresaRevenda":"1.1","contato":"201","data":"2021-03-01"})"),
              R"({"status":0,"resposta":"Erro necessario hora agendamento! Inexistente agendamento! "})");
    EXPECT_EQ(m.dm.CancelarAgendamento(R"({"empresaRevenda":"1.1","contato":"201","hora":"09:00"})"),
              R"({"status":0,"resposta":"Erro necessario data agendamento! Inexistente agendamento! "})");
    // An impossible calendar date, 30 February, answers "erro", unlike an unknown appointment.
    const auto impossivel = parseObject(Cancela(m.dm, "201", "2021-02-30", "09:00"));
    EXPECT_EQ(impossivel.find("resposta")->text(), "erro");
    // Refused and unknown appointments keep everything.
    EXPECT_EQ(conexao_->query("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO IN (201, 202, 203)").asInteger(0), 3);
    EXPECT_EQ(conexao_->query("SELECT COUNT(*) FROM OFI_PECA_SOLICITADA WHERE CONTATO = 203").asInteger(0), 2);
}

// The other contact's snapshot, taken first, is the baseline for showing the cancellation stays
// within contact 201.
TEST_F(AppointmentsTest, CancellationRemovesEveryDependentRow) {
    testkit::ModuloNoBanco m(*db_);
    const auto outro = Estado(207);
    // This moment is what the closing note's DTA_PROVIDENCIA must equal.
    platform::time::FixedClock relogio(DateTime::encodeDateTime(2021, 2, 27, 16, 45, 0));
    platform::time::setCurrentClock(&relogio);
    const std::string r = Cancela(m.dm, "201", "2021-03-01", "09:00");
    platform::time::setCurrentClock(nullptr);
    EXPECT_EQ(r, R"({"status":1,"resposta":"Agendamento cancelado com sucesso! "})");
    const auto depois = Estado(201);
    for (const char* t : kTabelas) {
        // CAC_PROVIDENCIA is the one listed table that keeps its rows; it gains the closing note,
        // for three rows, the new one numbered 3.
        const std::string esperado = std::string(t) == "CAC_PROVIDENCIA" ? "3" : "0";
        EXPECT_EQ(depois.at(t), esperado) << t;
    }
    EXPECT_EQ(depois.at("CAC_CONTATO"), "F/P");
    // The check-in stays, pointing nowhere; the note follows the contact's last one.
    EXPECT_EQ(conexao_->query("SELECT COUNT(*) FROM MOB_CHECKIN WHERE CHECKIN = 1 AND CONTATO IS NULL").asInteger(0), 1);
    auto nota = conexao_->query(
        "SELECT USUARIO, FORMA_CONTATO, TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, "
        "USUARIO_ENCAMINHADO, AGENDA_TIPO_PROV, TENTATIVA_VALIDA FROM CAC_PROVIDENCIA WHERE CONTATO = 201 AND "
        "PROVIDENCIA = 3");
    ASSERT_FALSE(nota.eof());
    // User 100 and contact form 5 come from the fixture's records, unlike the NULLs the recording
    // test expects when nothing is on record.
    EXPECT_EQ(nota.asInteger(0), 100);
    EXPECT_EQ(nota.asInteger(1), 5);
    EXPECT_EQ(nota.asString(2) + nota.asString(3), "FP");
    EXPECT_EQ(nota.asDateTime(4), relogio.now());
    EXPECT_EQ(nota.asString(5), "CONTATO ENCERRADO ATRAVÉS FLYCHATS");
    EXPECT_EQ(nota.asInteger(6), 100);
    EXPECT_EQ(nota.asString(7) + nota.asString(8), "ON");
    EXPECT_EQ(Estado(207), outro) << "another contact's rows stay";
    // Once gone, it is gone.
    EXPECT_EQ(Cancela(m.dm, "201", "2021-03-01", "09:00"), R"({"status":0,"resposta":"Inexistente agendamento! "})");
}

// Each iteration makes the numbered statement fail, following the numbering in the comment below.
// Failures among the writes answer status 1 with a fixed prefix. In every case the snapshot of
// contact 206 must be unchanged, which shows the earlier statements were undone.
TEST_F(AppointmentsTest, CancellationFailingHalfWayLeavesEveryRow) {
    const auto antes = Estado(206);
    ASSERT_EQ(antes.at("OFI_ATENDIMENTO"), "1");
    // Statements of the main connection: 1 the appointment, 2-4 the refusal checks, 5-7 the
    // contact form, channel user and note number, 8-18 the removals, 19 the note.
    for (int falha : {8, 12, 16, 17, 18, 19}) {
        // The factory and its scope are declared before the module, so the module is built while
        // they are alive.
        testkit::FailingFactory fabrica(falha);
        testkit::FactoryScope escopo(fabrica);
        testkit::ModuloNoBanco m(*db_);
        const auto r = parseObject(Cancela(m.dm, "206", "2021-03-03", "09:00"));
        EXPECT_EQ(r.find("status")->asInteger(), 1) << falha;
        // rfind at position 0 checks only the prefix; the text after it may vary with the failure.
        EXPECT_EQ(r.find("resposta")->text().rfind("Erro ao cancelar agendamento! ", 0), 0u)
            << falha << " " << r.find("resposta")->text();
        EXPECT_EQ(Estado(206), antes) << falha;
    }
    // A failure among the reads is the operation's error, and changes nothing either.
    for (int falha : {1, 4, 7}) {
        testkit::FailingFactory fabrica(falha);
        testkit::FactoryScope escopo(fabrica);
        testkit::ModuloNoBanco m(*db_);
        const auto r = parseObject(Cancela(m.dm, "206", "2021-03-03", "09:00"));
        EXPECT_EQ(r.find("resposta")->text(), "erro") << falha;
        EXPECT_EQ(Estado(206), antes) << falha;
    }
}

// The other connection's transaction keeps the lock on appointment 208 until its commit.
TEST_F(AppointmentsTest, CancellationWaitsForTheAppointmentsLock) {
    // Another session holds the appointment and removes it; the cancellation that waited
    // behind the lock then finds nothing to cancel and writes no note.
    auto outra = db_->connect();
    platform::db::Transaction t(*outra);
    outra->query("SELECT CONTATO FROM OFI_ATENDIMENTO WHERE CONTATO = 208 FOR UPDATE");
    // The cancellation runs on its own thread with its own module, so the main thread stays free
    // to release the lock.
    auto pedido = std::async(std::launch::async, [] {
        testkit::ModuloNoBanco m(*db_);
        return Cancela(m.dm, "208", "2021-03-05", "09:00");
    });
    // A timeout after 300 ms shows the cancellation is blocked on the lock rather than finished.
    EXPECT_EQ(pedido.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    outra->execute("DELETE FROM OFI_ATENDIMENTO WHERE CONTATO = 208");
    // The commit releases the lock with the row already gone, so the waiting cancellation then
    // finds nothing.
    t.commit();
    EXPECT_EQ(pedido.get(), R"({"status":0,"resposta":"Inexistente agendamento! "})");
    // No note is written and the contact keeps its open state, so nothing ran after the not-found
    // result.
    EXPECT_EQ(Estado(208).at("CAC_PROVIDENCIA"), "0");
    EXPECT_EQ(Estado(208).at("CAC_CONTATO"), "A/");
}

TEST_F(AppointmentsTest, ChannelDepartment) {
    testkit::ModuloNoBanco m(*db_);
    // Both a null department and an absent row answer 0, so 0 cannot tell them apart.
    EXPECT_EQ(m.dm.DepartamentoCanal(1, 1), 3);
    EXPECT_EQ(m.dm.DepartamentoCanal(1, 2), 0);  // null
    EXPECT_EQ(m.dm.DepartamentoCanal(9, 9), 0);  // no row
}

}  // namespace
}  // namespace korvane
