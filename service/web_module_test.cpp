/*
 * Tests for the web module: the action table and the rule that picks an item for a method and
 * path, the reply envelopes, positional query values, and whole requests sent through
 * TWM::Despacha. The fixture writes a fresh configuration file with logging on for each test,
 * fixes the clock and installs a recording factory for the data layer. Each Call builds a Request,
 * constructs a new TWM on the fixture folder and dispatches it. The test then checks the Response
 * and the log, read back from the file named in the configuration.
 */
#include "web_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base64.h"
#include "build_secrets.h"
#include "test_support.h"
#include "text/encoding.h"
#include "time/clock.h"

using namespace korvane;
using korvane::testkit::ConfigFolder;
using korvane::testkit::FactoryScope;
using korvane::testkit::RecordingFactory;

namespace {

// The failed-login status envelope. k203v is the same text with its final brace replaced by the
// version member, exactly as AdicionaVersao builds it. Template actions answer with one form or
// the other depending on the item.
const std::string k203 =
    "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":203,\"Descricao\":\"Erro ao autenticar credenciais!\"}}";
const std::string k203v =
    "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":203,\"Descricao\":\"Erro ao autenticar credenciais!\"}, "
    "\"DSversion\":\"v1.0.19.62\" }";

// The log is written in Windows-1252; read it back as UTF-8.
std::string ReadFile(const std::string& path) {
    // Opened in binary so the Windows-1252 bytes reach the converter unchanged.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return platform::text::cp1252ToUtf8(s.str());
}

}  // namespace

// The 83 items are numbered 1 to 83 in table order. An item has no operation exactly when its
// variant is handled by its own handler rather than the template. The four method counts add up to
// the whole table.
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

// The method must match (GET /auth falls to Padrao) unless the item takes any method, as DELETE
// and PATCH show. The path is compared without regard to case, but a trailing slash or extra
// segment misses. The path name can differ from the item's name, as with
// /getHorariosLivresOficina.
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

TEST(Envelopes, VersionMemberStatusAndRelayError) {
    // The last character is dropped and the version member plus a closing brace is appended, so
    // "abc" gives "ab, …}". Empty input stays empty, and a trailing é is dropped whole rather than
    // split.
    EXPECT_EQ(TWM::AdicionaVersao("{}"), "{, \"DSversion\":\"v1.0.19.62\" }");
    EXPECT_EQ(TWM::AdicionaVersao("abc"), "ab, \"DSversion\":\"v1.0.19.62\" }");
    EXPECT_EQ(TWM::AdicionaVersao(""), "");
    EXPECT_EQ(TWM::AdicionaVersao("{\"a\":\"é"), "{\"a\":\", \"DSversion\":\"v1.0.19.62\" }");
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
}

// The value runs from the first "=" to the next one, so "a=b=c" gives "b". With no "=" or an empty
// value the name itself comes back, so "cpf=" gives "cpf". An index past the end throws with the
// index in the message.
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
    // Members start in declaration order, so factory_ exists before scope_ installs it for the
    // fixture's lifetime.
    WebModuleTest()
        : config_(""), scope_(factory_) {}

    void SetUp() override {
        // Point the log into the fixture's own folder.
        std::ofstream(config_.file("VeltraKorvane.ini"))
            << "[Config]\nEmpresa=1\nRevenda=2\nLogAtivo=1\nLinkPag=http://dms.local/api\nArquivoLog="
            << config_.file("svc.log") << "\n[Database]\nBanco=ORACLE\nConexao=DSN=dms\n";
        // A fixed clock makes the time field of the information pages the same on every run.
        platform::time::setCurrentClock(&clock_);
    }
    // Cleared so no later test reads a pointer to this fixture's destroyed clock.
    void TearDown() override { platform::time::setCurrentClock(nullptr); }

    Response Call(const std::string& method, const std::string& path, std::vector<std::string> query = {},
                  std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
        Request rq;
        rq.method = method;
        rq.path = path;
        rq.queryFields = std::move(query);
        rq.headers = std::move(headers);
        rq.body = std::move(body);
        Response rs;
        // A new module per call rereads the configuration, which lets a test rewrite the file
        // between calls.
        TWM wm(config_.dir());
        wm.Despacha(rq, rs);
        return rs;
    }
    std::string Log() { return ReadFile(config_.file("svc.log")); }

    ConfigFolder config_;
    RecordingFactory factory_;
    FactoryScope scope_;
    platform::time::FixedClock clock_{platform::time::DateTime::encodeDateTime(2026, 12, 10, 17, 35, 29)};
    // The token accepted by template actions; the administrator actions refuse it.
    const std::pair<std::string, std::string> master_{"Token", secrets::kMasterToken};
};

// Every case keeps HTTP 200 and carries its error in the body. No token gives 203; a token without
// parameters gives 205; too few query fields give 298 with the index error. Some items answer with
// an empty body. The /postItensOS path runs the item postItensOs, whose operation throws.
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
        {"POST", "/postItensOS", {}, true,
         "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <postItensOs> - [Operacao nao "
         "implementada]\"}" + v},
        {"GET", "/getFamiliasOficina", {}, true,
         "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <getFamiliasOficina> - "
         "[Operacao nao implementada]\"}" + v},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.token) headers.push_back(master_);
        Response rs = Call(c.method, c.path, c.query, headers);
        EXPECT_EQ(rs.status, 200) << c.path;
        EXPECT_EQ(rs.content, c.reply) << c.path;
    }
    std::string log = Log();
    // Start and end lines carry the item's name, not the path as sent.
    EXPECT_NE(log.find("Iniciando requisição <postItensOs>"), std::string::npos);
    EXPECT_NE(log.find("Finalizando requisição <postItensOs>"), std::string::npos);
}

TEST_F(WebModuleTest, InformationReplies) {
    // The reported configuration path is the folder followed by "./".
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
    // GET on /auth matches no item and gets the default page.
    EXPECT_EQ(Call("GET", "/auth").content, Call("GET", "/").content);
}

// Both ways of sending credentials are accepted, and a missing or wrong credential or secret gives
// 203. The log must not contain the encoded credentials, the secret or the password.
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
            // The opening "{ \"token\" : \"" is 13 characters, so a reply of 16 plus 36 characters
            // holds a 36-character token at offset 13.
            ASSERT_EQ(reply.size(), std::string("{ \"token\" : \"\" }").size() + 36) << reply;
            EXPECT_EQ(reply.substr(0, 13), "{ \"token\" : \"");
            std::string token = reply.substr(13, 36);
            // Code 205 rather than 203 shows the issued token passed the token check.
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

TEST_F(WebModuleTest, AdministratorActionsNeedTheAdministratorToken) {
    const std::string k204 = "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":204,\"Descricao\":\"Acesso nao permitido.\"}}";
    // With the master token or with no token, the administrator action answers 204.
    EXPECT_EQ(Call("POST", "/admin/getSQL", {}, {master_}, "{\"sql\":\"select 1 X from dual\"}").content, k204);
    EXPECT_EQ(Call("POST", "/admin/postSQL", {}, {}, "{\"sql\":\"delete from T\"}").content, k204);
    // The shared recording connection reports 3 affected rows, which the update reply passes
    // through.
    factory_.shared().setAffectedRows(3);
    EXPECT_EQ(Call("POST", "/admin/postSQL", {}, {{"Token", secrets::kAdminToken}}, "{\"sql\":\"delete from T\"}").content,
              "{\"retornoUpdate\":3}");
    const std::string k298 =
        "{\"Status\":{\"Versao\":\"1.0\",\"Codigo\":298,\"Descricao\":\"Exception em <getSQLCommand> - [";
    // A body that is not JSON fails before any row is written, so the reply can be rewound and
    // replaced by a 298 status.
    EXPECT_EQ(Call("POST", "/admin/getSQL", {}, {{"Token", secrets::kAdminToken}}, "not json").content.substr(0, k298.size()),
              k298);
    // Administrator actions write no start or end lines.
    EXPECT_EQ(Log().find("getSQLCommand>"), std::string::npos);  // no start and end lines
}

TEST_F(WebModuleTest, RelayWithoutTokenAnswers500AndLogsThePath) {
    // Without a token the relay answers HTTP 500 with the V2 error body.
    Response rs = Call("GET", "/v2", {"method=GET", "function=Geral/Cadastros/Usuarios"});
    EXPECT_EQ(rs.status, 500);
    EXPECT_EQ(rs.content, TWM::MontaErroV2("Erro ao autenticar credenciais!"));
    // "/v2/x" matches no item, so it gets the default page with 200. The log still names each path
    // in its start and end lines.
    Response other = Call("GET", "/v2/x");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.content, Call("GET", "/").content);
    std::string log = Log();
    EXPECT_NE(log.find("Iniciando requisição </v2>"), std::string::npos);
    EXPECT_NE(log.find("Finalizando requisição </v2/x>"), std::string::npos);
}

TEST_F(WebModuleTest, UnreachableDatabaseStillAnswersAndLogsTheFailure) {
    // A Banco value the data layer cannot open: the request still gets the no-token reply, and the
    // initialization exception reaches the log.
    std::ofstream(config_.file("VeltraKorvane.ini"))
        << "[Config]\nLogAtivo=1\nArquivoLog=" << config_.file("svc.log") << "\n[Database]\nBanco=DB2\n";
    EXPECT_EQ(Call("GET", "/getCliente").content, k203v);
    EXPECT_NE(Log().find("Exception em InicializaBanco - EDatabaseError - "), std::string::npos);
}
