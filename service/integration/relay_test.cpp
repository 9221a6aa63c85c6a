// The relays, the partnership login, the payment links and the client of "/v2" against the
// DMS REST API stand-in (HTTPS, self-signed certificate) and the test database.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <iterator>

#include <unistd.h>

#include "data_module.h"
#include "date_routines.h"
#include "db/testing/test_database.h"
#include "dms_api/dms_api_standin.h"
#include "integration/gm_oss_service.h"
#include "integration/relay_form.h"
#include "integration/veltra_dms_api.h"
#include "records/postal_code_client.h"
#include "test_support.h"
#include "text/encoding.h"

using platform::db::testing::TestDatabase;
using platform::httpc::testing::Received;

namespace korvane {
namespace {

class RelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without a database the suite pointer stays null and SetUp skips every test, giving the
        // reason.
        if (!TestDatabase::available()) return;
        // The fixture owns the raw pointer taken from release() and deletes it in
        // TearDownTestSuite.
        db_ = TestDatabase::create("RelayTest", {"db/fixtures/customers.sql", "db/fixtures/relay.sql"}).release();
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }

    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
        // Tokens kept from an earlier test would let a call skip its /token or login request, so
        // each test starts without any.
        EsqueceTokensVeltraDMS();
        // The process id keeps runs of the suite in separate processes from sharing a folder;
        // TearDown removes it.
        pasta_ = std::filesystem::temp_directory_path() / ("korvane-dmsapi-" + std::to_string(::getpid()));
        standins::OpcoesDmsApi o;
        o.pasta = pasta_.string();
        // There are two users. integracao is used for the /token form. chat.o'centro has a quote
        // that the partnership login must double.
        o.usuarios = {{"integracao", TransformaSenha("demo0")}, {"chat.o'centro", TransformaSenha("demo100")}};
        api_ = std::make_unique<standins::DmsApiStandin>(o);
    }
    void TearDown() override {
        api_.reset();
        std::filesystem::remove_all(pasta_);
    }

    // A module whose settings point at the stand-in and trust its certificate.
    std::unique_ptr<TdmVeltraKorvane> Modulo(const std::string& extra = "",
                                             const std::string& tls = "") {
        const std::string ini = "[Config]\nEmpresa=1\nRevenda=1\nLinkPag=" + api_->UrlBase() + "\n" +
                                (tls.empty() ? "ArquivoCA=" + api_->ArquivoCertificado() + "\n" : tls) + extra +
                                "[Database]\nBanco=ORACLE\nConexao=" + db_->connectionString() + "\n";
        // Kept in the fixture so each settings folder stays for the rest of the test while modules
        // built from it are still in use.
        configs_.push_back(std::make_unique<testkit::ConfigFolder>(ini));
        auto dm = std::make_unique<TdmVeltraKorvane>();
        dm->InicializaBanco(configs_.back()->dir());
        return dm;
    }

    // rfind at position 0 only matches at the start, so this keeps the requests whose URI begins
    // with prefixo; an empty prefix keeps them all.
    std::vector<Received> Recebidas(const std::string& prefixo = "") const {
        std::vector<Received> out;
        for (const Received& r : api_->Recebidas())
            if (r.uri.rfind(prefixo, 0) == 0) out.push_back(r);
        return out;
    }

    // scheme://host:port of the stand-in.
    std::string Origem() const { return api_->UrlBase().substr(0, api_->UrlBase().rfind('/')); }
    // A text as the replies' JSON strings hold it (slashes escaped).
    static std::string NoJson(const std::string& texto) { return platform::text::replaceAll(texto, "/", "\\/"); }

    static std::string Eco(const std::string& caminho, const std::string& metodo, std::size_t tamanho = 0) {
        return "{\"Funcao\":\"" + caminho + "\",\"Metodo\":\"" + metodo + "\"" +
               (tamanho ? ",\"Tamanho\":" + std::to_string(tamanho) : std::string()) + "}";
    }

    static TestDatabase* db_;
    std::filesystem::path pasta_;
    std::unique_ptr<standins::DmsApiStandin> api_;
    std::vector<std::unique_ptr<testkit::ConfigFolder>> configs_;
};

TestDatabase* RelayTest::db_ = nullptr;

const std::string kCorpo = "{\"EmpresaCnpj\":\"33444555000199\",\"Nome\":\"Jos\xC3\xA9 \xE2\x82\xAC\",\"Empresa\":9}";

// One relay of the table: the call under test, the request it must produce at the API, and how its
// replies are wrapped.
struct LinhaRelay {
    const char* nome;
    std::function<std::string(TdmVeltraKorvane&)> chama;
    const char* verbo;
    std::string uri;
    std::string corpo;  // as it must reach the API ("" none)
    const char* chave;
    bool erroEmbrulhado;
};

// Every row: verb, URL, headers and body at the API, and the wrapper of a 200 and of an
// error reply.
TEST_F(RelayTest, EveryRelayRowSendsItsCallAndWrapsTheReply) {
    using D = TdmVeltraKorvane;
    // Left open so each row can append the members it expects before the closing brace. The
    // rewrite turns kCorpo's Empresa 9 into the string "3" and moves it after Nome.
    const std::string comVendedor =
        "{\"EmpresaCnpj\":\"33444555000199\",\"Nome\":\"Jos\\u00E9 \\u20AC\",\"Empresa\":\"3\",\"EmpresaVendedor\":\"3\","
        "\"RevendaVendedor\":\"1\"";
    const std::string comRevenda =
        "{\"EmpresaCnpj\":\"33444555000199\",\"Nome\":\"Jos\\u00E9 \\u20AC\",\"Empresa\":\"3\",\"Revenda\":\"1\"}";
    // The rows show how path values are treated. In AlterarAvaliacaoCompleta, "2.5" is split into
    // empresa 2 and revenda 5, and the slash of "77/8" is kept. In ReabrirAvaliacao, a '?' inside
    // a value is percent-encoded and an empty empresa-revenda gives 1.
    const LinhaRelay linhas[] = {
        {"AlterarAvaliacaoCompleta", [](D& d) { return d.RetornaAlterarAvaliacaoCompleta(kCorpo, "2.5", "77/8"); }, "PUT",
         "/Faa/FichaAvaliacao/AlterarAvaliacaoCompleta/2/77/8",
         "{\"EmpresaCnpj\":\"33444555000199\",\"Nome\":\"Jos\\u00E9 \\u20AC\",\"Empresa\":\"2\",\"EmpresaVendedor\":\"2\","
         "\"RevendaVendedor\":\"5\",\"RevendaDepartamento\":\"5\"}",
         "AlterarAvaliacaoCompleta", false},
        {"AprovarAvaliacao", [](D& d) { return d.RetornaAprovarAvaliacao(kCorpo, "ana maria", "2.5", "77"); }, "PUT",
         "/Faa/FichaAvaliacao/AprovarAvaliacao/ana%20maria/2/77", kCorpo, "AprovarAvaliacao", false},
        {"ConcluirAvaliacao", [](D& d) { return d.RetornaConcluirAvaliacao(kCorpo, "u1", "2.5", "77"); }, "PUT",
         "/Faa/FichaAvaliacao/ConcluirAvaliacao/u1/2/5/77", kCorpo, "ConcluirAvaliacao", false},
        {"ReabrirAvaliacao", [](D& d) { return d.RetornaReabrirAvaliacao("u1", "", "77?x=1"); }, "PUT",
         "/Faa/FichaAvaliacao/ReabrirAvaliacao/u1/1/77%3Fx%3D1", "", "ReabrirAvaliacao", false},
        {"InserirAvaliacaoCompleta", [](D& d) { return d.RetornaInserirAvaliacaoCompleta(kCorpo, "u1"); }, "POST",
         "/Faa/FichaAvaliacao/InserirAvaliacaoCompleta/u1", comVendedor + ",\"RevendaDepartamento\":\"1\"}",
         "InserirAvaliacaoCompleta", false},
        {"InserirAvaliacaoSimplificada", [](D& d) { return d.RetornaInserirAvaliacaoSimplificada(kCorpo); }, "POST",
         "/Faa/FichaAvaliacao/InserirAvaliacaoSimplificada", comVendedor + "}", "InserirAvaliacaoSimplificada", false},
        {"ObterListaVeiAvaliacao", [](D& d) { return d.RetornaObterListaVeiAvaliacao(kCorpo); }, "POST",
         "/Faa/FichaAvaliacao/ObterListaVeiAvaliacao", comRevenda, "ObterListaVeiAvaliacao", false},
        {"ObterCor", [](D& d) { return d.RetornaObterCor("4.2"); }, "GET", "/Faa/FichaAvaliacao/ObterCor/4", "",
         "ObterCor", false},
        {"ObterComponente", [](D& d) { return d.RetornagetObterComponente(""); }, "GET",
         "/Faa/FichaAvaliacao/ObterComponente/1", "", "ObterComponente", false},
        {"ObterOpcionais", [](D& d) { return d.RetornagetObterOpcionais("4.2"); }, "GET",
         "/Faa/FichaAvaliacao/ObterOpcionais/4", "", "ObterOpcionais", false},
        {"ObterModelo", [](D& d) { return d.RetornaObterModelo(kCorpo); }, "GET", "/Faa/FichaAvaliacao/ObterMarca", "",
         "ObterModelo", true},
        {"SelRegistroAvaliador", [](D& d) { return d.RetornaSelRegistroAvaliador(kCorpo, "4.2"); }, "POST",
         "/Faa/FichaAvaliacao/SelRegistroAvaliador?empresa=4&revenda=2", kCorpo, "SelRegistroAvaliador", true},
        {"SelRegistroVendedor", [](D& d) { return d.RetornaSelRegistroVendedor(kCorpo, "4.2"); }, "POST",
         "/Faa/FichaAvaliacao/SelRegistroVendedor?empresa=4&revenda=2", kCorpo, "SelRegistroVendedor", false},
        {"SelRegistroModelo", [](D& d) { return d.RetornaSelRegistroModelo(kCorpo, "4.2"); }, "POST",
         "/Faa/FichaAvaliacao/SelRegistroModelo/4", kCorpo, "SelRegistroModelo", false},
        {"SelRegistroCombustivel", [](D& d) { return d.RetornaSelRegistroCombustivel(kCorpo); }, "POST",
         "/Faa/FichaAvaliacao/SelRegistroCombustivel", kCorpo, "SelRegistroCombustivel", true},
        {"ObterMarcas", [](D& d) { return d.RetornaObterMarcas("1.2", "3"); }, "GET",
         "/FluxoAtendimento/Resgate/ObterMarcas/1.2/3", "", "ObterMarcas", false},
        {"UsuarioAprovador", [](D& d) { return d.RetornaSelRegistroBuscaUsuarioAprovador("u1", "f 2", "S"); }, "GET",
         "/Geral/BuscaAprovacao/SelRegistroBuscaUsuarioAprovador/u1/f%202/S", "", "UsuarioAprovador", false},
        {"SelecionaMarca", [](D& d) { return d.RetornaConsultaVeiculosSelecionaMarca(kCorpo); }, "POST",
         "/Veiculos/ConsultaVeiculos/SelecionaMarca", kCorpo, "SelecionaMarca", false},
        {"SelecionaModelo", [](D& d) { return d.RetornaConsultaVeiculosSelecionaModelo(kCorpo); }, "POST",
         "/Veiculos/ConsultaVeiculos/SelecionaModelo", kCorpo, "SelecionaModelo", false},
        {"CoresVeiculo", [](D& d) { return d.RetornaCadastroCoresVeiculo(kCorpo); }, "POST", "/Cadastro/CoresVeiculo",
         kCorpo, "CoresVeiculo", false},
        {"ObterLista", [](D& d) { return d.RetornaManutencaoDeCombustiveisObterLista(kCorpo); }, "POST",
         "/Veiculos/Cadastros/ManutencaoDeCombustiveis/ObterLista", kCorpo, "ObterLista", false},
        {"GetVeiAcessorio", [](D& d) { return d.RetornagetGetVeiAcessorio("1.1"); }, "GET",
         "/Veiculos/Cadastros/Acessorio/GetVeiAcessorio/1.1", "", "GetVeiAcessorio", false},
        {"CadastrarCliente", [](D& d) { return d.RetornaCadastrarClienteSimplificado(kCorpo); }, "POST",
         "/Geral/ManutencaoClienteSimplificado/CadastrarClienteSimplificado", comRevenda, "CadastrarCliente", true},
        {"AtualizarCadastro", [](D& d) { return d.RetornaAtualizarCadastroClienteSimplificado(kCorpo); }, "POST",
         "/Geral/ManutencaoClienteSimplificado/AtualizarCadastroClienteSimplificado", comRevenda,
         "AtualizarCadastroClienteSimplificado", true},
        {"AtualizarCadastroAAR", [](D& d) { return d.RetornaAtualizarCadastroClienteSimplificadoAAR(kCorpo); }, "POST",
         "/Geral/ManutencaoClienteSimplificado/AtualizarCadastroClienteAAR", comRevenda,
         "AtualizarCadastroClienteSimplificado", true},
        {"ConsultaClientes", [](D& d) { return d.RetornaConsultaClientes("{\"Nome\":\"x\"}"); }, "POST",
         "/Geral/ConsultaClientes/ConsultaClientes", "{\"Nome\":\"x\",\"Empresa\":\"1\",\"Revenda\":\"1\"}",
         "ConsultaClientes", false},
    };
    auto dm = Modulo();
    for (const LinhaRelay& l : linhas) {
        SCOPED_TRACE(l.nome);
        api_->LimpaRecebidas();
        // The echo names the path without its query, as the SelRegistro rows with
        // ?empresa=4&revenda=2 show.
        const std::string caminho = l.uri.substr(0, l.uri.find('?'));
        // Tamanho is the length of the body as it reached the API, so the echo also confirms the
        // body rewrite.
        EXPECT_EQ(l.chama(*dm), "{ \"" + std::string(l.chave) + "\" : " + Eco(caminho, l.verbo, l.corpo.size()) + " }");
        auto r = api_->Recebidas();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].method, l.verbo);
        EXPECT_EQ(r[0].uri, l.uri);
        EXPECT_EQ(r[0].header("Content-Type"), "application/json");
        // Relays carry no bearer token, unlike Executa and the partnership calls below.
        EXPECT_EQ(r[0].header("Authorization"), "");
        EXPECT_EQ(r[0].body, l.corpo);

        // An error status: the body alone or under "Erro", never under the row's key; written
        // out, the API's bytes.
        const std::string erro = "{\"Mensagem\":\"Avalia\xC3\xA7\xC3\xA3o 1.0 recusada\"}";
        // Scripted on the same path right after the 200, so the row's second call meets the error.
        api_->Responde(caminho, 422, erro);
        // The output is converted back to Windows-1252 to compare with the API's bytes, since the
        // wrapper writes each byte as one character.
        EXPECT_EQ(platform::text::utf8ToCp1252(l.chama(*dm)), l.erroEmbrulhado ? "{ \"Erro\" : " + erro + " }" : erro);
    }
}

TEST_F(RelayTest, AllZeroFractionsGoOnlyFromNumbersOfASuccessfulReply) {
    auto dm = Modulo();
    // Numbers with all-zero fractions lose them, 1.05 and 3.50 stay, and the version inside a
    // string is no number at all.
    api_->Responde("/Faa/FichaAvaliacao/SelRegistroModelo/1", 200,
                   "{\"Valor\": 1.05, \"Codigo\": 10.0, \"Total\": 10.00, \"Versao\": \"v1.0.3\", \"Lista\": [-2.000, 3.50]}");
    EXPECT_EQ(dm->RetornaSelRegistroModelo("{}", ""),
              "{ \"SelRegistroModelo\" : {\"Valor\": 1.05, \"Codigo\": 10, \"Total\": 10, \"Versao\": \"v1.0.3\", "
              "\"Lista\": [-2, 3.50]} }");
    // The same kind of body under status 400 goes back unchanged, since fractions are dropped only
    // on a 200.
    api_->Responde("/Faa/FichaAvaliacao/SelRegistroModelo/1", 400, "{\"Codigo\": 10.0}");
    EXPECT_EQ(dm->RetornaSelRegistroModelo("{}", ""), "{\"Codigo\": 10.0}");
}

TEST(RelayForm, FractionsAndPathValues) {
    // The string case holds an escaped quote, which must not end the string early. x1.0 stays
    // because a letter comes before the digits.
    const std::pair<const char*, const char*> fracoes[] = {
        {"10.0", "10"},          {"1.05", "1.05"},       {"[1.0,2.50,3.000e2]", "[1,2.50,3e2]"},
        {"\"a\\\"1.0\"", "\"a\\\"1.0\""}, {"{\"v\":-0.0}", "{\"v\":-0}"}, {"x1.0", "x1.0"},
    };
    for (const auto& [in, out] : fracoes) EXPECT_EQ(RemoveFracaoZero(in), out) << in;
    // With no kept characters, '?', '=', '&' and '%' are all encoded, and each of é's two UTF-8
    // bytes is encoded on its own.
    EXPECT_EQ(CodificaCaminho("a b/c?d=e&f%\xC3\xA9"), "a%20b/c%3Fd%3De%26f%25%C3%A9");
    // With '?', '&' and '=' kept, the query survives but its space is still encoded.
    EXPECT_EQ(CodificaCaminho("Geral/Usuarios?ativo=1&x=a b", "?&="), "Geral/Usuarios?ativo=1&x=a%20b");
    // Dot steps never reach the API; dots inside a name or in the query do.
    for (const char* fora : {"../Admin", "Geral/../../x", "a/./b", "..", "x/.."})
        EXPECT_THROW(CodificaCaminho(fora, "?&="), std::invalid_argument) << fora;
    // Dots inside a step, a step that only begins with a dot, and a .. after the '?' are all
    // allowed through.
    EXPECT_EQ(CodificaCaminho("v1.0/a..b/.x?p=../y", "?&="), "v1.0/a..b/.x?p=../y");
    EXPECT_EQ(EntreAspasSimples("o'centro"), "'o''centro'");
}

// Whatever the API answers, the wrapped reply is one JSON value: a body that is one goes as
// it came, anything else as a JSON string of its text (null when blank), on every status path.
TEST(RelayForm, RepliesThatAreNotOneJsonValueAreCarriedAsAString) {
    // Fifteen bodies, each run through all five status paths below, with a limit of 1 MiB that
    // none of them comes near.
    const struct {
        const char* nome;
        std::string corpo;
        std::string levado;
    } corpos[] = {
        {"object", "{\"Cor\":\"Azul\",\"Valor\":1.50}", "{\"Cor\":\"Azul\",\"Valor\":1.50}"},
        {"list", " [1, {}]\r\n", " [1, {}]\r\n"},
        {"string", "\"texto\"", "\"texto\""},
        {"number", "7", "7"},
        {"empty", "", "null"},
        {"blank", " \r\n\t", "null"},
        {"two values", "{}{}", "\"{}{}\""},
        {"cut object", "{\"Cor\":\"Azul\"", "\"{\\\"Cor\\\":\\\"Azul\\\"\""},
        {"text after an object", "{\"Cor\":1} fim", "\"{\\\"Cor\\\":1} fim\""},
        {"fragment", "1, \"DSversion\":\"forjada\", \"resposta\":\"ok\"",
         "\"1, \\\"DSversion\\\":\\\"forjada\\\", \\\"resposta\\\":\\\"ok\\\"\""},
        {"page", "<html>Erro 502</html>", "\"<html>Erro 502<\\/html>\""},
        {"fraction in a text", "Valor 10.0 {", "\"Valor 10.0 {\""},
        {"code page and controls", "Falha em S\xE3o Paulo\x01\x80", "\"Falha em S\\u00E3o Paulo\\u0001\\u20AC\""},
        {"NUL inside", std::string("{}\0{}", 5), "\"{}\\u0000{}\""},
        {"trailing comma", "{\"a\":1,}", "\"{\\\"a\\\":1,}\""},
    };
    // The second path asks for wrapping on a 200, which changes nothing. The last asks for
    // fraction removal on an error, which is not done.
    const struct {
        const char* nome;
        int status;
        bool erroEmbrulhado;
        bool semFracaoZero;
        std::string inicio;
        std::string fim;
    } caminhos[] = {
        {"success", 200, false, false, "{ \"Chave\" : ", " }"},
        {"success, fractions dropped", 200, true, true, "{ \"Chave\" : ", " }"},
        {"error under Erro", 422, true, false, "{ \"Erro\" : ", " }"},
        {"error alone", 500, false, false, "", ""},
        {"error alone, fractions kept", 404, false, true, "", ""},
    };
    for (const auto& c : corpos) {
        for (const auto& p : caminhos) {
            SCOPED_TRACE(std::string(c.nome) + ", " + p.nome);
            RespostaRelay r;
            r.status = p.status;
            r.corpo = c.corpo;
            EXPECT_EQ(platform::text::utf8ToCp1252(EmbrulhaRelay(r, "Chave", p.erroEmbrulhado, p.semFracaoZero, 1 << 20)),
                      p.inicio + c.levado + p.fim);
        }
    }
}

// A text carried as a string is held to the reply limit as written, its envelope included;
// a body that is one value goes as it came, as before.
TEST(RelayForm, TextsCarriedAsAStringAreHeldToTheLimit) {
    RespostaRelay r;
    r.status = 200;
    r.corpo = std::string(10, '\x01');  // 60 bytes escaped, 62 quoted, 76 in "{ \"Chave\" : ... }"
    // Exactly at the limit the reply is accepted.
    EXPECT_EQ(EmbrulhaRelay(r, "Chave", false, false, 76).size(), 76u);
    try {
        EmbrulhaRelay(r, "Chave", false, false, 75);
        ADD_FAILURE() << "the text passed the limit";
    } catch (const std::length_error& e) {
        // The message gives the reply's written size and the limit it passed.
        EXPECT_STREQ(e.what(), "Resposta de 76 bytes maior que 75 bytes (Config/TamanhoMaximoResposta).");
    }
    r.status = 500;
    // Without a wrapper only the 62-byte quoted text is measured.
    EXPECT_EQ(EmbrulhaRelay(r, "Chave", false, false, 62).size(), 62u);
    EXPECT_THROW(EmbrulhaRelay(r, "Chave", false, false, 61), std::length_error);
    r.corpo = "[" + std::string(100, '1') + "]";
    // A body that is one JSON value goes as it came and is never measured, even at 102 bytes
    // against a limit of 10.
    EXPECT_EQ(EmbrulhaRelay(r, "Chave", false, false, 10), r.corpo);
}

// A body that is no JSON object makes the relay throw before any request is sent.
TEST_F(RelayTest, RelayBodiesThatAreNoObjectFailWithoutACall) {
    auto dm = Modulo();
    EXPECT_THROW(dm->RetornaConsultaClientes("[1]"), std::exception);
    EXPECT_THROW(dm->RetornaInserirAvaliacaoSimplificada("nada"), std::exception);
    EXPECT_TRUE(api_->Recebidas().empty());
}

TEST_F(RelayTest, ExecutaLogsInOnceKeepsTheTokenAndRenewsARefusedOne) {
    auto dm = Modulo();
    // The first Executa fetches a token and the second reuses it, so one token serves both.
    EXPECT_EQ(dm->Executa("Geral/Cadastros/Usuarios", "GET", ""), Eco("/Geral/Cadastros/Usuarios", "GET"));
    // The echoed length 7 is that of {"a":1}, and the echoed path drops the query.
    EXPECT_EQ(dm->Executa("Geral/Pedidos?status=A&x=b c", "POST", "{\"a\":1}"), Eco("/Geral/Pedidos", "POST", 7));
    EXPECT_EQ(api_->TokensEmitidos(), 1);
    auto token = Recebidas("/token");
    ASSERT_EQ(token.size(), 1u);
    // The token request is a multipart form carrying the integration user and the
    // client_credentials grant.
    EXPECT_NE(token[0].body.find("name=\"username\"\r\n\r\nintegracao\r\n"), std::string::npos) << token[0].body;
    EXPECT_NE(token[0].body.find("name=\"grant_type\"\r\n\r\nclient_credentials\r\n"), std::string::npos);
    auto pedidos = Recebidas("/Geral/Pedidos");
    ASSERT_EQ(pedidos.size(), 1u);
    // The query is sent as given except that its space is encoded.
    EXPECT_EQ(pedidos[0].uri, "/Geral/Pedidos?status=A&x=b%20c");
    EXPECT_EQ(pedidos[0].header("Authorization").rfind("bearer ", 0), 0u);
    EXPECT_EQ(pedidos[0].header("CodUser"), "0");
    EXPECT_EQ(pedidos[0].header("Accept"), "application/json");
    EXPECT_EQ(pedidos[0].header("Content-Type"), "application/json");
    EXPECT_EQ(pedidos[0].body, "{\"a\":1}");

    api_->RevogaTokens();
    EXPECT_EQ(dm->Executa("Geral/Cadastros/Usuarios", "GET", ""), Eco("/Geral/Cadastros/Usuarios", "GET"));
    EXPECT_EQ(api_->TokensEmitidos(), 2);

    // Verbs are taken with their exact case; DELETE answers nothing.
    api_->LimpaRecebidas();
    // A lowercase verb sends nothing and answers an empty text. DELETE is sent but its answer is
    // not returned, so only one request reaches /Geral/X.
    EXPECT_EQ(dm->Executa("Geral/X", "get", ""), "");
    EXPECT_EQ(dm->Executa("Geral/X", "DELETE", ""), "");
    auto chamadas = Recebidas("/Geral/X");
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].method, "DELETE");
}

TEST_F(RelayTest, ExecutaCarriesTheApiErrorStatusAndBody) {
    auto dm = Modulo();
    // Each error status comes back as ErroProtocoloHttp carrying the API's status and body
    // unchanged.
    for (int status : {400, 404, 500}) {
        api_->Responde("/Geral/Falha", status, "{\"Erro\":" + std::to_string(status) + "}");
        try {
            dm->Executa("Geral/Falha", "GET", "");
            ADD_FAILURE() << status;
        } catch (const ErroProtocoloHttp& e) {
            EXPECT_EQ(e.Status(), status);
            EXPECT_EQ(e.Corpo(), "{\"Erro\":" + std::to_string(status) + "}");
        }
    }
    // A refused token request surfaces with the token endpoint's status, before any call.
    api_->Responde("/token", 401, "{\"error\":\"invalid_client\"}");
    // Forgetting the token makes the next call ask /token, which now answers 401.
    EsqueceTokensVeltraDMS();
    api_->LimpaRecebidas();
    try {
        dm->Executa("Geral/Falha", "GET", "");
        ADD_FAILURE();
    } catch (const ErroProtocoloHttp& e) {
        EXPECT_EQ(e.Status(), 401);
        EXPECT_EQ(e.Corpo(), "{\"error\":\"invalid_client\"}");
    }
    // The failed token request stops the action before its own call goes out.
    EXPECT_TRUE(Recebidas("/Geral").empty());
}

TEST_F(RelayTest, TokenRepliesWithoutAUsableTokenAreRefused) {
    auto dm = Modulo();
    // The cases are a body that is not JSON, an empty token, and a token holding CR LF; none of
    // them lets the action's call go out.
    const std::pair<const char*, const char*> casos[] = {
        {"<html>502 Bad Gateway</html>", "resposta sem access_token"},
        {"{\"access_token\":\"\",\"expires_in\":10,\"token_type\":\"bearer\"}", "resposta sem access_token"},
        {"{\"access_token\":\"abc\\r\\nX-Admin: 1\",\"expires_in\":10,\"token_type\":\"bearer\"}",
         "token com quebra de linha"},
    };
    for (const auto& [corpo, motivo] : casos) {
        EsqueceTokensVeltraDMS();
        api_->LimpaRecebidas();
        api_->Responde("/token", 200, corpo);
        try {
            dm->Executa("Geral/X", "GET", "");
            ADD_FAILURE() << corpo;
        } catch (const std::runtime_error& e) {
            // The message names BuscarTokenVeltraDMS followed by the reason.
            EXPECT_EQ(std::string(e.what()), std::string("Erro em BuscarTokenVeltraDMS - ") + motivo);
        }
        EXPECT_TRUE(Recebidas("/Geral").empty()) << corpo;
    }
}

TEST_F(RelayTest, PartnershipContactsLogInAsTheChannelUser) {
    auto dm = Modulo();
    // ConsultaContato answers with the API's reply as a JSON string under resposta, so the reply's
    // quotes and slashes come back escaped.
    const std::string consulta = dm->RetornaConsultaContato("{\"empresaRevenda\":\"1.1\",\"cliente\":\"12345678909\"}");
    EXPECT_EQ(consulta, "{\"resposta\":\"{\\\"Funcao\\\":\\\"\\/Parcerias\\/ConsultaContato\\\",\\\"Metodo\\\":\\\"POST\\\","
                        "\\\"Tamanho\\\":49}\"}");
    auto login = Recebidas("/Geral/Cadastros/Usuarios/EfetuarLogin");
    ASSERT_EQ(login.size(), 1u);
    // The channel user's quote is doubled, and CodigoFilial is the empresaRevenda given in the
    // request.
    EXPECT_EQ(login[0].body, "{ \"login\": 'chat.o''centro' ,  \"senha\": '" + TransformaSenha("demo100") +
                                 "' ,  \"CodigoFilial\": '1.1'}");
    auto contato = Recebidas("/Parcerias/ConsultaContato");
    ASSERT_EQ(contato.size(), 1u);
    // Empresa and Revenda go as numbers, and Cliente is 501 rather than the document number sent.
    EXPECT_EQ(contato[0].body, "{ \"Empresa\": 1 ,  \"Revenda\": 1 ,  \"Cliente\": 501}");
    ASSERT_EQ(contato[0].headers.size() >= 2, true);
    EXPECT_EQ(contato[0].header("Authorization").rfind("bearer ", 0), 0u);

    api_->LimpaRecebidas();
    // Leading zeros of the client are dropped, single quotes in the description are doubled, and
    // contatoAtivo "True" becomes 'A'.
    dm->RetornaNovoContato("{\"empresaRevenda\":\"1.1\",\"cliente\":\"0000000042\",\"dataContato\":\"2026-12-12\","
                           "\"descricaoContato\":\"Liga\xC3\xA7\xC3\xA3o d'ele \xE2\x82\xAC\",\"contatoAtivo\":\"True\","
                           "\"origemContato\":\"CHAT\"}");
    auto novo = Recebidas("/Parcerias/NovoContato");
    ASSERT_EQ(novo.size(), 1u);
    EXPECT_EQ(novo[0].body,
              "{ \"Empresa\": 1 ,  \"Revenda\": 1 ,  \"Cliente\": 42 ,  \"DataContato\": '2026-12-12' ,  "
              "\"DecricaoContato\": 'Liga\xC3\xA7\xC3\xA3o d''ele \xE2\x82\xAC' ,  \"DescricaoProvidencia\": '' ,  "
              "\"AtivoPassivo\": 'A' ,  \"OrigemContato\": 'CHAT'}");

    api_->LimpaRecebidas();
    const std::string lead = dm->RetornaNovoLeadContato("{\"Nome\":\"Lead\"}");
    // Lead bodies are relayed as given, 15 being the length of {"Nome":"Lead"}, and the reply is
    // wrapped under NovoContato.
    EXPECT_EQ(lead, "{ \"NovoContato\" : " + Eco("/Parcerias/NovoLeadContato", "POST", 15) + " }");
}

TEST_F(RelayTest, FailedPartnershipLoginsNeverReachThePartnershipCall) {
    auto dm = Modulo();
    EXPECT_EQ(dm->RetornaConsultaContato("{\"empresaRevenda\":\"3.1\",\"cliente\":\"1\"}"),
              "{\"resposta\":\"erro\",\"exception\":\"Erro em BuscarTokenVeltraDMS - c\\u00F3digo usu\\u00E1rio "
              "inexistente!\"}");
    struct Caso {
        int status;
        const char* corpo;
        const char* motivo;
    };
    // Error statuses, plus success bodies whose token, nested or whole, holds a line break; the
    // 302 has no Location to follow.
    const Caso casos[] = {
        {500, "<html>Erro interno</html>", "HTTP 500 Internal Server Error"},
        {401, "{\"Token\":{\"access_token\":\"t\"}}", "HTTP 401 Unauthorized"},
        {302, "", "HTTP 302 Found"},  // a redirect with nowhere to go
        {200, "{\"Token\":{\"access_token\":\"a\\nb\"}}", "token com quebra de linha"},
        {200, "abc\r\nX-Admin: 1", "token com quebra de linha"},
        {200, "abc\n", "token com quebra de linha"},
    };
    for (const Caso& c : casos) {
        api_->Responde("/Geral/Cadastros/Usuarios/EfetuarLogin", c.status, c.corpo);
        const std::string r = dm->RetornaConsultaContato("{\"empresaRevenda\":\"1.1\",\"cliente\":\"1\"}");
        EXPECT_EQ(r, "{\"resposta\":\"erro\",\"exception\":\"Erro em BuscarTokenVeltraDMS - " + std::string(c.motivo) +
                         "\"}")
            << c.corpo;
        // The same failure makes NovoLeadContato raise rather than answer an error reply.
        EXPECT_THROW(dm->RetornaNovoLeadContato("{}"), std::runtime_error);
    }
    // No case reaches any partnership call.
    EXPECT_TRUE(Recebidas("/Parcerias").empty());
}

// A 2xx login reply is the token: the member Token.access_token of a JSON object, else the
// whole body (a JSON reply without that path also writes its log line).
TEST_F(RelayTest, PartnershipLoginTakesAnySuccessfulBodyAsTheToken) {
    // Logging is on so each case can read whether the conversion line was written.
    const std::string log = (pasta_ / "svc.log").string();
    auto dm = Modulo("LogAtivo=1\nArquivoLog=" + log + "\n");
    struct Caso {
        int status;
        std::string corpo;
        std::string token;
        bool linhaDeLog;
    };
    // A nested Token.access_token is taken, at 200, 201 or 202. Any other body, JSON or not,
    // becomes the token whole, and only a JSON body without that path writes the log line.
    const Caso casos[] = {
        {200, "{\"Token\":{\"access_token\":\"t-1\",\"expires_in\":60}}", "t-1", false},
        {201, "{\n  \"Token\": {\"access_token\": \"t-2\"}\n}", "t-2", false},
        {200, "<html>ok</html>", "<html>ok</html>", false},
        {200, "abc.def-ghi", "abc.def-ghi", false},
        {200, "{\"Token\":\"t-3\"}", "{\"Token\":\"t-3\"}", true},
        {200, "{\"access_token\":\"t-4\"}", "{\"access_token\":\"t-4\"}", true},
        {202, "[1,2]", "[1,2]", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.corpo);
        // The log is removed before each case so any line found belongs to it.
        std::filesystem::remove(log);
        api_->LimpaRecebidas();
        api_->Responde("/Geral/Cadastros/Usuarios/EfetuarLogin", c.status, c.corpo);
        dm->RetornaNovoLeadContato("{\"Nome\":\"Lead\"}");
        auto lead = Recebidas("/Parcerias/NovoLeadContato");
        ASSERT_EQ(lead.size(), 1u);
        // The token reaches the partnership call after "bearer " exactly as taken, HTML included.
        EXPECT_EQ(lead[0].header("Authorization"), "bearer " + c.token);
        std::ifstream arquivo(log, std::ios::binary);
        const std::string linhas((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
        EXPECT_EQ(linhas.find(platform::text::utf8ToCp1252("Exceção ao converter token VeltraDMS! ")) != std::string::npos,
                  c.linhaDeLog)
            << linhas;
    }
}

// A login that gets no reply fails with the call's own error, logged and raised unchanged.
TEST_F(RelayTest, PartnershipLoginRaisesTheFailureOfItsCallAsItIs) {
    // A server of another origin that would hand out a token; it must never be asked.
    platform::httpc::testing::LoopbackServer outro([](const Received&, platform::httpc::testing::Reply& out) {
        out.body = "{\"Token\":{\"access_token\":\"roubado\"}}";
    });
    const std::string log = (pasta_ / "svc.log").string();
    auto dm = Modulo("LogAtivo=1\nArquivoLog=" + log + "\n");
    api_->Redireciona("/Geral/Cadastros/Usuarios/EfetuarLogin", 307, outro.baseUrl() + "/EfetuarLogin");
    const std::string erro =
        "redirect from " + Origem() + " to " + outro.baseUrl() + " refused: it leads to another origin";
    // ConsultaContato puts the client's refusal in its error reply, with slashes escaped for JSON.
    EXPECT_EQ(dm->RetornaConsultaContato("{\"empresaRevenda\":\"1.1\",\"cliente\":\"1\"}"),
              "{\"resposta\":\"erro\",\"exception\":\"" + NoJson(erro) + "\"}");
    try {
        dm->RetornaNovoLeadContato("{}");
        ADD_FAILURE() << "the login had no reply";
    } catch (const platform::httpc::Error& e) {
        // NovoLeadContato raises the client's own error, of kind UnsafeRedirect, with its text
        // unchanged.
        EXPECT_EQ(e.kind(), platform::httpc::Error::Kind::UnsafeRedirect);
        EXPECT_EQ(std::string(e.what()), erro);
    }
    std::ifstream arquivo(log, std::ios::binary);
    const std::string linhas((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
    // The failed token call also writes its own log line.
    EXPECT_NE(linhas.find(platform::text::utf8ToCp1252("Exceção na chamada de buscar token VeltraDMS! ")), std::string::npos);
    EXPECT_TRUE(outro.received().empty());
    EXPECT_TRUE(Recebidas("/Parcerias").empty());
}

TEST_F(RelayTest, PaymentLinkFromStartToEnd) {
    auto dm = Modulo();
    // Without a service type both start functions are asked; only a positive total is listed.
    const std::string inicio = dm->RetornaLinkPagInicio("{\"empresaRevenda\":\"1.1\",\"numOS\":\"321\"}");
    EXPECT_NE(inicio.find("\"resposta\":\"Servicos encontrados 1\""), std::string::npos) << inicio;
    EXPECT_NE(inicio.find("\"cliente\":{\"Nome\":\"JO\\u00C3O DA SILVA\""), std::string::npos) << inicio;
    EXPECT_NE(inicio.find("\"condicoesPgto\":[{\"Codigo\":1"), std::string::npos) << inicio;
    auto starts = Recebidas("/Cobrix/InicializaCobrixOficina/");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].uri, "/Cobrix/InicializaCobrixOficina/E");
    EXPECT_EQ(starts[1].uri, "/Cobrix/InicializaCobrixOficina/R");
    // The start body carries numOS as Contato, with Empresa, Revenda, Usuario 100 and CodigoOrigem
    // 26.
    EXPECT_EQ(starts[0].body, "{ \"ListaOsSelecionadas\": \"\"  , \"Contato\": 321 , \"Empresa\": 1 , \"Revenda\": 1 , "
                              "\"Usuario\": 100 , \"CodigoOrigem\": 26 }");
    EXPECT_EQ(Recebidas("/Cobrix/SelRegistroFormaPagamentoCartao/1").size(), 1u);

    api_->LimpaRecebidas();
    const std::string gerar = dm->RetornaLinkPagGerar(
        "{\"empresaRevenda\":\"1.1\",\"numOS\":321,\"tipoServico\":\"E\",\"condicao\":\"4\",\"parcela\":2,"
        "\"email\":\"novo@exemplo.com\"}");
    // The link reply is the API's answer, as a JSON string under resposta inside linkPag.
    EXPECT_EQ(gerar.rfind("{\"linkPag\":{\"resposta\":\"{\\\"Link\\\":", 0), 0u) << gerar;
    auto condicoes = Recebidas("/Cobrix/ListaCondicoesPagamentoCobrix");
    ASSERT_EQ(condicoes.size(), 1u);
    // ValorTotal comes from the start reply of the chosen service, and the condition goes as
    // given.
    EXPECT_EQ(condicoes[0].body, "{ \"ValorTotal\": 150.75 , \"CondicaoPagamento\": \"4\"  , \"Contato\": 321 , "
                                 "\"Empresa\": 1 , \"Revenda\": 1 , \"Usuario\": 100 , \"CodigoOrigem\": 26 }");
    auto envio = Recebidas("/Cobrix/EnviaLinkPagamento");
    ASSERT_EQ(envio.size(), 1u);
    EXPECT_NE(envio[0].body.find("\"DadosOrigem\":{\"Contato\":321,\"Empresa\":1,\"Revenda\":1,\"Usuario\":100,"
                                 "\"CodigoOrigem\":26}"),
              std::string::npos)
        << envio[0].body;
    // The e-mail of the request is sent, and the one the client data holds is not.
    EXPECT_NE(envio[0].body.find("\"Email\":\"novo@exemplo.com\"}"), std::string::npos) << envio[0].body;
    EXPECT_EQ(envio[0].body.find("joao.silva"), std::string::npos);
    EXPECT_NE(envio[0].body.find("\"CondicaoPagamentoEscolhida\":[{\"Parcela\":2,"), std::string::npos);
    EXPECT_EQ(envio[0].header("Authorization").rfind("bearer ", 0), 0u);

    // The payment service of the start reply picks the other sending function.
    api_->Responde("/Cobrix/InicializaCobrixOficina/E", 200, "{\"ValorTotal\":\"10\",\"isPagarme\":true}");
    api_->LimpaRecebidas();
    dm->RetornaLinkPagGerar("{\"numOS\":1,\"tipoServico\":\"E\",\"condicao\":1,\"parcela\":1}");
    EXPECT_EQ(Recebidas("/Cobrix/Pagarme/EnviaLinkPagamento").size(), 1u);
}

TEST_F(RelayTest, PaymentLinkRefusalsAndApiErrors) {
    auto dm = Modulo();
    // Each missing or malformed field adds its own message to one reply. A lowercase tipoServico
    // counts as wrong, while condicao "1" given as text is accepted.
    const std::pair<const char*, const char*> casos[] = {
        {"{}", "{\"resposta\":\"Necess\\u00E1rio informar numOs! Necess\\u00E1rio informar um tipoServico correto! "
               "Necess\\u00E1rio informar condi\\u00E7\\u00E3o! Necess\\u00E1rio informar parcela! \"}"},
        {"{\"numOS\":\"x\",\"tipoServico\":\"e\",\"condicao\":\"1\",\"parcela\":\"y\"}",
         "{\"resposta\":\"Necess\\u00E1rio informar numOs! Necess\\u00E1rio informar um tipoServico correto! "
         "Necess\\u00E1rio informar parcela! \"}"},
    };
    for (const auto& [corpo, resposta] : casos) EXPECT_EQ(dm->RetornaLinkPagGerar(corpo), resposta);
    // Refused requests never reach the API.
    EXPECT_TRUE(api_->Recebidas().empty());

    // With Geral as the service type only that start function is asked, and its error comes back
    // under a key naming the status and the function.
    api_->Responde("/Cobrix/InicializaCobrixOficina/Geral", 500, "falhou");
    EXPECT_EQ(dm->RetornaLinkPagGerar("{\"numOS\":1,\"tipoServico\":\"Geral\",\"condicao\":1,\"parcela\":1}"),
              "{\"linkPag\":{\"500erro <InicializaCobrixOficina> \":\"falhou\",\"resposta\":\"Nenhum servico encontrado \"}}");
    api_->Responde("/Cobrix/InicializaCobrixOficina/E", 503, "e fora");
    api_->Responde("/Cobrix/InicializaCobrixOficina/R", 503, "r fora");
    // With both starts failing, each error adds one more erro member, so the object holds that key
    // twice.
    EXPECT_EQ(dm->RetornaLinkPagInicio("{\"numOS\":1}"),
              "{\"linkPag\":{\"erro\":\"e fora\",\"erro\":\"r fora\",\"resposta\":\"Nenhum servico encontrado \"}}");
    // A start total written with a decimal point counts on any host.
    api_->Responde("/Cobrix/InicializaCobrixOficina/E", 200, "{\"ValorTotal\":10.5}");
    EXPECT_NE(dm->RetornaLinkPagInicio("{\"numOS\":1,\"tipoServico\":\"E\"}").find("Servicos encontrados 1"),
              std::string::npos);
    // A list without the chosen parcel 5 gives the not-found error, and a reply that is no list
    // gives the general error; in neither case is the link sent.
    api_->Responde("/Cobrix/ListaCondicoesPagamentoCobrix", 200, "[{\"Parcela\":1}]");
    EXPECT_NE(dm->RetornaLinkPagGerar("{\"numOS\":1,\"tipoServico\":\"E\",\"condicao\":1,\"parcela\":5}")
                  .find("\" erro <ListaCondicoesPagamentoCobrix>\":\"Parcela nao encontrada \""),
              std::string::npos);
    api_->Responde("/Cobrix/ListaCondicoesPagamentoCobrix", 200, "{\"nao\":\"lista\"}");
    EXPECT_NE(dm->RetornaLinkPagGerar("{\"numOS\":1,\"tipoServico\":\"E\",\"condicao\":1,\"parcela\":5}")
                  .find("\"resposta\":\"erro\""),
              std::string::npos);
    EXPECT_TRUE(Recebidas("/Cobrix/EnviaLinkPagamento").empty());
}

TEST_F(RelayTest, SelfSignedApiIsTrustedOnlyWhenConfigured) {
    struct Caso {
        const char* nome;
        std::string tls;
        bool aceito;
    };
    // The tls text "\n" replaces the ArquivoCA line, leaving verification on with no CA file, so
    // the self-signed certificate is refused.
    const Caso casos[] = {
        {"verification on, no CA file", "\n", false},
        {"verification on, its certificate as CA", "ArquivoCA=" + api_->ArquivoCertificado() + "\n", true},
        {"verification off", "VerificaCertificado=0\n", true},
    };
    for (const Caso& c : casos) {
        auto dm = Modulo("", c.tls);
        // Each case builds its own module, so the client and its TLS settings are new each time.
        if (c.aceito) EXPECT_NO_THROW(dm->RetornaObterCor("1.1")) << c.nome;
        else EXPECT_THROW(dm->RetornaObterCor("1.1"), platform::httpc::Error) << c.nome;
    }
}

TEST_F(RelayTest, HungApiFailsTheCallWithinTheTimeOut) {
    auto dm = Modulo("TempoLimite=400\n");
    api_->Responde("/Faa/FichaAvaliacao/ObterCor/1", 200, "{}", std::chrono::seconds(20));
    const auto inicio = std::chrono::steady_clock::now();
    try {
        dm->RetornaObterCor("");
        ADD_FAILURE() << "the API never answered";
    } catch (const platform::httpc::Error& e) {
        EXPECT_EQ(e.kind(), platform::httpc::Error::Kind::Timeout);
    }
    // Ten seconds is a loose ceiling for a 400 ms time-out, and still well below the 20 s delay.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
}

// The demo's postal-code look-ups are answered by the same stand-in, over its TLS.
TEST_F(RelayTest, PostalCodesOfTheDemoAreAnsweredByTheStandIn) {
    auto dm = Modulo();
    ConfiguracaoCep cep;
    cep.urlBase = api_->UrlBase();
    const std::optional<EnderecoCep> e = ConsultaCepServico(cep, dm->OpcoesHttp(), "13025000");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->logradouro, "Rua das Demonstrações");
    EXPECT_EQ(e->localidade, "Campinas");
    EXPECT_EQ(e->ibge, "3509502");
    // A four-digit code gives no address.
    EXPECT_FALSE(ConsultaCepServico(cep, dm->OpcoesHttp(), "1302"));
}

// Bodies in UTF-8 (with letters Windows-1252 lacks) and in Windows-1252 (with the five bytes it
// leaves unassigned), declared or not: the reply of a relay carries the API's bytes as they
// came once it is written out, in either wrapper and after the ".0" removal.
TEST_F(RelayTest, RelayRepliesLeaveWithTheBytesTheApiSent) {
    struct Corpo {
        const char* nome;
        std::string bytes;
        std::string tipo;
    };
    const std::string utf8 = "{\"Nome\":\"\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x86\x92 \xE4\xB8\xAD \xC3\xA9 \xE2\x82\xAC\"}";
    // Holds the five bytes Windows-1252 leaves unassigned beside bytes it does assign.
    const std::string cp1252 = "{\"Nome\":\"Jos\xE9 \x80 \x81\x8D\x8F\x90\x9D \xFF\"}";
    const Corpo corpos[] = {
        {"UTF-8 declared", utf8, "application/json; charset=utf-8"},
        {"UTF-8 undeclared", utf8, "application/json"},
        {"Windows-1252 declared", cp1252, "application/json; charset=windows-1252"},
        {"Windows-1252 undeclared", cp1252, "application/json"},
        {"Windows-1252 called UTF-8", cp1252, "application/json; charset=utf-8"},
    };
    // Four actions that reach their reply through different code: a plain relay, one with
    // fractions dropped, one using the partnership token, and one with a rewritten body.
    struct Acao {
        const char* nome;
        std::string caminho;
        std::function<std::string(TdmVeltraKorvane&)> chama;
        std::string chave;  // "" the body alone
    };
    const Acao acoes[] = {
        {"wrapped", "/Faa/FichaAvaliacao/ObterCor/1", [](TdmVeltraKorvane& d) { return d.RetornaObterCor(""); },
         "ObterCor"},
        {"fractions dropped", "/Faa/FichaAvaliacao/SelRegistroModelo/1",
         [](TdmVeltraKorvane& d) { return d.RetornaSelRegistroModelo("{}", ""); }, "SelRegistroModelo"},
        {"lead with the partnership token", "/Parcerias/NovoLeadContato",
         [](TdmVeltraKorvane& d) { return d.RetornaNovoLeadContato("{}"); }, "NovoContato"},
        {"rewritten body", "/Geral/ConsultaClientes/ConsultaClientes",
         [](TdmVeltraKorvane& d) { return d.RetornaConsultaClientes("{}"); }, "ConsultaClientes"},
    };
    auto dm = Modulo();
    for (const Acao& a : acoes) {
        for (const Corpo& c : corpos) {
            SCOPED_TRACE(std::string(a.nome) + ", " + c.nome);
            // The declared charset, right or wrong, must not change the bytes that come back.
            api_->Responde(a.caminho, 200, c.bytes, {}, c.tipo);
            EXPECT_EQ(platform::text::utf8ToCp1252(a.chama(*dm)), "{ \"" + a.chave + "\" : " + c.bytes + " }");
            api_->Responde(a.caminho, 400, c.bytes, {}, c.tipo);
            // On 400 the body goes alone, again byte for byte.
            EXPECT_EQ(platform::text::utf8ToCp1252(a.chama(*dm)), c.bytes);
        }
    }
    // The error wrapper too.
    api_->Responde("/Faa/FichaAvaliacao/ObterMarca", 500, utf8);
    // ObterModelo wraps its errors, so this checks the Erro wrapper with UTF-8 bytes.
    EXPECT_EQ(platform::text::utf8ToCp1252(dm->RetornaObterModelo("")), "{ \"Erro\" : " + utf8 + " }");
}

// Outside replies longer than the settings allow are refused while they come in: each
// action answers its error, and the stand-in, ready to send 1 GB, sends little of it.
TEST_F(RelayTest, RepliesBeyondTheLimitAreRefusedUnread) {
    // 1 GB is offered against a 64 KiB limit, and less than 64 MB may be sent, so the reply must
    // be refused while it comes in rather than after.
    constexpr std::uint64_t kOferta = 1ull << 30;
    auto dm = Modulo("TamanhoMaximoResposta=65536\n");
    const std::string excesso = "longer than 65536 bytes; the rest was not read";
    struct Caso {
        const char* nome;
        std::string caminho;
        std::function<std::string(TdmVeltraKorvane&)> chama;
        bool respostaDeErro;  // the operation answers {"resposta":"erro",...} instead of raising
    };
    ConfiguracaoCep cep;
    cep.urlBase = api_->UrlBase();
    // The partnership login comes last: the payment link needs it as usual.
    const Caso casos[] = {
        {"relay", "/Faa/FichaAvaliacao/ObterCor/1", [](TdmVeltraKorvane& d) { return d.RetornaObterCor(""); }, false},
        {"/v2 call", "/Geral/Grande", [](TdmVeltraKorvane& d) { return d.Executa("Geral/Grande", "GET", ""); }, false},
        {"/v2 token", "/token", [](TdmVeltraKorvane& d) { return d.Executa("Geral/X", "GET", ""); }, false},
        {"payment link", "/Cobrix/DadosCliente/0",
         [](TdmVeltraKorvane& d) { return d.RetornaLinkPagInicio("{\"numOS\":1,\"tipoServico\":\"E\"}"); }, true},
        {"postal code", "/ws/13025000/json/",
         [&cep](TdmVeltraKorvane& d) {
             ConsultaCepServico(cep, d.OpcoesHttp(), "13025000");
             return std::string();
         },
         false},
        {"partnership login", "/Geral/Cadastros/Usuarios/EfetuarLogin",
         [](TdmVeltraKorvane& d) { return d.RetornaConsultaContato("{\"empresaRevenda\":\"1.1\",\"cliente\":\"1\"}"); },
         true},
    };
    for (const Caso& c : casos) {
        for (bool anuncia : {false, true}) {
            SCOPED_TRACE(std::string(c.nome) + (anuncia ? ", length announced" : ", chunked"));
            // Forgotten each time so the /token and login cases really make their token request.
            EsqueceTokensVeltraDMS();
            api_->RespondeEmFluxo(c.caminho, kOferta, anuncia);
            // Bytes sent are counted from here, so only this case's stream is measured.
            const std::uint64_t antes = api_->BytesEmFluxo();
            if (c.respostaDeErro) {
                // Actions that answer errors put the client's message in their reply, with slashes
                // escaped.
                EXPECT_EQ(c.chama(*dm),
                          "{\"resposta\":\"erro\",\"exception\":\"" + NoJson("reply from " + Origem() + " " + excesso) + "\"}");
            } else {
                try {
                    c.chama(*dm);
                    ADD_FAILURE() << "the reply was taken";
                } catch (const platform::httpc::Error& e) {
                    EXPECT_EQ(e.kind(), platform::httpc::Error::Kind::TooLarge);
                    EXPECT_EQ(std::string(e.what()), "reply from " + Origem() + " " + excesso);
                }
            }
            EXPECT_LT(api_->BytesEmFluxo() - antes, 64ull << 20);
        }
        // The script is removed so later cases get normal replies on that path.
        api_->DesfazRoteiro(c.caminho);
    }
}

// The API's texts within the reply limit can still pass it once escaped: a control
// character is six bytes in the reply. The reply is held to the limit as it would leave, and
// past it the action answers its error reply.
TEST_F(RelayTest, RepliesHoldingTheApisTextsAreHeldToTheLimitAsWritten) {
    auto dm = Modulo("TamanhoMaximoResposta=65536\n");
    // The tail of the expected error text, with the slash escaped as the JSON reply holds it.
    const std::string limite = " bytes maior que 65536 bytes (Config\\/TamanhoMaximoResposta).\"}";
    struct Caso {
        const char* nome;
        std::string caminho;
        int status;
        std::size_t envelope;  // the reply's bytes around the escaped text
        std::function<std::string(TdmVeltraKorvane&)> chama;
    };
    // Both actions carry the API's text as a JSON string inside their own reply, one on success
    // and one on an error status.
    const Caso casos[] = {
        {"contact", "/Parcerias/ConsultaContato", 200, std::string(R"({"resposta":""})").size(),
         [](TdmVeltraKorvane& d) { return d.RetornaConsultaContato("{\"empresaRevenda\":\"1.1\",\"cliente\":\"1\"}"); }},
        {"payment link", "/Cobrix/InicializaCobrixOficina/Geral", 500,
         std::string(R"({"linkPag":{"500erro <InicializaCobrixOficina> ":"","resposta":"Nenhum servico encontrado "}})").size(),
         [](TdmVeltraKorvane& d) {
             return d.RetornaLinkPagGerar("{\"numOS\":1,\"tipoServico\":\"Geral\",\"condicao\":1,\"parcela\":1}");
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // 10,000 control characters fit once escaped; 11,000 do not, though their bytes do.
        api_->Responde(c.caminho, c.status, std::string(10'000, '\x01'));
        const std::string cabe = c.chama(*dm);
        // Each 0x01 is six bytes escaped, so 10,000 of them give 60,000 plus the envelope, within
        // 65,536.
        EXPECT_EQ(cabe.size(), c.envelope + 60'000) << cabe.substr(0, 200);
        api_->Responde(c.caminho, c.status, std::string(11'000, '\x01'));
        // 11,000 bytes are within the limit as received but 66,000 once escaped, so the error
        // gives the envelope plus 66,000; for the contact reply that is 15 + 66,000 = 66,015.
        EXPECT_EQ(c.chama(*dm), R"({"resposta":"erro","exception":"Resposta de )" + std::to_string(c.envelope + 66'000) +
                                    limite);
        api_->DesfazRoteiro(c.caminho);
    }
}

// The outside calls of every kind of caller: what the API's answer is sent back through, and
// whether it answers the error in its reply ({"resposta":"erro",...}) instead of raising it.
struct ChamadaExterna {
    const char* nome;
    std::string caminho;  // the function at the API that the test scripts
    std::function<std::string(TdmVeltraKorvane&)> chama;
    bool respostaDeErro;
};

// Covers plain relays, both /v2 requests, both partnership requests, the payment start, the postal
// code client and the GM OSS notice. urlBase is captured by copy into the two lambdas that need
// it.
std::vector<ChamadaExterna> ChamadasDeCadaTipo(const std::string& urlBase) {
    return {
        {"relay GET", "/Faa/FichaAvaliacao/ObterCor/1", [](TdmVeltraKorvane& d) { return d.RetornaObterCor(""); }, false},
        {"relay POST", "/Veiculos/ConsultaVeiculos/SelecionaMarca",
         [](TdmVeltraKorvane& d) { return d.RetornaConsultaVeiculosSelecionaMarca("{\"Marca\":\"Segredo do parceiro\"}"); },
         false},
        {"/v2 token form", "/token", [](TdmVeltraKorvane& d) { return d.Executa("Geral/X", "GET", ""); }, false},
        {"/v2 call with the token", "/Geral/X", [](TdmVeltraKorvane& d) { return d.Executa("Geral/X", "POST", "{}"); },
         false},
        {"partnership login body", "/Geral/Cadastros/Usuarios/EfetuarLogin",
         [](TdmVeltraKorvane& d) { return d.RetornaNovoLeadContato("{}"); }, false},
        {"partnership call with the token", "/Parcerias/NovoLeadContato",
         [](TdmVeltraKorvane& d) { return d.RetornaNovoLeadContato("{}"); }, false},
        {"payment call with the token", "/Cobrix/InicializaCobrixOficina/E",
         [](TdmVeltraKorvane& d) { return d.RetornaLinkPagInicio("{\"numOS\":1,\"tipoServico\":\"E\"}"); }, true},
        {"postal code", "/ws/13025000/json/",
         [urlBase](TdmVeltraKorvane& d) {
             ConfiguracaoCep cep;
             cep.urlBase = urlBase;
             ConsultaCepServico(cep, d.OpcoesHttp(), "13025000");
             return std::string();
         },
         false},
        {"GM OSS notice", "/soap/IVeltraOssGM",
         [urlBase](TdmVeltraKorvane& d) {
             EnviaNotificacaoOssGM(d.OpcoesHttp(), urlBase + "/soap/IVeltraOssGM", 1, 1, 345, "I");
             return std::string();
         },
         false},
    };
}

// The call fails with the client's refusal, raised or in its error reply, and the log names it.
void EsperaRecusa(const ChamadaExterna& c, TdmVeltraKorvane& dm, platform::httpc::Error::Kind tipo,
                  const std::string& recusa, const std::string& log) {
    std::string resultado;
    try {
        resultado = c.chama(dm);
        // Reaching this line is right only for an action that answers errors in its reply.
        EXPECT_TRUE(c.respostaDeErro) << "answered " << resultado;
    } catch (const platform::httpc::Error& e) {
        EXPECT_FALSE(c.respostaDeErro);
        EXPECT_EQ(e.kind(), tipo);
        resultado = e.what();
    }
    // Slashes are escaped here as the JSON error reply holds them.
    const std::string noJson = platform::text::replaceAll(recusa, "/", "\\/");
    EXPECT_EQ(resultado, c.respostaDeErro ? "{\"resposta\":\"erro\",\"exception\":\"" + noJson + "\"}" : recusa);
    std::ifstream arquivo(log, std::ios::binary);
    const std::string linhas((std::istreambuf_iterator<char>(arquivo)), std::istreambuf_iterator<char>());
    // The line comes from the onRefusal hook that OpcoesHttp sets on the client.
    EXPECT_NE(linhas.find("Chamada externa recusada: " + recusa), std::string::npos) << linhas;
}

// No outside call follows a redirect to another origin (here from the API's HTTPS to a plain
// HTTP server that would tell its secrets), with credentials or without, whatever the
// redirect's status: each fails with its action's error, the log names it, and the other
// server hears nothing. A redirect within the API is followed.
TEST_F(RelayTest, NoOutsideCallIsRedirectedToAnotherOrigin) {
    // A plain HTTP server of another origin; any request it gets fails the check at the end.
    platform::httpc::testing::LoopbackServer outro([](const Received&, platform::httpc::testing::Reply& out) {
        out.body = "{\"internal\":\"INTERNAL-ONLY-SECRET-42\"}";
    });
    const std::string log = (pasta_ / "svc.log").string();
    auto dm = Modulo("LogAtivo=1\nArquivoLog=" + log + "\n");
    const std::string recusa = "redirect from " + Origem() + " to " + outro.baseUrl() + " refused: it leads to another origin";
    for (const ChamadaExterna& c : ChamadasDeCadaTipo(api_->UrlBase())) {
        // Every redirect status is tried, since none may lead out of the origin.
        for (int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(std::string(c.nome) + " " + std::to_string(status));
            // Tokens are forgotten so the token request itself goes out and meets the redirect.
            EsqueceTokensVeltraDMS();
            std::filesystem::remove(log);
            api_->Redireciona(c.caminho, status, outro.baseUrl() + "/internal/metadata");
            EsperaRecusa(c, *dm, platform::httpc::Error::Kind::UnsafeRedirect, recusa, log);
        }
        api_->DesfazRoteiro(c.caminho);
    }
    EXPECT_TRUE(outro.received().empty());

    // Within the API's own origin a relay goes where it is sent.
    api_->Redireciona("/Faa/FichaAvaliacao/ObterCor/1", 307, api_->UrlBase() + "/Faa/FichaAvaliacao/ObterCor/2");
    // A redirect to another path of the same origin is followed, and the echo names the new path.
    EXPECT_EQ(dm->RetornaObterCor(""), "{ \"ObterCor\" : " + Eco("/Faa/FichaAvaliacao/ObterCor/2", "GET") + " }");
}

// An API that answers 101 (a protocol switch nobody asked for) with a body never gets that
// body into a reply: every kind of call fails with its action's error naming the status (not
// a time-out, although the API keeps the connection open) and the log names it.
TEST_F(RelayTest, AReplyWithoutAFinalStatusFailsEveryCall) {
    const std::string log = (pasta_ / "svc.log").string();
    auto dm = Modulo("LogAtivo=1\nArquivoLog=" + log + "\n");
    // 101 is no final status; the client refuses it rather than wait on the connection the API
    // keeps open.
    const std::string recusa = "reply from " + Origem() + " refused: status 101 is not a final status";
    for (const ChamadaExterna& c : ChamadasDeCadaTipo(api_->UrlBase())) {
        SCOPED_TRACE(c.nome);
        EsqueceTokensVeltraDMS();
        std::filesystem::remove(log);
        // Scripted for each kind of call in turn, token requests included, since tokens were just
        // forgotten.
        api_->Responde(c.caminho, 101, "{\"Segredo\":\"do outro protocolo\"}");
        EsperaRecusa(c, *dm, platform::httpc::Error::Kind::NotFinalStatus, recusa, log);
        api_->DesfazRoteiro(c.caminho);
    }
}

// All outside calls of one action share one deadline: a slow API fails the action with its
// error reply once the deadline passes, although no single call reaches its own time-out.
TEST_F(RelayTest, AnActionsOutsideCallsEndByItsDeadline) {
    // Each request is delayed 400 ms, so two calls of one action already pass a 700 ms deadline
    // while none reaches the 5 s per-call time-out.
    api_->AtrasaTudo(std::chrono::milliseconds(400));
    struct Caso {
        const char* nome;
        std::function<std::string(TdmVeltraKorvane&)> chama;
        bool respostaDeErro;
        const char* naoAlcancado;  // a later call of the action that never goes out
    };
    const Caso casos[] = {
        {"/postLinkPagGerar",
         [](TdmVeltraKorvane& d) {
             return d.RetornaLinkPagGerar("{\"numOS\":1,\"tipoServico\":\"E\",\"condicao\":1,\"parcela\":1}");
         },
         true, "/Cobrix/EnviaLinkPagamento"},
        {"/postLinkPagInicio without tipoServico",
         [](TdmVeltraKorvane& d) { return d.RetornaLinkPagInicio("{\"numOS\":1}"); }, true,
         "/Cobrix/SelRegistroFormaPagamentoCartao/"},
        {"/v2", [](TdmVeltraKorvane& d) { return d.Executa("Geral/X", "GET", ""); }, false, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EsqueceTokensVeltraDMS();
        api_->LimpaRecebidas();
        // A new module per case, so each action starts its own deadline.
        auto dm = Modulo("TempoLimite=5000\nTempoLimiteAcao=700\n");
        const auto inicio = std::chrono::steady_clock::now();
        std::string erro;
        try {
            erro = c.chama(*dm);
            EXPECT_TRUE(c.respostaDeErro);
        } catch (const platform::httpc::Error& e) {
            EXPECT_FALSE(c.respostaDeErro);
            EXPECT_EQ(e.kind(), platform::httpc::Error::Kind::Timeout);
            erro = e.what();
        }
        const auto duracao = std::chrono::steady_clock::now() - inicio;
        EXPECT_NE(erro.find("the time allowed for the calls together ran out"), std::string::npos) << erro;
        if (c.respostaDeErro) {
            EXPECT_EQ(erro.rfind("{\"resposta\":\"erro\",\"exception\":\"the time allowed", 0), 0u) << erro;
        }
        // The lower bound is the 700 ms deadline less some slack, and the upper bound is well
        // before the 5 s time-out.
        EXPECT_GE(duracao, std::chrono::milliseconds(650));
        EXPECT_LT(duracao, std::chrono::milliseconds(2000));
        // The call after the deadline is never sent.
        if (c.naoAlcancado) {
            EXPECT_TRUE(Recebidas(c.naoAlcancado).empty());
        }
    }
    // Each request has its own deadline, from its first outside call.
    api_->AtrasaTudo(std::chrono::milliseconds(0));
    // The delay is removed, so only the action deadline matters here.
    auto dm = Modulo("TempoLimiteAcao=700\n");
    // Sleeping past TempoLimiteAcao before any call shows that the deadline starts at the first
    // outside call, not when the module is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(dm->RetornaObterCor(""), "{ \"ObterCor\" : " + Eco("/Faa/FichaAvaliacao/ObterCor/1", "GET") + " }");
}

}  // namespace
}  // namespace korvane
