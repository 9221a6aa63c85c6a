// Booking end to end: a partner books a consultant appointment over HTTP, sees it in the list
// of booked appointments, confirms it and cancels it; the same moment asked twice with the
// check on is refused, and an accented description arrives intact.
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include <fstream>

#include "build_secrets.h"
#include "db/connection_pool.h"
#include "db/testing/test_database.h"
#include "http/server.h"
#include "json/parser.h"
#include "test_support.h"
#include "time/clock.h"
#include "web_module.h"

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
        std::ofstream(config_.file("VeltraKorvane.ini"))
            << "[Config]\nEmpresa=1\nRevenda=1\n[Database]\nBanco=ORACLE\nConexao=" << db_->connectionString() << "\n";
        platform::db::setCurrentFactory(&pool_);
        platform::time::setCurrentClock(&relogio_);
        platform::http::ServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.port = 0;
        std::string dir = config_.dir();
        server_ = std::make_unique<platform::http::Server>(
            options, [dir](const platform::http::Request& rq, platform::http::Response& rs) {
                korvane::TWM wm(dir);
                wm.Despacha(rq, rs);
            });
        server_->start();
    }
    void TearDown() override {
        if (server_) server_->stop();
        platform::db::setCurrentFactory(nullptr);
        platform::time::setCurrentClock(nullptr);
    }

    // The reply body of a POST with the master token, as UTF-8 JSON.
    std::string Post(const std::string& target, const std::string& body) {
        Poco::Net::HTTPClientSession session("127.0.0.1", server_->port());
        session.setTimeout(Poco::Timespan(30, 0));
        Poco::Net::HTTPRequest request("POST", target, Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Token", korvane::secrets::kMasterToken);
        request.setContentType("application/json; charset=utf-8");
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        std::string r;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), r);
        return r;
    }

    std::string Valor(const std::string& sql) {
        auto c = db_->connect();
        auto rs = c->query(sql);
        return rs.eof() || rs.isNull(0) ? "NULL" : rs.asString(0);
    }

    static TestDatabase* db_;
    platform::db::ConnectionPool pool_{platform::db::odbcFactory()};
    korvane::testkit::ConfigFolder config_{""};
    std::unique_ptr<platform::http::Server> server_;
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
