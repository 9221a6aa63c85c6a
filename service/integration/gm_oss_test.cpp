// The SOAP client and the GM OSS interface against SOAP servers started on loopback: the
// GM OSS stand-in and small servers of the test's own for faults, odd replies and delays.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "gm_oss_standin.h"
#include "httpc/testing/loopback_server.h"
#include "integration/gm_oss_notice.h"
#include "integration/gm_oss_service.h"

namespace korvane {
namespace {

using platform::httpc::testing::LoopbackServer;
using platform::httpc::testing::Received;
using platform::httpc::testing::Reply;

// The endpoint path the Atende handler serves; the WSDL test also expects the WSDL to lead the
// second request here.
constexpr const char* kCaminho = "/soap/IVeltraOssGM";

// The connect limit stays at 2 s, while pTotalMs bounds the whole exchange; the slow-service test
// lowers it to 300 ms.
platform::httpc::Options Opcoes(int pTotalMs = 5000) {
    platform::httpc::Options o;
    o.connectTimeout = std::chrono::milliseconds(2000);
    o.totalTimeout = std::chrono::milliseconds(pTotalMs);
    return o;
}

TEST(GmOssNoticeTest, JsonMembersInFieldOrderAndBack) {
    TDadosAgendamentoClass aviso;
    aviso.Empresa = 1;
    aviso.Revenda = 2;
    aviso.Contato = 345;
    aviso.Acao = "I";
    // The expected text fixes the member order as well as the number format: 345 is written
    // without a decimal part.
    EXPECT_EQ(aviso.ToJsonString(), R"({"contato":345,"empresa":1,"revenda":2,"acao":"I"})");
    const TDadosAgendamentoClass lido = TDadosAgendamentoClass::FromJsonString(aviso.ToJsonString());
    EXPECT_EQ(lido.Contato, 345);
    EXPECT_EQ(lido.Empresa, 1);
    EXPECT_EQ(lido.Revenda, 2);
    EXPECT_EQ(lido.Acao, "I");
    // A quote and a slash must come back unchanged after writing and parsing.
    aviso.Acao = "\"/";
    EXPECT_EQ(TDadosAgendamentoClass::FromJsonString(aviso.ToJsonString()).Acao, "\"/");
    // Each input throws: an array is no object, "345" is a string where a number is needed, 1 is a
    // number where a text is needed, and "nada" is not JSON.
    for (const char* ruim : {"[]", "{\"contato\":\"345\"}", "{\"acao\":1}", "nada"}) {
        EXPECT_THROW(TDadosAgendamentoClass::FromJsonString(ruim), std::runtime_error) << ruim;
    }
}

TEST(GmOssSoapTest, RequestBytesAndEndpointExactlyAsGiven) {
    LoopbackServer servidor(standin::gm::Atende);
    TSoapCliente cliente(Opcoes());
    // Given without WSDL, the address is the endpoint: nothing is appended, the query stays.
    const std::string endereco = servidor.baseUrl() + kCaminho + "?x=1";
    // The client is lent, so the test can read the URL that GetIVeltraOssGM set on it.
    auto oss = GetIVeltraOssGM(false, endereco, &cliente);
    EXPECT_EQ(cliente.URL, endereco);
    oss->EnviaAgendamento(R"({"contato":345,"empresa":1,"revenda":2,"acao":"I"})");
    const std::vector<Received> recebidos = servidor.received();
    // A direct endpoint means exactly one request; a WSDL lookup would add a GET before it.
    ASSERT_EQ(recebidos.size(), 1u);
    const Received& r = recebidos[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.uri, std::string(kCaminho) + "?x=1");
    // The header is the AcaoSoapOssGM text of the operation, wrapped in double quotes.
    EXPECT_EQ(r.header("SOAPAction"), "\"urn:VeltraOssGMIntf-IVeltraOssGM#EnviaAgendamento\"");
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
    // The envelope is compared byte for byte, and the JSON appears as the text of Parametros with
    // its quotes left as they are.
    EXPECT_EQ(r.body,
              "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
              "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:EnviaAgendamento "
              "xmlns:NS1=\"urn:VeltraOssGMIntf-IVeltraOssGM\"><Parametros xsi:type=\"xsd:string\">"
              "{\"contato\":345,\"empresa\":1,\"revenda\":2,\"acao\":\"I\"}</Parametros></NS1:EnviaAgendamento>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    // Content-Length must equal the size of the body that actually arrived.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
}

TEST(GmOssSoapTest, AnswersOfTheStandInAndTheFailureMarker) {
    LoopbackServer servidor(standin::gm::Atende);
    const std::string endereco = servidor.baseUrl() + kCaminho;
    struct Caso {
        long long contato;
        const char* acao;
        bool aceito;
    };
    // Contact 0 and action "X" each get a reply holding kFalhaOssGM, so EnviaNotificacaoOssGM
    // returns false; only contact 345 with action "I" is accepted.
    const Caso casos[] = {{345, "I", true}, {0, "I", false}, {345, "X", false}};
    for (const Caso& c : casos) {
        EXPECT_EQ(EnviaNotificacaoOssGM(Opcoes(), endereco, 1, 2, c.contato, c.acao), c.aceito)
            << c.contato << c.acao;
    }
    TSoapCliente cliente(Opcoes());
    auto oss = GetIVeltraOssGM(false, endereco, &cliente);
    // The reply text is returned exactly as the server sent it, including its non-ASCII UTF-8
    // bytes.
    EXPECT_EQ(oss->EnviaAgendamento(R"({"contato":919191,"empresa":1,"revenda":1,"acao":"I"})"),
              "Agendamento 919191 recebido (empresa 1, revenda 1, a\xC3\xA7\xC3\xA3o I)");
    EXPECT_EQ(oss->EnviaConversaoOS("{}"), "Convers\xC3\xA3o recebida");
    // back() is the latest request, so this checks the header of the EnviaConversaoOS call.
    EXPECT_EQ(servidor.received().back().header("SOAPAction"),
              "\"urn:VeltraOssGMIntf-IVeltraOssGM#EnviaConversaoOS\"");
}

TEST(GmOssSoapTest, EmptyAddressSendsNothing) {
    LoopbackServer servidor(standin::gm::Atende);
    // An empty address returns false before any client is made, so the server records nothing.
    EXPECT_FALSE(EnviaNotificacaoOssGM(Opcoes(), "", 1, 2, 345, "I"));
    EXPECT_TRUE(servidor.received().empty());
    TSoapCliente soap, wsdl;
    // The returned proxies are dropped at once; only the defaults that GetIVeltraOssGM wrote into
    // each lent client are checked.
    GetIVeltraOssGM(false, "", &soap);
    GetIVeltraOssGM(true, "", &wsdl);
    EXPECT_EQ(soap.URL, "http://localhost:8080/soap/IVeltraOssGM");
    EXPECT_EQ(wsdl.WSDLLocation, "http://localhost:8080/wsdl/IVeltraOssGM");
}

TEST(GmOssSoapTest, WsdlGivesTheEndpoint) {
    LoopbackServer servidor(standin::gm::Atende);
    // No client is passed, so the proxy owns one with default options.
    auto oss = GetIVeltraOssGM(true, servidor.baseUrl() + "/wsdl/IVeltraOssGM");
    EXPECT_TRUE(NotificacaoAceita(oss->EnviaAgendamento(R"({"contato":7,"empresa":1,"revenda":1,"acao":"I"})")));
    const std::vector<Received> recebidos = servidor.received();
    // The first request is the GET for the WSDL, and the second is the POST to the endpoint that
    // WSDL named.
    ASSERT_EQ(recebidos.size(), 2u);
    EXPECT_EQ(recebidos[0].method, "GET");
    EXPECT_EQ(recebidos[1].uri, kCaminho);
}

// Returns pNiveis nested empty elements; for example, 2 gives <r><r></r></r>.
std::string Aninhado(std::size_t pNiveis) {
    std::string xml;
    for (std::size_t i = 0; i < pNiveis; ++i) xml += "<r>";
    for (std::size_t i = 0; i < pNiveis; ++i) xml += "</r>";
    return xml;
}

std::string Repetido(const std::string& pTrecho, std::size_t pVezes) {
    std::string texto;
    // Reserves the final size at once; 1390000 copies of the 3-byte "&e;" make 4,170,000 bytes.
    texto.reserve(pTrecho.size() * pVezes);
    for (std::size_t i = 0; i < pVezes; ++i) texto += pTrecho;
    return texto;
}

TEST(GmOssSoapTest, FaultsAndUnusableRepliesAreThrown) {
    struct Caso {
        const char* nome;
        int status;
        std::string corpo;
        std::string erro;      // what() of the error
        bool fault;
    };
    // abertura opens an envelope and body without closing them, so each case can put its own
    // content between it and fecho.
    const std::string abertura =
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body>";
    const std::string fecho = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // A case with fault true must raise SoapFault with the exact faultstring; every other case
    // must raise std::runtime_error whose what() starts with erro, even on status 200.
    const Caso casos[] = {
        {"fault", 500,
         abertura + "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>Banco OSS fora do ar"
                    "</faultstring></SOAP-ENV:Fault>" + fecho,
         "Banco OSS fora do ar", true},
        {"fault with 200", 200,
         abertura + "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>recusado</faultstring>"
                    "</SOAP-ENV:Fault>" + fecho,
         "recusado", true},
        {"not found", 404, "Not found", "HTTP 404 Not Found de ", false},
        {"server error without fault", 500, abertura + "<x/>" + fecho, "HTTP 500 Internal Server Error de ", false},
        {"not xml", 200, "OK", "Resposta SOAP inv\xC3\xA1lida: ", false},
        {"no envelope", 200, "<resposta>ok</resposta>", "Resposta SOAP sem corpo", false},
        // Half a million levels once overflowed the stack and ended the whole service.
        {"nested too deep", 200, abertura + Aninhado(500000) + fecho,
         "Resposta SOAP inv\xC3\xA1lida: elementos aninhados em mais de 256 n\xC3\xADveis", false},
        // A reply of 4,170,581 bytes whose entity grew it past 400 MB in memory.
        {"entity amplification", 200,
         "<?xml version=\"1.0\"?><!DOCTYPE SOAP-ENV:Envelope [<!ENTITY e \"" + std::string(290, 'X') + "\">]>" +
             abertura.substr(21) + "<NS1:EnviaAgendamentoResponse xmlns:NS1=\"urn:VeltraOssGMIntf-IVeltraOssGM\"><return>" +
             Repetido("&e;", 1390000) + "</return></NS1:EnviaAgendamentoResponse>" + fecho,
         "Resposta SOAP inv\xC3\xA1lida: declara\xC3\xA7\xC3\xA3o de tipo de documento (DOCTYPE) n\xC3\xA3o aceita", false},
        {"tags never closed", 200, abertura + Repetido("<a>", 1390000),
         "Resposta SOAP inv\xC3\xA1lida: elementos aninhados em mais de 256 n\xC3\xADveis in line 1 column ", false},
        {"tree past its bound", 200, abertura + "<r>" + Repetido("<a/>", 1000000) + "</r>" + fecho,
         "Resposta SOAP inv\xC3\xA1lida: \xC3\xA1rvore do documento al\xC3\xA9m de 8388608 bytes in line 1 column ", false},
    };
    for (const Caso& c : casos) {
        // A fresh server for each case answers every request with that case's status and body.
        LoopbackServer servidor([&](const Received&, Reply& r) {
            r.status = c.status;
            r.body = c.corpo;
        });
        auto oss = GetIVeltraOssGM(false, servidor.baseUrl() + kCaminho);
        try {
            oss->EnviaAgendamento("{}");
            ADD_FAILURE() << c.nome << ": no error";
        } catch (const SoapFault& e) {
            EXPECT_TRUE(c.fault) << c.nome << ": " << e.what();
            EXPECT_EQ(std::string(e.what()), c.erro) << c.nome;
            EXPECT_FALSE(e.Codigo().empty()) << c.nome;
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.fault) << c.nome << ": " << e.what();
            // rfind(c.erro, 0) == 0 means what() starts with erro; the rest, such as the address
            // or a line and column, is not compared.
            EXPECT_EQ(std::string(e.what()).rfind(c.erro, 0), 0u) << c.nome << ": " << e.what();
        }
    }
}

// The address of the GM service may carry its login and key: an error that names the address
// (and so the booking's reply that carries the error) shows neither.
TEST(GmOssSoapTest, ErrorsNameTheAddressWithoutCredentialsNorQuery) {
    // Requests under /wsdl/vazio get a WSDL definitions element with nothing in it; every other
    // request gets 503.
    LoopbackServer servidor([](const Received& in, Reply& r) {
        if (in.uri.rfind("/wsdl/vazio", 0) == 0) {
            r.body = "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\"/>";
            return;
        }
        r.status = 503;
        r.body = "fora do ar";
    });
    // Only host and port appear in the expected messages: the login and key of the address become
    // *** before the '@', and the query becomes *** after the '?'.
    const std::string hospedeiro = "127.0.0.1:" + std::to_string(servidor.port());
    const std::string secreto = "http://gmuser:Gm-Pa55word@" + hospedeiro;
    const std::string visto = "http://***@" + hospedeiro;
    struct Caso {
        bool wsdl;
        std::string endereco;
        std::string erro;
    };
    // The three paths that name the address are a direct SOAP call, a failed WSDL fetch, and a
    // WSDL that has no address for the service and port.
    const Caso casos[] = {
        {false, secreto + "/soap/IVeltraOssGM?apikey=K3Y",
         "HTTP 503 Service Unavailable de " + visto + "/soap/IVeltraOssGM?***"},
        {true, secreto + "/wsdl/IVeltraOssGM?apikey=K3Y",
         "WSDL " + visto + "/wsdl/IVeltraOssGM?***: HTTP 503 Service Unavailable"},
        {true, secreto + "/wsdl/vazio?apikey=K3Y",
         "WSDL " + visto + "/wsdl/vazio?***" + " sem endere\xC3\xA7o para IVeltraOssGMservice/IVeltraOssGMPort"},
    };
    for (const Caso& c : casos) {
        // A new client per case, since the SOAP branch of GetIVeltraOssGM sets only URL and would
        // leave an earlier case's WSDL settings in place.
        TSoapCliente cliente(Opcoes());
        try {
            GetIVeltraOssGM(c.wsdl, c.endereco, &cliente)->EnviaAgendamento("{}");
            ADD_FAILURE() << c.endereco << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.erro);
        }
    }
    // The service itself was asked with the credentials.
    ASSERT_FALSE(servidor.received().empty());
    // The first request is the first case's POST, and its Basic authorization shows the
    // credentials in the address were used even though the messages hide them.
    EXPECT_EQ(servidor.received()[0].header("Authorization").rfind("Basic ", 0), 0u);
}

TEST(GmOssSoapTest, SlowOrAbsentServiceFailsWithinTheTimeOuts) {
    std::mutex m;
    std::condition_variable cv;
    bool solta = false;
    // The handler blocks until solta is set or 30 s pass, so the 300 ms total time-out must end
    // the call long before any reply.
    LoopbackServer lento([&](const Received&, Reply& r) {
        std::unique_lock trava(m);
        cv.wait_for(trava, std::chrono::seconds(30), [&] { return solta; });
        r.body = "tarde";
    });
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_THROW(EnviaNotificacaoOssGM(Opcoes(300), lento.baseUrl() + kCaminho, 1, 2, 345, "I"),
                 platform::httpc::Error);
    // 10 s is a loose bound that still lies far below the handler's 30 s wait.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
    {
        // Setting solta under the lock and then notifying releases the waiting handler instead of
        // leaving it to its 30 s limit.
        std::lock_guard trava(m);
        solta = true;
    }
    cv.notify_all();

    // A port nobody listens on any more.
    std::string fechado;
    {
        // The server lives only in this block, so afterwards no one listens on the port in
        // fechado.
        LoopbackServer breve(standin::gm::Atende);
        fechado = breve.baseUrl() + kCaminho;
    }
    // A refused connection surfaces as the same platform::httpc::Error as a time-out.
    EXPECT_THROW(EnviaNotificacaoOssGM(Opcoes(), fechado, 1, 2, 345, "I"), platform::httpc::Error);
}

}  // namespace
}  // namespace korvane
