// Customer reads against the test database (Oracle mode).
#include <gtest/gtest.h>

#include "records/customer_lookup.h"
#include "records/records_test_support.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;

// One test database per suite, loaded from the customers fixture, and a fresh module per test, so
// state a call leaves in the module does not reach the next test.
class ClientesBancoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created only when the database is available; SetUp skips each test otherwise, before db_
        // would be dereferenced.
        if (TestDatabase::available()) db_ = TestDatabase::create("Clientes", {"db/fixtures/customers.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        modulo_ = std::make_unique<testkit::ModuloNoBanco>(*db_);
    }
    TdmVeltraKorvane& dm() { return modulo_->dm; }

    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<testkit::ModuloNoBanco> modulo_;
};

TEST_F(ClientesBancoTest, LookupByDocumentFillsTheCustomerRow) {
    DadosCliente c;
    // 11 characters take the CPF path, which also fills the birth date.
    EXPECT_EQ(dm().BuscaClientePorDocumento("12345678909", &c), 501);
    EXPECT_EQ(c.codigo, 501);
    EXPECT_EQ(c.documento, "12345678909");
    EXPECT_EQ(c.nome, "MARIA SILVA");
    EXPECT_EQ(c.nascimento, "12/02/1980");
    // Customer 501's address kind selects delivery, so endereco() differs from the billing address
    // checked next.
    EXPECT_EQ(c.endereco().logradouro, "DAS PALMEIRAS");
    EXPECT_EQ(c.cobranca.logradouro, "COBRANCA");

    // 14 characters take the CGC path, with no birth date.
    EXPECT_EQ(dm().BuscaClientePorDocumento("04252011000110", &c), 504);
    EXPECT_EQ(c.documento, "04252011000110");
    EXPECT_EQ(c.nascimento, "");
    // The CPF is compared as a number, so a leading zero in the request still matches.
    // RetornaDadosCliente below answers this customer's document as "1234567890".
    EXPECT_EQ(dm().BuscaClientePorDocumento("01234567890"), 503);  // CPF with a leading zero
}

TEST_F(ClientesBancoTest, LookupByDocumentFindsNobodyForAnythingButANumber) {
    // Blanks, zero, punctuated documents, SQL text and quotes all find nobody; "99999999999999"
    // takes the CGC path and simply matches no row.
    const char* documentos[] = {"", "   ", "00000000000", "1 OR 1=1", "1)OR(1=1", "123.456.789-09",
                                "' OR ''='", "99999999999999", "0425201100011' OR 'X'='X"};
    for (const char* d : documentos) EXPECT_EQ(dm().BuscaClientePorDocumento(d), 0) << d;
}

TEST_F(ClientesBancoTest, LookupByDocumentTakesTheDocumentAsGiven) {
    // 13 characters with the blanks: a CNPJ look-up, which finds nobody.
    EXPECT_EQ(dm().BuscaClientePorDocumento(" 12345678909 "), 0);
    EXPECT_EQ(dm().BuscaClientePorDocumento("12345678909"), 501);
}

TEST_F(ClientesBancoTest, APersonRowWithoutItsCustomerRowNamesNobody) {
    // A person row with no FAT_CLIENTE row. It is deleted afterwards so later tests see the
    // fixture unchanged, and EXPECT rather than ASSERT keeps a failure from skipping the delete.
    dm().conVeltraKorvane().execute(
        "INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF, CONTADOR) VALUES (777, 55566677788, 0)");
    EXPECT_EQ(dm().BuscaClientePorDocumento("55566677788"), 0);
    dm().conVeltraKorvane().execute("DELETE FROM FAT_PESSOA_FISICA WHERE CLIENTE = 777");
}

TEST_F(ClientesBancoTest, GetClienteAnswersTheAddressOfItsKind) {
    struct Caso { const char* documento; const char* resposta; };
    // Each case pairs a document with the whole serialised reply, so key order and
    // integer-versus-text values are checked too.
    const Caso casos[] = {
        {"12345678909",
         R"({"cliente":{"codigo":501,"documento":"12345678909","nome":"MARIA SILVA","ddd_telefone":"19",)"
         R"("telefone":"32345678","ddd_celular":"19","celular":"991234567","e-mail":"maria@example.com",)"
         R"("tipovia":"RUA","logradouro":"DAS PALMEIRAS","complemento":"APTO 12","municipio":"CAMPINAS","uf":"SP",)"
         R"("cep":"13025000"}})"},
        // Billing address, no e-mail.
        {"98765432100",
         R"({"cliente":{"codigo":502,"documento":"98765432100","nome":"MARCOS SOUZA","ddd_telefone":"19",)"
         R"("telefone":"33221100","ddd_celular":"19","celular":"998877665","e-mail":"","tipovia":"AV",)"
         R"("logradouro":"JOSE DE SOUZA","complemento":"","municipio":"CAMPINAS","uf":"SP","cep":"13092123"}})"},
        // No address kind: billing.
        {"1234567890",
         R"({"cliente":{"codigo":503,"documento":"1234567890","nome":"MARTA LIMA","ddd_telefone":"12",)"
         R"("telefone":"39412233","ddd_celular":"","celular":"","e-mail":"","tipovia":"RUA","logradouro":"SETE",)"
         R"("complemento":"","municipio":"SAO JOSE","uf":"SP","cep":"12210000"}})"},
        {"123.456.789-09", R"({"resposta":"vazio"})"},
        {"1 OR 1=1", R"({"resposta":"vazio"})"},
        {"55555555555", R"({"resposta":"vazio"})"},
    };
    for (const Caso& c : casos) EXPECT_EQ(dm().RetornaDadosCliente(c.documento), c.resposta) << c.documento;
}

TEST_F(ClientesBancoTest, TelephoneSearchKeepsOnlyCustomersWhoAcceptContact) {
    auto codigos = [this](const std::string& telefone) {
        return dm().RetornaBuscarClientes(R"({"telefone":")" + telefone + R"("})");
    };
    // Only customer 501 has this telephone and consent, so the list holds exactly one object.
    EXPECT_EQ(codigos("32345678"),
              R"({"clientes":[{"codigo":501,"documento":"12345678909","nome":"MARIA SILVA","ddd_telefone":"19",)"
              R"("telefone":"32345678","ddd_celular":"19","celular":"991234567","e-mail":"maria@example.com",)"
              R"("tipovia":"RUA","logradouro":"DAS PALMEIRAS","complemento":"APTO 12","municipio":"CAMPINAS",)"
              R"("uf":"SP","cep":"13025000"}]})");
    EXPECT_NE(codigos("998877665").find(R"("codigo":502)"), std::string::npos);  // by mobile, with consent
    const std::string nenhum = R"({"clientes":[" Nenhum cliente encontrado! "]})";
    EXPECT_EQ(codigos("39412233"), nenhum);  // 503 by telephone, but no consent
    EXPECT_EQ(codigos("1 OR 1=1"), nenhum);
    EXPECT_EQ(codigos(""), nenhum);
    // A body without "telefone" reads as "", which is not a number.
    EXPECT_EQ(dm().RetornaBuscarClientes("{}"), nenhum);
}

TEST_F(ClientesBancoTest, LetterCountAndPagesOrderedByCustomer) {
    auto letra = [this](long long inicial, long long quantidade) {
        return dm().RetornaClientesLetra(R"({"letraInicio":"MA","registroInicial":)" + std::to_string(inicial) +
                                         R"(,"registroQuantidade":)" + std::to_string(quantidade) + "}");
    };
    // Customers 501, 502, 504 and 508 start with "MA" and accept contact; 503 does not accept
    // contact.
    EXPECT_EQ(letra(0, 0), R"({"clientesletra":[{"quantidade":"4"}]})");
    EXPECT_EQ(letra(0, 4294967296LL), R"({"clientesletra":[{"quantidade":"4"}]})");  // beyond 32 bits: 0
    EXPECT_EQ(letra(0, 2),
              R"({"clientesletra":[{"cliente":"501","documento":"12345678909","nome":"MARIA SILVA",)"
              R"("telefone":"1932345678","celular":"19991234567","e-mail":"maria@example.com"},)"
              R"({"cliente":"502","documento":"98765432100","nome":"MARCOS SOUZA","telefone":"1933221100",)"
              R"("celular":"19998877665","e-mail":""}]})");
    // Starting at 503 with two rows gives 504 and 508, since consent filters out 503.
    const std::string pagina2 = letra(503, 2);
    EXPECT_NE(pagina2.find(R"("cliente":"504","documento":"04252011000110")"), std::string::npos) << pagina2;
    EXPECT_NE(pagina2.find(R"("cliente":"508")"), std::string::npos) << pagina2;
    // No customer number from 509 on matches, so the reply is the empty message instead of a list.
    EXPECT_EQ(letra(509, 2), R"({"resposta":"nenhuma cliente encontrado"})");
    // The quotes stay part of the searched text, and no name matches.
    EXPECT_EQ(dm().RetornaClientesLetra(R"({"letraInicio":"' OR ''='","registroQuantidade":5})"),
              R"({"resposta":"nenhuma cliente encontrado"})");
}

TEST_F(ClientesBancoTest, ExportPagesFromTheInitialCustomer) {
    // The export has no consent filter, so customer 503 appears here although the telephone and
    // letter searches leave it out.
    const std::string r = dm().ListaClientes(R"({"Parametros":{"Empresa":1,"Revenda":1,"Codigos":{"Inicial":503,"Quantidade":1}}})");
    EXPECT_EQ(r.find(R"({"listCustomer":{"customer":[{"customerId":"503","types":"Person","documentNumber":"01234567890",)"
                     R"("name":"MARTA LIMA","email":"","dateOfBirth":"","gender":"","phone":"12 39412233","mobilePhone":"",)"
                     R"("acceptsMarketing":false,"addresses":[{"addressId":503001,"addressName":"Entrega")"),
              0u)
        << r;
    EXPECT_NE(r.find(R"("addressId":503002,"addressName":"Cobranca","contactName":"MARTA LIMA",)"
                     R"("contactPhone":"12 39412233","country":"Brasil","address1":"RUA SETE","address2":"","number":"",)"
                     R"("zipCode":"12210000","city":"SAO JOSE","state":"SP","default":true})"),
              std::string::npos)
        << r;
    // Beyond the last customer the export answers an empty array, not a message.
    EXPECT_EQ(dm().ListaClientes(R"({"Parametros":{"Codigos":{"Inicial":100000}}})"), R"({"listCustomer":{"customer":[]}})");
    // An empty body exports from customer 0, up to 100 rows.
    const std::string todos = dm().ListaClientes("{}");
    EXPECT_NE(todos.find(R"("customerId":"508")"), std::string::npos);
    EXPECT_NE(todos.find(R"("types":"Company","documentNumber":"04252011000110")"), std::string::npos);
}

}  // namespace
}  // namespace korvane
