#include "web/web_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include <filesystem>

#include "access/auth_attempts.h"
#include "web/brief_log.h"
#include "access/base64.h"
#include "build_secrets.h"
#include "json/parser.h"
#include "test_support.h"
#include "text/encoding.h"
#include "time/clock.h"

using namespace korvane;
using korvane::testkit::ConfigFolder;
using korvane::testkit::FactoryScope;
using korvane::testkit::RecordingFactory;

namespace {

const std::string k203 =
    "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":203,\"Descricao\":\"Erro ao autenticar credenciais!\"}}";
const std::string k203v =
    "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":203,\"Descricao\":\"Erro ao autenticar credenciais!\"}, "
    "\"DSversion\":\"v1.0.19.62\" }";

// The log is written in Windows-1252; read it back as UTF-8.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return platform::text::cp1252ToUtf8(s.str());
}

}  // namespace

TEST(ActionTable, HoldsTheItemsInDispatchOrder) {
    const auto& table = TabelaDeAcoes();
    ASSERT_EQ(table.size(), 83u);
    int post = 0, get = 0, put = 0, any = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].numero, static_cast<int>(i) + 1);
        EXPECT_EQ(table[i].operacao == nullptr,
                  table[i].variante == Variante::F || table[i].variante == Variante::Informacao ||
                      table[i].variante == Variante::Versao || table[i].variante == Variante::Admin ||
                      table[i].variante == Variante::Auth || table[i].variante == Variante::Relay)
            << table[i].nome;
        switch (table[i].metodo) {
            case Metodo::Post: ++post; break;
            case Metodo::Get: ++get; break;
            case Metodo::Put: ++put; break;
            case Metodo::Qualquer: ++any; break;
        }
    }
    EXPECT_EQ(post, 49);
    EXPECT_EQ(get, 12);
    EXPECT_EQ(put, 1);
    EXPECT_EQ(any, 21);
}

TEST(ActionTable, DispatchRule) {
    struct Case { const char* method; const char* path; const char* action; };
    const Case cases[] = {
        {"GET", "/auth", "Padrao"},
        {"POST", "/auth", "auth"},
        {"GET", "/GETCLIENTE", "getCliente"},
        {"GET", "/getCliente/", "Padrao"},
        {"POST", "/getCliente", "Padrao"},
        {"GET", "", "Padrao"},
        {"GET", "/", "Padrao"},
        {"DELETE", "/getHorariosLivresOficina", "postHorariosLivresOficina"},
        {"POST", "/postHorariosLivresOficina", "Padrao"},
        {"POST", "/putConcluirAvaliacao", "Padrao"},
        {"PUT", "/putConcluirAvaliacao", "putConcluirAvaliacao"},
        {"DELETE", "/putAprovarAvaliacao", "putAprovarAvaliacao"},
        {"GET", "/postObterModelo", "postObterModelo"},
        {"POST", "/postObterModelo", "Padrao"},
        {"PATCH", "/V2", "VeltraDMSV2"},
        {"GET", "/v2/abc", "Padrao"},
        {"GET", "/getversao", "getversao"},
        {"POST", "/postAberturaPreOS", "PostAberturaPreOs"},
    };
    for (const auto& c : cases) EXPECT_STREQ(EscolheAcao(c.method, c.path).nome, c.action) << c.method << " " << c.path;
}

// The version member goes into the reply's object and the reply stays JSON, whatever its shape.
TEST(Envelopes, VersionMemberKeepsTheReplyJson) {
    const std::string v = "\"DSversion\":\"v1.0.19.62\"";
    const struct {
        std::string reply;
        std::string versioned;
    } cases[] = {
        {"{\"a\":1}", "{\"a\":1, " + v + " }"},
        {"{\"a\":\"\\u00E9\"}", "{\"a\":\"\\u00E9\", " + v + " }"},
        {"{}", "{" + v + "}"},
        {"{ \r\n }", "{" + v + "}"},
        {"{\"a\":{}}\r\n", "{\"a\":{}, " + v + " }"},
        {"", ""},
        {"  ", "  "},
        // No object: no place for the member.
        {"[{\"resposta\":\"x\"}]", "[{\"resposta\":\"x\"}]"},
        {"[]", "[]"},
        {"abc", "abc"},
        {"\"texto}\"", "\"texto}\""},
        {"{\"a\":\"\u00e9", "{\"a\":\"\u00e9"},
        {"}", "}"},
        // Starting with { and ending with } is not being one object.
        {"{}{}", "{}{}"},
        {"{\"a\":1} {\"b\":2}", "{\"a\":1} {\"b\":2}"},
        {"{\"a\":\"}", "{\"a\":\"}"},
        {"{\"a\":1,}", "{\"a\":1,}"},
        {std::string("{\"a\":1}\0}", 9), std::string("{\"a\":1}\0}", 9)},
        // A version the text held already goes: the reply names the service's, once.
        {"{\"DSversion\":\"forjada\",\"resposta\":\"ok\"}", "{\"resposta\":\"ok\", " + v + " }"},
        {"{\"a\":1,\"DSversion\":\"forjada\"}", "{\"a\":1, " + v + " }"},
        {"{ \"DSversion\" : null , \"a\" : [1, \"}\"] }", "{ \"a\" : [1, \"}\"] , " + v + " }"},
        {"{\"a\":1,\"DSversion\":{\"x\":[\"]\"]},\"DSversion\":2,\"b\":{\"DSversion\":3}}",
         "{\"a\":1,\"b\":{\"DSversion\":3}, " + v + " }"},
        {"{\"a\":1,\"DSversion\":true,\"DSversion\":\"x\\\"\"}", "{\"a\":1, " + v + " }"},
        {"{\"DSvers\\u0069on\":1}", "{" + v + "}"},
        {"{\"DSversion\":1,\"DSversion\":2}", "{" + v + "}"},
        {"{\"dsversion\":1,\"x\":\"DSversion\"}", "{\"dsversion\":1,\"x\":\"DSversion\", " + v + " }"},
    };
    for (const auto& c : cases) EXPECT_EQ(TWM::AdicionaVersao(c.reply), c.versioned) << c.reply;
}

TEST(Envelopes, StatusAndRelayError) {
    EXPECT_EQ(TWM::MontaStatus(203, "Erro ao autenticar credenciais!"), k203);
    EXPECT_EQ(TWM::MontaStatus(298, "a/b ç"),
              "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"a\\/b \\u00E7\"}}");
    EXPECT_EQ(TWM::MontaErroV2("Erro ao autenticar credenciais!"),
              "{\"MensagemDeErro\": \"Erro ao autenticar credenciais!\",\"DetalhesDoErro\": \"VeltraKorvane\","
              "\"SqlOrigemErro\": null,\"ParametrosSql\": null,\"TraceList\": null}");
    // A message with quotes or a backslash stays valid JSON.
    EXPECT_EQ(TWM::MontaErroV2("falha \"x\" em C:\\dms"),
              "{\"MensagemDeErro\": \"falha \\\"x\\\" em C:\\\\dms\",\"DetalhesDoErro\": \"VeltraKorvane\","
              "\"SqlOrigemErro\": null,\"ParametrosSql\": null,\"TraceList\": null}");
    // An address in it loses its credentials and query.
    EXPECT_EQ(TWM::MontaErroV2("falha em http://api:Segredo1@dms:8443/token?chave=K3Y"),
              "{\"MensagemDeErro\": \"falha em http:\\/\\/***@dms:8443\\/token?***\",\"DetalhesDoErro\": \"VeltraKorvane\","
              "\"SqlOrigemErro\": null,\"ParametrosSql\": null,\"TraceList\": null}");
}

TEST(QueryValues, TakenByPosition) {
    Request rq;
    rq.queryFields = {"cpf=123", "123", "cpf=", "a=b=c", "x=1"};
    EXPECT_EQ(ValorDaQuery(rq, 0), "123");
    EXPECT_EQ(ValorDaQuery(rq, 1), "123");
    EXPECT_EQ(ValorDaQuery(rq, 2), "cpf");
    EXPECT_EQ(ValorDaQuery(rq, 3), "b");
    EXPECT_EQ(ValorDaQuery(rq, 4), "1");
    try {
        ValorDaQuery(rq, 5);
        FAIL() << "no error past the last field";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    }
}

class WebModuleTest : public ::testing::Test {
protected:
    WebModuleTest()
        : config_(""), scope_(factory_) {}

    void SetUp() override {
        // Point the log into the fixture's own folder.
        std::ofstream(config_.file("VeltraKorvane.ini"))
            << "[Config]\nEmpresa=1\nRevenda=2\nLogAtivo=1\nLinkPag=http://dms.local/api\nArquivoLog="
            << config_.file("svc.log") << "\n[Database]\nBanco=ORACLE\nConexao=DSN=dms\n";
        platform::time::setCurrentClock(&clock_);
        EntradasBrevesDoServico().Encerra();  // each test counts brief entries afresh
    }
    void TearDown() override { platform::time::setCurrentClock(nullptr); }

    Response Call(const std::string& method, const std::string& path, std::vector<std::string> query = {},
                  std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {},
                  std::string address = {}) {
        Request rq;
        rq.clientAddress = std::move(address);
        rq.method = method;
        rq.path = path;
        rq.queryFields = std::move(query);
        rq.headers = std::move(headers);
        rq.body = std::move(body);
        Response rs;
        TWM wm(config_.dir());
        wm.Despacha(rq, rs);
        return rs;
    }
    std::string Log() { return ReadFile(config_.file("svc.log")); }
    // "/auth" from a peer with the client secret and more header fields.
    std::string Auth(const std::string& par, const std::string& autorizacao,
                     std::vector<std::pair<std::string, std::string>> campos = {}) {
        Request rq;
        rq.method = "POST";
        rq.path = "/auth";
        rq.clientAddress = par;
        rq.headers = {{"Authorization", autorizacao}, {"Secret", secrets::kClientSecret}};
        rq.headers.insert(rq.headers.end(), campos.begin(), campos.end());
        Response rs;
        TWM(config_.dir()).Despacha(rq, rs);
        return rs.content;
    }

    ConfigFolder config_;
    RecordingFactory factory_;
    FactoryScope scope_;
    platform::time::FixedClock clock_{platform::time::DateTime::encodeDateTime(2026, 12, 10, 17, 35, 29)};
    const std::pair<std::string, std::string> master_{"Token", secrets::kMasterToken};
};

TEST_F(WebModuleTest, TemplateRepliesByVariant) {
    struct Case {
        const char* method;
        const char* path;
        std::vector<std::string> query;
        bool token;
        std::string reply;
    };
    const std::string v = ", \"DSversion\":\"v1.0.19.62\" }";
    const Case cases[] = {
        {"GET", "/getCliente", {}, false, k203v},
        {"GET", "/getCliente", {}, true,
         "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":205,\"Descricao\":\"Parametro invalido.\"}" + v},
        {"GET", "/getObterMarcas", {"1"}, true,
         "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <getObterMarcas> - [List index "
         "out of bounds (1)]\"}" + v},
        {"POST", "/postSelRegistroAvaliador", {}, true,
         "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <postSelRegistroAvaliador> - "
         "[List index out of bounds (0)]\"}" + v},
        {"GET", "/getGetVeiAcessorio", {}, true, ""},
        {"POST", "/postSARVChassi", {}, true, ""},
        {"POST", "/postSARVChassi", {}, false, k203},
        {"POST", "/getConsultores", {}, false, k203},
        // An empty body is no JSON object: the operation's parse error is the 298 reply.
        {"POST", "/postItensOS", {}, true,
         "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <postItensOs> - [parse error "
         "at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
         "literal]\"}" + v},
        {"GET", "/getFamiliasOficina", {}, true, "{\"resposta\":\"nenhuma fam\\u00EDlia cadastrada\"" + v},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.token) headers.push_back(master_);
        Response rs = Call(c.method, c.path, c.query, headers);
        EXPECT_EQ(rs.status, 200) << c.path;
        EXPECT_EQ(rs.content, c.reply) << c.path;
    }
    std::string log = Log();
    EXPECT_NE(log.find("Iniciando requisição <postItensOs>"), std::string::npos);
    EXPECT_NE(log.find("Finalizando requisição <postItensOs>"), std::string::npos);
}

// Replies whose shape once broke JSON: an empty object with the version member, and a sales
// order's status whose refused request added its failure and then a status of its own.
TEST_F(WebModuleTest, RepliesStayJsonWithOneMemberOfEachName) {
    const struct {
        const char* path;
        const char* body;
        const char* reply;
    } cases[] = {
        {"/getHorariosLivresOficina", R"({"data":"15/12/2026","dias":"2","consultorId":"10","toyota":"x"})",
         R"({"DSversion":"v1.0.19.62"})"},
        {"/getHorariosLivresOficina", R"({"data":"15/12/2026","dias":"2","porMecanicos":"outros"})",
         R"({"DSversion":"v1.0.19.62"})"},
        {"/getRevisoes", R"({"empresaRevenda":"1.1","codigoModelo":"5P48ON","tipoBusca":"x"})",
         R"({"DSversion":"v1.0.19.62"})"},
        {"/postConsultaStatusPedidoVenda", R"({"empresaRevenda":[],"IdPedidoVenda":"250"})",
         R"({"Resposta":"erro","exception":"Valor invalido na chave \"empresaRevenda\": texto ou numero esperado"})"},
    };
    for (const auto& c : cases) {
        const Response rs = Call("POST", c.path, {}, {master_}, c.body);
        EXPECT_EQ(rs.content, c.reply) << c.path << " " << c.body;
    }
}

TEST_F(WebModuleTest, InformationReplies) {
    std::string cfg = config_.dir() + "./VeltraKorvane.ini";
    std::string log = config_.file("svc.log");
    EXPECT_EQ(Call("GET", "/").content,
              "{  { \"title\" : \" Veltra DMS Database Services \" },  { \"config\" : \" " + cfg +
                  " \" },  { \"sistema\" : \" Empresa: 1 - Revenda: 2 - LogAtivo: True - ArquivoLog: " + log +
                  "\" },  { \"versaoVeltraKorvane\" : \" v1.0.19.62 \" },  { \"dataHoraAtual \" : \" 10/12/2026 "
                  "17:35:29 \" }  }");
    EXPECT_EQ(Call("POST", "/getversao").content,
              "{   \"titulo\" : \"Veltra DMS Database Services tuvi\",  \"config\" : \"" + cfg +
                  "\",  \"sistema\" : \"Empresa: 1 - Revenda: 2 - LogAtivo: True - ArquivoLog: " + log +
                  "\",  \"versaoVeltraKorvane\" : \"v1.0.19.62\",  \"dataHoraAtual \" : \"10/12/2026 17:35:29\" }");
    EXPECT_EQ(Call("GET", "/auth").content, Call("GET", "/").content);
}

// The version page stays JSON whatever the paths hold: a quote or a backslash in the log's
// path is escaped, neither cutting the text nor shown as a slash; slashes stay bare.
TEST_F(WebModuleTest, VersionPageEscapesWhatItsPathsHold) {
    const std::string log = config_.dir() + "a\"b\\c.log";
    std::ofstream(config_.file("VeltraKorvane.ini"))
        << "[Config]\nEmpresa=1\nRevenda=2\nLogAtivo=1\nArquivoLog=" << log << "\n[Database]\nBanco=ORACLE\nConexao=DSN=dms\n";
    const std::string pagina = Call("GET", "/getversao").content;
    EXPECT_EQ(pagina, "{   \"titulo\" : \"Veltra DMS Database Services tuvi\",  \"config\" : \"" + config_.dir() +
                          "./VeltraKorvane.ini\",  \"sistema\" : \"Empresa: 1 - Revenda: 2 - LogAtivo: True - ArquivoLog: " +
                          config_.dir() + "a\\\"b\\\\c.log\",  \"versaoVeltraKorvane\" : \"v1.0.19.62\",  "
                          "\"dataHoraAtual \" : \"10/12/2026 17:35:29\" }");
    const platform::json::Value v = platform::json::parseObject(pagina);
    ASSERT_NE(v.find("sistema"), nullptr);
    EXPECT_EQ(v.find("sistema")->asString(), "Empresa: 1 - Revenda: 2 - LogAtivo: True - ArquivoLog: " + log);
}

TEST_F(WebModuleTest, AuthIssuesTokensAndKeepsSecretsOutOfTheLog) {
    std::string basic = EncodeBase64(std::string(secrets::kAuthUser) + ":" + secrets::kAuthPassword);
    std::string wrong = EncodeBase64(std::string(secrets::kAuthUser) + ":errada");
    const std::pair<std::string, std::string> secret{"Secret", secrets::kClientSecret};
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        bool token;
    };
    const Case cases[] = {
        {{{"Authorization", "Basic " + basic}, secret}, true},
        {{{"Basic", basic}, secret}, true},
        {{{"Authorization", "Basic " + basic}}, false},  // no secret
        {{secret}, false},                              // no credentials
        {{{"Authorization", "Basic " + wrong}, secret}, false},
        {{{"Authorization", "Basic " + basic}, {"Secret", "outro"}}, false},
    };
    for (const auto& c : cases) {
        std::string reply = Call("POST", "/auth", {}, c.headers).content;
        if (c.token) {
            ASSERT_EQ(reply.size(), std::string("{ \"token\" : \"\" }").size() + 36) << reply;
            EXPECT_EQ(reply.substr(0, 13), "{ \"token\" : \"");
            std::string token = reply.substr(13, 36);
            EXPECT_NE(Call("GET", "/getCliente", {}, {{"Token", token}}).content.find("\"Codigo\":205"), std::string::npos)
                << reply;
        } else {
            EXPECT_EQ(reply, k203);
        }
    }
    std::string log = Log();
    EXPECT_NE(log.find("Iniciando requisição <auth>"), std::string::npos);
    EXPECT_NE(log.find("Validando usuario ["), std::string::npos);
    EXPECT_EQ(log.find(basic), std::string::npos);
    EXPECT_EQ(log.find(secrets::kClientSecret), std::string::npos);
    EXPECT_EQ(log.find(secrets::kAuthPassword), std::string::npos);
}

TEST_F(WebModuleTest, AuthFromAnAddressThatKeepsFailingIsRefusedForAWhile) {
    platform::time::FixedClock relogio(platform::time::DateTime::encodeDateTime(2031, 1, 2, 3, 4, 5));
    platform::time::setCurrentClock(&relogio);
    const std::string certo = "Basic " + EncodeBase64(std::string(secrets::kAuthUser) + ":" + secrets::kAuthPassword);
    const std::string errado = "Basic " + EncodeBase64(std::string(secrets::kAuthUser) + ":errada");
    auto auth = [&](const std::string& endereco, const std::string& autorizacao) {
        return Auth(endereco, autorizacao);
    };
    for (int i = 0; i < TentativasDeAutenticacao::kFalhasPorMinuto; ++i) EXPECT_EQ(auth("192.0.2.7", errado), k203) << i;
    // Right credentials from that address are refused now; from another they are not.
    EXPECT_EQ(auth("192.0.2.7", certo), k203);
    EXPECT_NE(auth("192.0.2.8", certo).find("\"token\""), std::string::npos);
    EXPECT_NE(Log().find("Autenticacao bloqueada: tentativas demais de [192.0.2.7]"), std::string::npos);
    relogio.advanceMinutes(1);
    EXPECT_NE(auth("192.0.2.7", certo).find("\"token\""), std::string::npos);
    platform::time::setCurrentClock(nullptr);
}

TEST_F(WebModuleTest, BehindATrustedProxyAuthAttemptsCountPerForwardedClient) {
    platform::time::FixedClock relogio(platform::time::DateTime::encodeDateTime(2031, 1, 2, 3, 4, 5));
    platform::time::setCurrentClock(&relogio);
    const std::string certo = "Basic " + EncodeBase64(std::string(secrets::kAuthUser) + ":" + secrets::kAuthPassword);
    const std::string errado = "Basic " + EncodeBase64(std::string(secrets::kAuthUser) + ":errada");
    // Every request comes through the proxy on this host.
    auto auth = [&](const std::string& cliente, const std::string& autorizacao) {
        return Auth("127.0.0.1", autorizacao, {{"X-Forwarded-For", cliente}});
    };
    struct Caso { const char* proxies; bool outroBloqueado; };
    // Without the key the proxy's address is the client's, as before: one partner's failures
    // lock every partner out. With it only the failing partner is.
    const Caso casos[] = {{"", true}, {"ProxiesConfiaveis=127.0.0.1\n", false}};
    int rodada = 0;
    for (const auto& c : casos) {
        std::ofstream(config_.file("VeltraKorvane.ini"))
            << "[Config]\nEmpresa=1\nRevenda=2\nLogAtivo=1\nArquivoLog=" << config_.file("svc.log") << "\n"
            << c.proxies << "[Database]\nBanco=ORACLE\nConexao=DSN=dms\n";
        const std::string falho = "198.51." + std::to_string(++rodada) + ".7";
        const std::string outro = "198.51." + std::to_string(rodada) + ".8";
        for (int i = 0; i < TentativasDeAutenticacao::kFalhasPorMinuto; ++i)
            EXPECT_EQ(auth("203.0.113.1, " + falho, errado), k203) << c.proxies << i;
        EXPECT_EQ(auth(falho, certo), k203) << c.proxies;
        EXPECT_EQ(auth(outro, certo) == k203, c.outroBloqueado) << c.proxies;
        relogio.advanceMinutes(20);  // the next case starts with no lock-out
    }
    EXPECT_NE(Log().find("Autenticacao bloqueada: tentativas demais de [198.51.2.7]"), std::string::npos);
    platform::time::setCurrentClock(nullptr);
}

// A trusted proxy that sends no X-Forwarded-For puts every partner behind it at its own address
// again: told once per proxy, on the standard error and in the log, whatever the requests.
TEST_F(WebModuleTest, ATrustedProxyThatNamesNoClientIsToldOncePerAddress) {
    std::ofstream(config_.file("VeltraKorvane.ini"))
        << "[Config]\nLogAtivo=1\nArquivoLog=" << config_.file("svc.log")
        << "\nProxiesConfiaveis=192.0.2.201, 2001:db8::201, 10.0.0.5\n[Database]\nBanco=ORACLE\nConexao=DSN=dms\n";
    const std::string errado = "Basic " + EncodeBase64(std::string(secrets::kAuthUser) + ":errada");
    ::testing::internal::CaptureStderr();
    // What was told is kept for the process: proxies of this test's own.
    Auth("192.0.2.201", errado);
    Auth("::ffff:192.0.2.201", errado);                            // the same proxy
    Call("GET", "/getCliente", {}, {}, {}, "192.0.2.201");         // a brief entry through it
    Auth("2001:DB8::201", errado, {{"X-Forwarded-For", " "}});     // an empty field names none
    Auth("10.0.0.5", errado, {{"X-Forwarded-For", "198.51.100.1"}});  // names its client
    Auth("192.0.2.9", errado);                                     // no proxy
    const std::string avisos = ::testing::internal::GetCapturedStderr();
    const std::string aviso = " (Config/ProxiesConfiaveis) enviou uma requisição sem X-Forwarded-For: os clientes "
                              "atrás dele contam como um só endereço nas tentativas de /auth";
    EXPECT_EQ(testkit::Ocorrencias(avisos, "veltrakorvane: Proxy confiável 192.0.2.201" + aviso), 1u) << avisos;
    EXPECT_EQ(testkit::Ocorrencias(avisos, "veltrakorvane: Proxy confiável 2001:db8::201" + aviso), 1u) << avisos;
    EXPECT_EQ(testkit::Ocorrencias(avisos, "veltrakorvane: "), 2u) << avisos;
    EXPECT_EQ(testkit::Ocorrencias(Log(), "Proxy confiável 192.0.2.201" + aviso), 1u)
        << Log();
}

TEST_F(WebModuleTest, RequestTextCannotForgeLogLines) {
    std::ofstream(config_.file("VeltraKorvane.ini"))
        << "[Config]\nLogAtivo=1\nArquivoLog=" << config_.file("svc.log") << "\nProxiesConfiaveis=127.0.0.1\n";
    const std::string falsa = "\r\n10-12-26 17:35:29.000 - Finalizando requisição <falsa>";
    Call("GET", "/v2" + falsa, {}, {});
    // The forwarded address is read up to a blank: its own line breaks stay in it.
    Call("GET", "/getCliente", {}, {{"X-Forwarded-For", "192.0.2.1\r\n10-12-26\n17:35:29.000"}}, {}, "127.0.0.1");
    const std::string log = Log();
    EXPECT_NE(log.find("Requisição </v2\\r\\n10-12-26 17:35:29.000 - Finalizando requisição <falsa>> de []: "
                       "página de informação\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Requisição </getCliente> de [192.0.2.1\\r\\n10-12-26\\n17:35:29.000]: sem token\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n10-12-26 17:35:29.000 - Finalizando requisição <falsa>"), std::string::npos) << log;
    EXPECT_EQ(log.find("\n10-12-26\n"), std::string::npos) << log;
}

TEST_F(WebModuleTest, RequestsThatNeedNoStatementTakeNoConnection) {
    const std::string basic = EncodeBase64(std::string(secrets::kAuthUser) + ":" + secrets::kAuthPassword);
    // Logging off, or on with the URL in the settings: nothing reads the database.
    for (const char* config : {"LogAtivo=0\n", "LogAtivo=1\nLinkPag=http://dms.local/api\n"}) {
        std::ofstream(config_.file("VeltraKorvane.ini"))
            << "[Config]\n" << config << "ArquivoLog=" << config_.file("svc.log") << "\n[Database]\nBanco=SQLSERVER\n";
        Call("GET", "/");
        Call("GET", "/getversao");
        Call("POST", "/auth", {}, {{"Authorization", "Basic " + basic}, {"Secret", secrets::kClientSecret}});
        EXPECT_EQ(Call("GET", "/getCliente", {"12345678909"}, {{"Token", "00000000-0000-0000-0000-000000000000"}}).content,
                  k203v);
        EXPECT_NE(Call("POST", "/admin/getSQL", {}, {}, "{\"sql\":\"select 1 from dual\"}").content.find("\"Codigo\":204"),
                  std::string::npos);
        EXPECT_TRUE(factory_.settings.empty()) << config;
        EXPECT_TRUE(factory_.statements().empty()) << config;
    }
    // An operation takes its connection when it runs its first statement.
    Call("GET", "/getCliente", {"12345678909"}, {master_});
    EXPECT_EQ(factory_.settings.size(), 1u);
    EXPECT_EQ(factory_.statements().front(), "SET LANGUAGE 'Brazilian'");
}

TEST_F(WebModuleTest, LoggedUrlIsReadOnceForSeveralRequests) {
    std::ofstream(config_.file("VeltraKorvane.ini"))
        << "[Config]\nLogAtivo=1\nArquivoLog=" << config_.file("svc.log") << "\n[Database]\nBanco=ORACLE\nConexao=URL3\n";
    factory_.shared().addResult(platform::db::ResultSet({{"URL_VELTRA_DMS", platform::db::FieldType::String}},
                                                        {{std::string("https://b/VeltraDMSPrincipal")}}));
    for (int i = 0; i < 3; ++i) Call("GET", "/getCliente", {}, {master_});
    EXPECT_EQ(factory_.statements(), std::vector<std::string>{"SELECT URL_VELTRA_DMS FROM GER_REVENDA"});
    const std::string log = Log();
    std::size_t linhas = 0;
    for (std::size_t at = log.find("Url do VeltraDMS: https://b/VeltraDMS\r\n"); at != std::string::npos;
         at = log.find("Url do VeltraDMS: https://b/VeltraDMS\r\n", at + 1))
        ++linhas;
    EXPECT_EQ(linhas, 3u) << log;
}

TEST_F(WebModuleTest, EntriesHeldBeforeTheUrlsReadAreOnDiskWhenItRuns) {
    std::ofstream(config_.file("VeltraKorvane.ini"))
        << "[Config]\nLogAtivo=1\nArquivoLog=" << config_.file("svc.log") << "\n[Database]\nBanco=ORACLE\nConexao=URL4\n";
    std::optional<std::string> logNaLeitura;
    factory_.shared().setResponder([&](const std::string& sql) -> std::optional<platform::db::ResultSet> {
        if (sql.find("URL_VELTRA_DMS") == std::string::npos) return std::nullopt;
        logNaLeitura = Log();
        return platform::db::ResultSet({{"URL_VELTRA_DMS", platform::db::FieldType::String}}, {{std::string("https://b/api")}});
    });
    Call("GET", "/getCliente", {}, {master_});
    ASSERT_TRUE(logNaLeitura.has_value());
    EXPECT_NE(logNaLeitura->find(" - Iniciando servi"), std::string::npos) << *logNaLeitura;
    EXPECT_EQ(logNaLeitura->find("Url do VeltraDMS"), std::string::npos) << *logNaLeitura;
    EXPECT_NE(Log().find("Url do VeltraDMS: https://b/api\r\n"), std::string::npos) << Log();
}

TEST_F(WebModuleTest, AdministratorActionsNeedTheAdministratorToken) {
    const std::string k204 = "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":204,\"Descricao\":\"Acesso nao permitido.\"}}";
    EXPECT_EQ(Call("POST", "/admin/getSQL", {}, {master_}, "{\"sql\":\"select 1 X from dual\"}").content, k204);
    EXPECT_EQ(Call("POST", "/admin/postSQL", {}, {}, "{\"sql\":\"delete from T\"}").content, k204);
    factory_.shared().setAffectedRows(3);
    EXPECT_EQ(Call("POST", "/admin/postSQL", {}, {{"Token", secrets::kAdminToken}}, "{\"sql\":\"delete from T\"}").content,
              "{\"retornoUpdate\":3}");
    const std::string k298 =
        "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <getSQLCommand> - [";
    EXPECT_EQ(Call("POST", "/admin/getSQL", {}, {{"Token", secrets::kAdminToken}}, "not json").content.substr(0, k298.size()),
              k298);
    EXPECT_EQ(Log().find("getSQLCommand>"), std::string::npos);  // no start and end lines
}

TEST_F(WebModuleTest, RelayWithoutTokenAnswers500WithABriefEntry) {
    Response rs = Call("GET", "/v2", {"method=GET", "function=Geral/Cadastros/Usuarios"});
    EXPECT_EQ(rs.status, 500);
    EXPECT_EQ(rs.content, TWM::MontaErroV2("Erro ao autenticar credenciais!"));
    Response other = Call("GET", "/v2/x");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.content, Call("GET", "/").content);
    EXPECT_EQ(Log(), "10-12-26 17:35:29.000 - Requisição </v2> de []: sem token\r\n"
                     "10-12-26 17:35:29.000 - Requisição </v2/x> de []: página de informação\r\n"
                     "10-12-26 17:35:29.000 - Requisição </> de []: página de informação\r\n");
}

TEST_F(WebModuleTest, UnreachableDatabaseStillAnswersAndLogsTheFailure) {
    std::ofstream(config_.file("VeltraKorvane.ini"))
        << "[Config]\nLogAtivo=1\nArquivoLog=" << config_.file("svc.log") << "\n[Database]\nBanco=DB2\n";
    EXPECT_EQ(Call("GET", "/getCliente", {}, {master_}).content,
              "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":205,\"Descricao\":\"Parametro invalido.\"}, "
              "\"DSversion\":\"v1.0.19.62\" }");
    EXPECT_NE(Log().find("Exception em InicializaBanco - EDatabaseError - "), std::string::npos);
}

// Only a request that runs an action writes the module's entries; one refused before it and
// the information pages write one brief line, whatever they hold.
TEST_F(WebModuleTest, RequestsWithoutAnActionLeaveOneBriefEntry) {
    using Campos = std::vector<std::pair<std::string, std::string>>;
    struct Caso {
        const char* metodo;
        const char* caminho;
        Campos campos;
        std::string entrada;
    };
    const Caso casos[] = {
        {"GET", "/getCliente", {}, "Requisição </getCliente> de [198.51.100.4]: sem token"},
        {"GET", "/getCliente", {{"Token", "00000000-0000-0000-0000-000000000000"}},
         "Requisição </getCliente> de [198.51.100.4]: token inválido"},
        {"POST", "/postItensOS", {{"Token", "xyz"}}, "Requisição </postItensOS> de [198.51.100.4]: token inválido"},
        {"GET", "/getversao", {}, "Requisição </getversao> de [198.51.100.4]: página de informação"},
        {"GET", "/", {}, "Requisição </> de [198.51.100.4]: página de informação"},
        {"GET", "/naoExiste", {{"Token", secrets::kMasterToken}},
         "Requisição </naoExiste> de [198.51.100.4]: página de informação"},
        {"POST", "/admin/getSQL", {}, "Requisição </admin/getSQL> de [198.51.100.4]: sem token"},
        {"POST", "/admin/postSQL", {{"Token", secrets::kMasterToken}},
         "Requisição </admin/postSQL> de [198.51.100.4]: token inválido"},
        {"GET", "/v2", {{"Token", "xyz"}}, "Requisição </v2> de [198.51.100.4]: token inválido"},
    };
    for (const Caso& c : casos) {
        std::filesystem::remove(config_.file("svc.log"));
        EntradasBrevesDoServico().Encerra();
        Call(c.metodo, c.caminho, {}, c.campos, "{}", "198.51.100.4");
        EXPECT_EQ(Log(), "10-12-26 17:35:29.000 - " + c.entrada + "\r\n") << c.caminho;
    }
    // With the token the same action writes its entries in full, the settings first.
    std::filesystem::remove(config_.file("svc.log"));
    Call("GET", "/getCliente", {}, {master_}, {}, "198.51.100.4");
    EXPECT_EQ(Log(),
              "10-12-26 17:35:29.000 - Iniciando serviço com parâmetros:\r\n  Empresa e Revenda: 1.2\r\n  Banco: "
              "ORACLE\r\n  Conexão: DSN=dms\r\n  Usuário: KTR\r\n"
              "10-12-26 17:35:29.000 - Url do VeltraDMS: http://dms.local/api\r\nConfigurou banco de dados DMS.\r\n"
              "10-12-26 17:35:29.000 - Iniciando requisição <getCliente>\r\n"
              "10-12-26 17:35:29.000 - Finalizando requisição <getCliente>\r\n");
}

TEST_F(WebModuleTest, LockedOutAuthLeavesABriefEntry) {
    const std::string errado = "Basic " + EncodeBase64(std::string(secrets::kAuthUser) + ":errada");
    for (int i = 0; i < TentativasDeAutenticacao::kFalhasPorMinuto; ++i) Auth("192.0.2.99", errado);
    std::filesystem::remove(config_.file("svc.log"));
    EXPECT_EQ(Auth("192.0.2.99", errado), k203);
    EXPECT_EQ(Log(), "10-12-26 17:35:29.000 - Requisição </auth> de [192.0.2.99]: tentativas demais\r\n");
    clock_.advanceMinutes(20);
}

// A flood of requests without an action from one address, thousands a minute, writes a few
// brief lines a minute: the entries of the real work before it stay in the kept files.
TEST_F(WebModuleTest, FloodWithoutTokenKeepsTheEntriesOfRealWork) {
    std::ofstream(config_.file("VeltraKorvane.ini"))
        << "[Config]\nEmpresa=1\nRevenda=2\nLogAtivo=1\nLinkPag=http://dms.local/api\nArquivoLog="
        << config_.file("svc.log") << "\nTamanhoMaximoLog=2000\nArquivosLogMantidos=3\n[Database]\nBanco=ORACLE\n";
    Call("GET", "/getFamiliasOficina", {}, {master_}, {}, "192.0.2.10");
    for (int minuto = 0; minuto < 5; ++minuto) {
        clock_.advanceMinutes(1);
        for (int i = 0; i < 1000; ++i) {
            Call("GET", "/getversao", {}, {}, {}, "203.0.113.66");
            Call("GET", "/getCliente", {}, {{"Token", "00000000-0000-0000-0000-000000000000"}}, {}, "203.0.113.66");
        }
    }
    std::string todos;
    std::size_t arquivos = 0;
    for (const auto& entrada : std::filesystem::directory_iterator(config_.dir())) {
        const std::string nome = entrada.path().filename().string();
        if (nome == "svc.log" || nome.rfind("SvDigLog", 0) == 0) {
            todos += ReadFile(entrada.path().string());
            ++arquivos;
        }
    }
    EXPECT_LE(arquivos, 4u);  // the log and at most three moved-aside files
    EXPECT_NE(todos.find("Iniciando requisição <getFamiliasOficina>"), std::string::npos);
    EXPECT_NE(todos.find("Finalizando requisição <getFamiliasOficina>"), std::string::npos);
    // Each minute past the first tells what its predecessor left out.
    EXPECT_NE(todos.find("Requisições de [203.0.113.66]: 1990 entradas breves omitidas"), std::string::npos);
}

// The decision about a body taken from the header alone: a refused token is answered with
// the very reply (and log lines) the action gives once its body has come; a body no action
// reads is dropped; JSON bodies get their lower limit.
TEST_F(WebModuleTest, BodyIsDecidedFromTheHeader) {
    using Corpo = platform::http::HeadVerdict::Body;
    const std::pair<std::string, std::string> admin{"Token", secrets::kAdminToken};
    const std::pair<std::string, std::string> alheio{"Token", "0123456789abcdef0123456789abcdef"};
    struct Case {
        const char* method;
        const char* path;
        std::vector<std::pair<std::string, std::string>> headers;
        Corpo body;
        std::size_t limit;
    };
    const Case cases[] = {
        {"POST", "/getModelosOficina", {}, Corpo::Answer, 0},
        {"POST", "/postAgendamentoOficina", {alheio}, Corpo::Answer, 0},
        {"POST", "/getModelosOficina", {master_}, Corpo::Read, kMaiorCorpoJson},
        {"PUT", "/putAprovarAvaliacao", {master_}, Corpo::Read, kMaiorCorpoJson},
        {"POST", "/postSARVChassi", {}, Corpo::Answer, 0},
        {"POST", "/postSARVChassi", {master_}, Corpo::Drop, 0},
        {"GET", "/getCliente", {master_}, Corpo::Drop, 0},
        {"POST", "/admin/getSQL", {master_}, Corpo::Answer, 0},
        {"POST", "/admin/postSQL", {admin}, Corpo::Read, kMaiorCorpoJson},
        {"POST", "/v2", {}, Corpo::Answer, 0},
        {"POST", "/v2", {master_}, Corpo::Read, 0},
        {"POST", "/", {}, Corpo::Drop, 0},
        {"POST", "/getversao", {}, Corpo::Drop, 0},
        {"POST", "/auth", {}, Corpo::Drop, 0},
        {"POST", "/getCliente", {}, Corpo::Drop, 0},  // no action is POST /getCliente: item 1
    };
    for (const Case& c : cases) {
        Request rq;
        rq.method = c.method;
        rq.path = c.path;
        rq.headers = c.headers;
        Response rs;
        std::ofstream(config_.file("svc.log"), std::ios::trunc).close();
        const platform::http::HeadVerdict v = DecisaoDoCorpo(config_.dir(), rq, rs);
        EXPECT_EQ(v.body, c.body) << c.method << " " << c.path;
        EXPECT_EQ(v.maxBodyBytes, c.limit) << c.method << " " << c.path;
        if (v.body != Corpo::Answer) {
            EXPECT_EQ(rs.content, "") << c.path;
            EXPECT_EQ(Log(), "") << c.path << ": nothing runs before the body";
            continue;
        }
        const std::string logAgora = Log();
        EXPECT_FALSE(logAgora.empty()) << c.path;
        std::ofstream(config_.file("svc.log"), std::ios::trunc).close();
        const Response depois = Call(c.method, c.path, {}, c.headers, "{\"a\":1}");
        EXPECT_EQ(rs.status, depois.status) << c.path;
        EXPECT_EQ(rs.content, depois.content) << c.path;
        EXPECT_EQ(logAgora, Log()) << c.path;
    }
}
