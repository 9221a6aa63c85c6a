// Booking end to end: a partner books a consultant appointment over HTTP, sees it in the list
// of booked appointments, confirms it and cancels it; the same moment asked twice with the
// check on is refused, and an accented description arrives intact.
#include <gtest/gtest.h>

#include "build_secrets.h"
#include "json/parser.h"
#include "running_service.h"
#include "time/clock.h"

using platform::db::testing::TestDatabase;

namespace {

class BookingE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("BookingE2E", {"db/fixtures/scheduling_branch.sql", "db/fixtures/booking_branch.sql",
                                                  "db/fixtures/booking_request.sql"})
                  .release();
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }

    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
        platform::time::setCurrentClock(&relogio_);
        servico_ = std::make_unique<korvane::testkit::RunningService>(*db_);
    }
    void TearDown() override {
        servico_.reset();
        platform::time::setCurrentClock(nullptr);
    }

    // The reply body of a POST with the master token, as UTF-8 JSON.
    std::string Post(const std::string& target, const std::string& body) {
        return servico_
            ->Call("POST", target, body,
                   {{"Token", korvane::secrets::kMasterToken}, {"Content-Type", "application/json; charset=utf-8"}})
            .body;
    }

    std::string Valor(const std::string& sql) {
        auto c = db_->connect();
        auto rs = c->query(sql);
        return rs.eof() || rs.isNull(0) ? "NULL" : rs.asString(0);
    }

    static TestDatabase* db_;
    std::unique_ptr<korvane::testkit::RunningService> servico_;
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDateTime(2021, 2, 20, 10, 0, 0)};
};

TestDatabase* BookingE2E::db_ = nullptr;

TEST_F(BookingE2E, BookListConfirmAndCancel) {
    const std::string pedido =
        R"({"consultorId":"7","validaHorario":"true","veiculo":{"placa":"ABC1D23"},"data":"2021-03-01","hora":"10:20",)"
        R"("cliente":{"documento":"12345678909"},"solicitacoes":[{"tipo":"solicitacao","codigo":"MEC",)"
        "\"descricao\":\"Barulho na suspens\xC3\xA3o\"}]}";
    const std::string r = Post("/postAgendamentoOficina", pedido);
    const platform::json::Value v = platform::json::parse(r);
    ASSERT_NE(v.find("agendamento"), nullptr) << r;
    const std::string contato = v.find("agendamento")->text();
    EXPECT_EQ(r, R"({"agendamento":)" + contato +
                     R"(,"consultor":"ANA","resposta":"Contato inserido! Atendimento inserido! Solicitacao 1 inserida! ", )"
                     R"("DSversion":"v1.0.19.62" })");
    // Never a '?' in place of the accented letter.
    EXPECT_EQ(Valor("SELECT DES_SOLICITACAO FROM OFI_SOLICITACAO WHERE CONTATO = " + contato).find('?'), std::string::npos);
    EXPECT_EQ(Valor("SELECT DES_SOLICITACAO FROM OFI_SOLICITACAO WHERE CONTATO = " + contato).rfind("Barulho na suspens", 0),
              0u);

    EXPECT_EQ(Post("/postAgendamentoOficina", pedido),
              R"({"resposta":"Erro horario agendamanto ocupado! ", "DSversion":"v1.0.19.62" })");

    const std::string lista = Post("/getHorariosOficina", R"({"data":"01/03/2021","dias":"1"})");
    EXPECT_NE(lista.find(R"("contato":)" + contato + R"(,"datahora":"01\/03\/2021 10:20")"), std::string::npos) << lista;

    const std::string confirmada = Post("/postConfirmaAgendamento", R"({"agendamento":")" + contato + R"("})");
    EXPECT_NE(confirmada.find("confirmado com sucesso"), std::string::npos) << confirmada;
    const std::string cancelada =
        Post("/postCancelarAgendamento", R"({"contato":")" + contato + R"(","data":"2021-03-01","hora":"10:20"})");
    EXPECT_NE(cancelada.find("cancelado com sucesso"), std::string::npos) << cancelada;
}

}  // namespace
