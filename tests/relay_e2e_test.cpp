// "/v2", a relay action and a payment link end to end: the service's HTTP server and web
// module, the test database, and the DMS REST API stand-in over HTTPS.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "base64.h"
#include "build_secrets.h"
#include "date_routines.h"
#include "db/testing/test_database.h"
#include "dms_api/dms_api_standin.h"
#include "httpc/client.h"
#include "integration/veltra_dms_api.h"
#include "running_service.h"
#include "test_support.h"
#include "web_module.h"

using platform::db::testing::TestDatabase;

namespace {

class RelayE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("RelayE2E", {"db/fixtures/customers.sql", "db/fixtures/relay.sql"}).release();
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }

    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
        korvane::EsqueceTokensVeltraDMS();
        standins::OpcoesDmsApi o;
        o.pasta = config_.file("api");
        o.usuarios = {{"integracao", korvane::TransformaSenha("demo0")},
                      {"chat.o'centro", korvane::TransformaSenha("demo100")}};
        api_ = std::make_unique<standins::DmsApiStandin>(o);
        servico_ = std::make_unique<korvane::testkit::RunningService>(
            *db_, "LogAtivo=1\nArquivoLog=" + config_.file("svc.log") + "\nLinkPag=" + api_->UrlBase() +
                      "\nArquivoCA=" + api_->ArquivoCertificado() + "\nTempoLimite=1500\n");
    }
    void TearDown() override {
        servico_.reset();
        api_.reset();
    }

    platform::httpc::Response Call(const std::string& method, const std::string& target, const std::string& body = {},
                                   bool withToken = true) {
        platform::httpc::Request rq;
        rq.method = method;
        rq.url = "http://127.0.0.1:" + std::to_string(servico_->port()) + target;
        rq.body = body;
        if (withToken) rq.headers = {{"Token", Token()}};
        if (!body.empty()) rq.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        return client_.send(rq);
    }

    std::string Token() {
        if (!token_.empty()) return token_;
        platform::httpc::Request rq{"POST", "http://127.0.0.1:" + std::to_string(servico_->port()) + "/auth", {}, {}, true, {}};
        rq.headers = {{"Authorization", "Basic " + korvane::EncodeBase64(std::string(korvane::secrets::kAuthUser) + ":" +
                                                                         korvane::secrets::kAuthPassword)},
                      {"Secret", korvane::secrets::kClientSecret}};
        std::string body = client_.send(rq).body;
        auto start = body.find(": \"");
        token_ = start == std::string::npos ? std::string() : body.substr(start + 3, 36);
        return token_;
    }

    static std::string ErroV2(const std::string& mensagem) { return korvane::TWM::MontaErroV2(mensagem); }

    static TestDatabase* db_;
    korvane::testkit::ConfigFolder config_{""};  // the stand-in's files and the service log
    std::unique_ptr<standins::DmsApiStandin> api_;
    std::unique_ptr<korvane::testkit::RunningService> servico_;
    platform::httpc::Client client_;
    std::string token_;
};

TestDatabase* RelayE2E::db_ = nullptr;

TEST_F(RelayE2E, V2PassesFunctionVerbBodyAndTheRemoteStatus) {
    auto ok = Call("PUT", "/v2?method=PUT&function=Geral/Pedidos/7", "{\"a\":\"\xC3\xA9\"}");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{\"Funcao\":\"/Geral/Pedidos/7\",\"Metodo\":\"PUT\",\"Tamanho\":10}");
    auto seen = api_->Recebidas();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().body, "{\"a\":\"\xC3\xA9\"}");

    for (int status : {200, 400, 404, 500}) {
        const std::string corpo = "{\"Situacao\":" + std::to_string(status) + "}";
        api_->Responde("/Geral/Situacao", status, corpo);
        auto r = Call("GET", "/v2?function=Geral/Situacao&method=GET");
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, corpo);
    }
    EXPECT_EQ(api_->TokensEmitidos(), 1);  // one login served every call

    auto semToken = Call("GET", "/v2?function=Geral/Situacao&method=GET", "", false);
    EXPECT_EQ(semToken.status, 500);
    EXPECT_EQ(semToken.body, ErroV2("Erro ao autenticar credenciais!"));
}

TEST_F(RelayE2E, HungApiAnswersTheRelayErrorWithinTheTimeOut) {
    api_->Responde("/Geral/Lento", 200, "{}", std::chrono::seconds(20));
    const auto inicio = std::chrono::steady_clock::now();
    auto r = Call("GET", "/v2?function=Geral/Lento&method=GET");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body.rfind("{\"MensagemDeErro\": \"Operation timed out", 0), 0u) << r.body;
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));

    api_->Responde("/Faa/FichaAvaliacao/ObterCor/1", 200, "{}", std::chrono::seconds(20));
    auto cor = Call("GET", "/getObterCor?1.1");
    EXPECT_EQ(cor.body.rfind("{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <getObterCor> - "
                             "[Operation timed out",
                             0),
              0u)
        << cor.body;
}

TEST_F(RelayE2E, RelayActionAndPaymentLinkAnswerThroughTheApi) {
    auto cor = Call("GET", "/getObterCor?2.1");
    EXPECT_EQ(cor.status, 200);
    EXPECT_EQ(cor.body, "{ \"ObterCor\" : {\"Funcao\":\"/Faa/FichaAvaliacao/ObterCor/2\",\"Metodo\":\"GET\"} , "
                        "\"DSversion\":\"v1.0.19.62\" }");
    auto link = Call("POST", "/postLinkPagInicio", "{\"empresaRevenda\":\"1.1\",\"numOS\":\"55\",\"tipoServico\":\"E\"}");
    EXPECT_EQ(link.body.rfind("{\"linkPag\":{\"resposta\":\"Servicos encontrados 1\",\"servicos\":[{", 0), 0u) << link.body;
    auto gerar = Call("POST", "/postLinkPagGerar",
                      "{\"empresaRevenda\":\"1.1\",\"numOS\":\"55\",\"tipoServico\":\"E\",\"condicao\":1,\"parcela\":3}");
    EXPECT_EQ(gerar.body.rfind("{\"linkPag\":{\"resposta\":\"{\\\"Link\\\":\\\"https:\\/\\/pagamento.exemplo", 0), 0u)
        << gerar.body;
}

}  // namespace
