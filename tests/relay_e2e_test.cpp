// "/v2", a relay action and a payment link end to end: the service's HTTP server and web
// module, the test database, and the DMS REST API stand-in over HTTPS.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <thread>
#include <vector>

#include <unistd.h>

#include "access/base64.h"
#include "build_secrets.h"
#include "date_routines.h"
#include "db/testing/test_database.h"
#include "dms_api/dms_api_standin.h"
#include "http/server.h"
#include "httpc/client.h"
#include "integration/veltra_dms_api.h"
#include "json/parser.h"
#include "running_service.h"
#include "test_support.h"
#include "text/encoding.h"
#include "web/web_module.h"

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
                      "\nArquivoCA=" + api_->ArquivoCertificado() +
                      "\nTempoLimite=1500\nTempoLimiteAcao=2500\nTamanhoMaximoResposta=1048576\n");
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
    // The start of the status reply 298 of the action getObterCor for an error text.
    static std::string Erro298ObterCor(const std::string& inicio) {
        return "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <getObterCor> - [" + inicio;
    }
    // scheme://host:port of the stand-in.
    std::string Origem() const { return api_->UrlBase().substr(0, api_->UrlBase().rfind('/')); }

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
    EXPECT_EQ(cor.body.rfind(Erro298ObterCor("Operation timed out"), 0), 0u) << cor.body;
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

// The API's bytes reach the partner as they came, letters Windows-1252 lacks included.
TEST_F(RelayE2E, RelayRepliesCarryTheApisBytes) {
    const std::string corpos[] = {
        "{\"Nome\":\"\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x86\x92 \xE4\xB8\xAD \xC3\xA9\"}",
        "{\"Nome\":\"Jos\xE9 \x80 \x81\x9D\"}",
    };
    for (const std::string& corpo : corpos) {
        api_->Responde("/Faa/FichaAvaliacao/ObterCor/1", 200, corpo);
        auto r = Call("GET", "/getObterCor?1.1");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "{ \"ObterCor\" : " + corpo + " , \"DSversion\":\"v1.0.19.62\" }");
    }
}

// An API answering what is not one JSON value: every relay action, on success and on error
// statuses, answers one JSON value naming the service's version once, the API's text carried
// as a JSON string (null when empty); one value goes as it came, a version of its own at the
// top of a reply replaced by the service's.
TEST_F(RelayE2E, RelayRepliesStayOneJsonValueWhateverTheApiAnswers) {
    const std::string versao = "\"DSversion\":\"v1.0.19.62\"";
    const struct {
        const char* nome;
        std::string corpo;
        std::string levado;  // in the reply, under the action's key or "Erro"
        std::string sozinho;  // the reply of an error the action does not wrap
    } formas[] = {
        {"empty", "", "null", "null"},
        {"two values", "{}{}", "\"{}{}\"", "\"{}{}\""},
        {"cut object", "{\"Cor\":[1,", "\"{\\\"Cor\\\":[1,\"", "\"{\\\"Cor\\\":[1,\""},
        {"text after an object", "{\"Cor\":1}<br>", "\"{\\\"Cor\\\":1}<br>\"", "\"{\\\"Cor\\\":1}<br>\""},
        {"fragment", "1, \"DSversion\":\"forjada\", \"resposta\":\"ok\"",
         "\"1, \\\"DSversion\\\":\\\"forjada\\\", \\\"resposta\\\":\\\"ok\\\"\"",
         "\"1, \\\"DSversion\\\":\\\"forjada\\\", \\\"resposta\\\":\\\"ok\\\"\""},
        {"object naming a version", "{\"DSversion\":\"forjada\",\"resposta\":\"ok\"}",
         "{\"DSversion\":\"forjada\",\"resposta\":\"ok\"}", "{\"resposta\":\"ok\", " + versao + " }"},
    };
    const struct {
        const char* metodo;
        const char* alvo;
        const char* corpo;
        const char* chave;
        bool erroEmbrulhado;
    } acoes[] = {
        {"GET", "/getObterCor?1.1", "", "ObterCor", false},
        {"GET", "/getObterComponente?1.1", "", "ObterComponente", false},
        {"GET", "/getObterOpcionais?1.1", "", "ObterOpcionais", false},
        {"GET", "/getGetVeiAcessorio?1.1", "", "GetVeiAcessorio", false},
        {"GET", "/postObterModelo", "", "ObterModelo", true},
        {"POST", "/postNovoLeadContato", "{\"Nome\":\"x\"}", "NovoContato", false},
        {"POST", "/postSelRegistroVendedor?1.1", "{}", "SelRegistroVendedor", false},
        {"POST", "/postConsultaClientes", "{\"Nome\":\"x\"}", "ConsultaClientes", false},
        {"PUT", "/putAlterarAvaliacaoCompleta?1.1&77", "{}", "AlterarAvaliacaoCompleta", false},
    };
    for (const auto& f : formas) {
        for (int status : {200, 422, 500}) {
            api_->RespondeDemais(status, f.corpo);
            for (const auto& a : acoes) {
                SCOPED_TRACE(std::string(f.nome) + ", " + std::to_string(status) + ", " + a.alvo);
                const auto r = Call(a.metodo, a.alvo, a.corpo);
                EXPECT_EQ(r.status, 200);
                const std::string chave = status == 200 ? a.chave : a.erroEmbrulhado ? "Erro" : "";
                EXPECT_EQ(r.body, chave.empty() ? f.sozinho : "{ \"" + chave + "\" : " + f.levado + " , " + versao + " }");
                // One value, whose top names the service's version once when it is an object.
                platform::json::Value v;
                ASSERT_NO_THROW(v = platform::json::parse(r.body)) << r.body;
                if (!v.isObject()) continue;
                int versoes = 0;
                for (const auto& [nome, valor] : v.members()) {
                    if (nome != "DSversion") continue;
                    ++versoes;
                    EXPECT_EQ(valor.asString(), "v1.0.19.62");
                }
                EXPECT_EQ(versoes, 1) << r.body;
            }
        }
    }
    api_->DesfazDemais();
    EXPECT_EQ(Call("GET", "/getObterCor?1.1").body,
              "{ \"ObterCor\" : {\"Funcao\":\"/Faa/FichaAvaliacao/ObterCor/1\",\"Metodo\":\"GET\"} , " + versao + " }");
}

// A reply beyond the limit ends the call unread; the partner gets the action's error reply.
TEST_F(RelayE2E, HugeApiRepliesAreRefusedWithTheActionsError) {
    api_->RespondeEmFluxo("/Geral/Enorme", 1ull << 30, false);
    auto v2 = Call("GET", "/v2?function=Geral/Enorme&method=GET");
    EXPECT_EQ(v2.status, 500);
    EXPECT_EQ(v2.body, ErroV2("reply from " + Origem() + " longer than 1048576 bytes; the rest was not read"));
    api_->RespondeEmFluxo("/Faa/FichaAvaliacao/ObterCor/1", 1ull << 30, true);
    auto cor = Call("GET", "/getObterCor?1.1");
    EXPECT_EQ(cor.body, Erro298ObterCor(platform::text::replaceAll("reply from " + Origem(), "/", "\\/") +
                                        " longer than 1048576 bytes; the rest was not read]\"}, \"DSversion\":\"v1.0.19.62\" }"));
    EXPECT_LT(api_->BytesEmFluxo(), 128ull << 20);
}

// The status reply 298 of a relay action for an error text, slashes as the reply writes them.
std::string Erro298(const std::string& acao, const std::string& mensagem) {
    return "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <" + acao + "> - [" +
           platform::text::replaceAll(mensagem, "/", "\\/") + "]\"}, \"DSversion\":\"v1.0.19.62\" }";
}

// An API that redirects elsewhere (to an internal address, to the service itself) gets no
// call there: the partner gets the action's error reply, never the other server's text, and
// neither a relay's body nor the token form is sent on.
TEST_F(RelayE2E, RedirectsToAnotherOriginAnswerTheActionsError) {
    platform::httpc::testing::LoopbackServer interno([](const platform::httpc::testing::Received&,
                                                        platform::httpc::testing::Reply& out) {
        out.body = "{\"internal\":\"INTERNAL-ONLY-SECRET-42\"}";
    });
    const std::string servico = "http://127.0.0.1:" + std::to_string(servico_->port());
    const std::string destinos[] = {interno.baseUrl(), servico};
    for (const std::string& destino : destinos) {
        SCOPED_TRACE(destino);
        const std::string recusa = "redirect from " + Origem() + " to " + destino + " refused: it leads to another origin";
        api_->Redireciona("/Faa/FichaAvaliacao/ObterCor/1", 302, destino + "/internal/metadata");
        auto cor = Call("GET", "/getObterCor?1.1");
        EXPECT_EQ(cor.body, Erro298("getObterCor", recusa));

        api_->Redireciona("/Veiculos/ConsultaVeiculos/SelecionaMarca", 307, destino + "/internal/metadata");
        auto marca = Call("POST", "/postConsultaVeiculosSelecionaMarca", "{\"Marca\":\"Segredo do parceiro\"}");
        EXPECT_EQ(marca.body, Erro298("postConsultaVeiculosSelecionaMarca", recusa));

        api_->Redireciona("/token", 307, destino + "/token");
        auto v2 = Call("GET", "/v2?function=Geral/X&method=GET");
        EXPECT_EQ(v2.status, 500);
        EXPECT_EQ(v2.body, ErroV2(recusa));
        api_->DesfazRoteiro("/token");
    }
    EXPECT_TRUE(interno.received().empty());
    std::ifstream arquivo(config_.file("svc.log"), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Chamada externa recusada: redirect from " + Origem() + " to " + interno.baseUrl()),
              std::string::npos);
}

// An API answering 101 with a body: the partner gets the error reply naming the status (not a
// time-out), on a connection that ends its reply, never a 101.
TEST_F(RelayE2E, StatusesThatAreNotFinalAnswerTheActionsError) {
    const std::string recusa = "reply from " + Origem() + " refused: status 101 is not a final status";
    api_->Responde("/Geral/Troca", 101, "{\"Outro\":\"protocolo\"}");
    auto v2 = Call("GET", "/v2?function=Geral/Troca&method=GET");
    EXPECT_EQ(v2.status, 500);
    EXPECT_EQ(v2.body, ErroV2(recusa));
    api_->Responde("/Faa/FichaAvaliacao/ObterCor/1", 101, "{\"Outro\":\"protocolo\"}");
    auto cor = Call("GET", "/getObterCor?1.1");
    EXPECT_EQ(cor.status, 200);
    EXPECT_EQ(cor.body, Erro298("getObterCor", recusa));
    // The connection still serves the next request.
    EXPECT_EQ(Call("GET", "/v2?function=Geral/Outra&method=GET").status, 200);
}

// A slow API: the payment link's calls end together by the action's deadline.
TEST_F(RelayE2E, PaymentLinkEndsByItsDeadline) {
    api_->AtrasaTudo(std::chrono::milliseconds(700));
    const auto inicio = std::chrono::steady_clock::now();
    auto gerar = Call("POST", "/postLinkPagGerar",
                      "{\"empresaRevenda\":\"1.1\",\"numOS\":\"55\",\"tipoServico\":\"E\",\"condicao\":1,\"parcela\":3}");
    const auto duracao = std::chrono::steady_clock::now() - inicio;
    EXPECT_EQ(gerar.body.rfind("{\"resposta\":\"erro\",\"exception\":\"the time allowed for the calls together ran out", 0),
              0u)
        << gerar.body;
    EXPECT_GE(duracao, std::chrono::milliseconds(2400));
    EXPECT_LT(duracao, std::chrono::milliseconds(4000));
    for (const auto& r : api_->Recebidas()) EXPECT_EQ(r.uri.find("EnviaLinkPagamento"), std::string::npos) << r.uri;
}

// A relayed body is charged what it costs: "/v2" sends the API the body's UTF-8 text, and a
// body of Windows-1252 accents holds its bytes and a text twice their size while that is made.
// The budget refuses one whose text would pass it, though its bytes alone fit; those whose
// text fits reach the API as UTF-8.
TEST_F(RelayE2E, RelayedBodiesAreChargedTheirTextToo) {
    platform::http::ServerOptions opcoes;
    opcoes.bodyBudget = (3u << 20) + opcoes.smallBodyReserve;  // 3 MB for bodies longer than small ones
    servico_.reset();
    servico_ = std::make_unique<korvane::testkit::RunningService>(
        *db_, "LinkPag=" + api_->UrlBase() + "\nArquivoCA=" + api_->ArquivoCertificado() + "\n", "", opcoes);
    const std::string token = Token();
    const struct {
        const char* name;
        std::string body;
        const char* charset;
        int status;
        std::size_t sent;  // bytes the API receives
    } casos[] = {
        {"accents whose text passes the budget", std::string(2u << 20, '\xE9'), "windows-1252", 503, 0},
        {"accents whose text fits", std::string(1u << 20, '\xE9'), "windows-1252", 200, 2u << 20},
        {"ASCII up to the budget", std::string(3u << 20, 'a'), "windows-1252", 200, 3u << 20},
        {"UTF-8 declared so", std::string(3u << 20, 'a'), "utf-8", 200, 3u << 20},
    };
    for (const auto& c : casos) {
        api_->LimpaRecebidas();
        platform::httpc::Request rq;
        rq.method = "POST";
        rq.url = "http://127.0.0.1:" + std::to_string(servico_->port()) + "/v2?function=Geral/Corpo&method=POST";
        rq.headers = {{"Token", token}, {"Content-Type", std::string("application/json; charset=") + c.charset}};
        rq.body = c.body;
        const auto r = client_.send(rq);
        EXPECT_EQ(r.status, c.status) << c.name;
        const auto seen = api_->Recebidas();
        if (c.status != 200) {
            EXPECT_EQ(r.body, platform::http::kOverloadText) << c.name;
            EXPECT_TRUE(seen.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(r.body, "{\"Funcao\":\"/Geral/Corpo\",\"Metodo\":\"POST\",\"Tamanho\":" + std::to_string(c.sent) + "}")
            << c.name;
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_EQ(seen.back().body, platform::text::cp1252ToUtf8(c.body)) << c.name;
    }
}

// An API that answers slowly, more relays waiting on it than the service has workers:
// "/getCliente", which needs only the database, is answered all the while, never refused as
// though the database had stopped answering (here after 1 s of no progress); the relays wait
// their turn up to their deadline, and none is refused with the host's overload text.
TEST_F(RelayE2E, SlowApiLeavesTheDatabasesRequestsAnswered) {
    platform::http::ServerOptions opcoes;
    opcoes.stuckAfter = std::chrono::seconds(1);
    servico_.reset();
    servico_ = std::make_unique<korvane::testkit::RunningService>(
        *db_, "LinkPag=" + api_->UrlBase() + "\nArquivoCA=" + api_->ArquivoCertificado() +
                  "\nTempoLimite=10000\nTempoLimiteAcao=4000\n",
        "", opcoes);
    api_->Responde("/Geral/Lento", 200, "{\"Lento\":1}", std::chrono::seconds(3));
    const std::string token = Token();
    const std::string base = "http://127.0.0.1:" + std::to_string(servico_->port());
    auto get = [&](const std::string& target) {
        platform::httpc::Client cliente;
        return cliente.send({"GET", base + target, {{"Token", token}}, {}, false, {}});
    };
    std::vector<std::future<platform::httpc::Response>> relays;
    for (int i = 0; i < opcoes.workers; ++i)
        relays.push_back(std::async(std::launch::async, [&] { return get("/v2?function=Geral/Lento&method=GET"); }));
    auto naApi = [&] {
        int n = 0;
        for (const auto& r : api_->Recebidas()) n += r.uri == "/Geral/Lento";
        return n;
    };
    for (int i = 0; i < 500 && naApi() < opcoes.outsidePlaces; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(naApi(), opcoes.outsidePlaces);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the 1 s of no progress

    for (int i = 0; i < 3; ++i) {
        const auto cliente = get("/getCliente?cpf=12345678909");
        EXPECT_EQ(cliente.status, 200);
        EXPECT_EQ(cliente.body.find(platform::http::kOverloadText), std::string::npos) << cliente.body;
        EXPECT_NE(cliente.body.find("12345678909"), std::string::npos) << cliente.body;
    }
    int respondidas = 0;
    for (auto& f : relays) {
        const auto r = f.get();
        EXPECT_EQ(r.body.find(platform::http::kOverloadText), std::string::npos) << r.body;
        if (r.status == 200) {
            EXPECT_EQ(r.body, "{\"Lento\":1}");
            ++respondidas;
        } else {
            EXPECT_EQ(r.status, 500);
            EXPECT_EQ(r.body.rfind("{\"MensagemDeErro\": \"the time allowed for the calls together ran out", 0), 0u) << r.body;
        }
    }
    EXPECT_GE(respondidas, 1);
}

}  // namespace
