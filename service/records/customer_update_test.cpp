// Customer writes against the test database: the update with its audit trail, new
// customers, and that a failure at any statement leaves nothing half-written.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "json/parser.h"
#include "records/records_test_support.h"
#include "time/clock.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;

// Each test gets its own database built from the customers data script, a separate connection con_
// for reading results back, and a fixed clock so written dates are predictable.
class ClienteEscritaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a database server the whole suite is skipped rather than failed.
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        db_ = TestDatabase::create("ClienteEscrita", {"db/fixtures/customers.sql"});
        con_ = db_->connect();
        platform::time::setCurrentClock(&relogio_);
    }
    // The fixed clock is removed so code run after this test reads the real one.
    void TearDown() override { platform::time::setCurrentClock(nullptr); }

    // The first column of the first row as text, "<none>" without a row, "<null>" for null.
    std::string Valor(const std::string& sql) {
        // Only the first column of the first row is read, so queries join several columns with ||
        // to check them in one comparison.
        platform::db::ResultSet rs = con_->query(sql);
        if (rs.eof()) return "<none>";
        return rs.isNull(0) ? "<null>" : rs.asString(0);
    }
    std::string Contagem(const std::string& tabela) { return Valor("SELECT COUNT(*) FROM " + tabela); }

    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<platform::db::Connection> con_;
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDateTime(2025, 6, 15, 10, 30, 0)};
};

// One key, nome, so exactly one audit line, one header and one marker row are expected; the
// apostrophe checks that the text is quoted for SQL.
TEST_F(ClienteEscritaTest, UpdateChangesOnlyThePresentKeysAndAuditsEach) {
    testkit::ModuloNoBanco m(*db_);
    EXPECT_EQ(m.dm.AtualizaCliente(R"({"cliente":{"codigo":503,"documento":"01234567890","nome":"MARTA D'AVILA"}})"),
              R"({"alteradoCliente":503})");
    EXPECT_EQ(Valor("SELECT NOME FROM FAT_CLIENTE WHERE CLIENTE = 503"), "MARTA D'AVILA");
    // Absent keys keep their columns, NULL included.
    EXPECT_EQ(Valor("SELECT DDD_CELULAR FROM FAT_CLIENTE WHERE CLIENTE = 503"), "<null>");
    EXPECT_EQ(Valor("SELECT TELEFONE FROM FAT_CLIENTE WHERE CLIENTE = 503"), "39412233");
    // USUARIO comes from the branch's GER_REVENDA row, which GravaAlteracaoCliente reads before
    // drawing the numbers.
    EXPECT_EQ(Valor("SELECT LOG_CADASTROS || '/' || EMPRESA || '/' || REVENDA || '/' || USUARIO || '/' || "
                    "TIPO_ALTERACAO || '/' || TABELA FROM GER_LOG_CADASTROS"),
              "41/1/1/100/A/FAT_CLIENTE");  // audit numbers come from a sequence started above the counter
    EXPECT_EQ(Valor("SELECT DTA_ALTERACAO FROM GER_LOG_CADASTROS"), "15/06/2025 10:30:00");
    // MOTIVO is the third column selected from the branch row, and the previous value is the name
    // the loaded data stored.
    EXPECT_EQ(Valor("SELECT CAMPO || '|' || VALOR_ANTERIOR || '|' || VALOR_ATUAL || '|' || CONTEUDO_CHAVE || '|' || "
                    "MOTIVO FROM GER_LOG_CADASTROS_ITENS"),
              "NOME|MARTA LIMA|MARTA D'AVILA|503|7");
    EXPECT_EQ(Contagem("GER_LOG_CADASTROS_ITENS"), "1");
    // The marker row, its counter created on first use.
    EXPECT_EQ(Valor("SELECT ID || '/' || CLIENTE FROM FLY_CLIENTE"), "1/503");
    // The loaded data has no FLY_CLIENTE counter, so the update inserts it at 1, takes 1 and
    // leaves 2.
    EXPECT_EQ(Valor("SELECT PROXIMO_NUMERO FROM GER_NUMERADOR WHERE TABELA = 'FLY_CLIENTE'"), "2");
}

// Customer 501's ENDERECO_COBRANCA is 1, so address keys go to the _ENTREGA columns and the
// _COBRANCA ones stay unchanged.
TEST_F(ClienteEscritaTest, UpdateReadsPunctuatedNumbersAndJoinsTheStreetNumber) {
    testkit::ModuloNoBanco m(*db_);
    EXPECT_EQ(m.dm.AtualizaCliente(R"({"cliente":{"codigo":501,"documento":"12345678909","logradouro":"Rua A",)"
                                   R"("logradouro_numero":"10","cep":"01234-567","telefone":"3234-0000",)"
                                   R"j("ddd_celular":"(11)","e-mail":"nova@example.com"}})j"),
              R"({"alteradoCliente":501})");
    // Worked values: "01234-567" loses its punctuation and leading zero and becomes 1234567, which
    // fits the 8 CEP digits; "3234-0000" becomes 32340000, and "(11)" becomes 11.
    EXPECT_EQ(Valor("SELECT LOGRADOURO_ENTREGA || '|' || CEP_ENTREGA || '|' || TELEFONE || '|' || DDD_CELULAR || '|' || "
                    "E_MAIL_CASA || '|' || LOGRADOURO_COBRANCA FROM FAT_CLIENTE WHERE CLIENTE = 501"),
              "Rua A, 10|1234567|32340000|11|nova@example.com|COBRANCA");
    // The audit line joins street and number with a blank, while the column uses a comma.
    EXPECT_EQ(Valor("SELECT VALOR_ATUAL FROM GER_LOG_CADASTROS_ITENS WHERE CAMPO = 'LOGRADOURO_ENTREGA'"), "Rua A 10");
    // The previous CEP is read as an integer, so it shows without punctuation.
    EXPECT_EQ(Valor("SELECT VALOR_ANTERIOR || '>' || VALOR_ATUAL FROM GER_LOG_CADASTROS_ITENS WHERE CAMPO = 'CEP_ENTREGA'"),
              "13025000>1234567");
    // There are five keys present (logradouro, cep, telefone, ddd_celular, e-mail), so five lines;
    // logradouro_numero is not a key of its own.
    EXPECT_EQ(Contagem("GER_LOG_CADASTROS_ITENS"), "5");
}

TEST_F(ClienteEscritaTest, NumbersThatDoNotFitTheirColumnLeaveItAsItIs) {
    testkit::ModuloNoBanco m(*db_);
    const std::string antes = "SELECT CEP_ENTREGA || '|' || TELEFONE || '|' || DDD_TELEFONE || '|' || NVL(DDD_CELULAR, -1) "
                              "|| '|' || CELULAR || '|' || NOME FROM FAT_CLIENTE WHERE CLIENTE = 501";
    const std::string original = Valor(antes);
    struct Caso { const char* chave; const char* valor; };
    // Each value fails NumeroDaColuna differently: letters; more digits than the column holds (20
    // and 9 for the 8-digit CEP, 11 for the 10-digit phone); empty text; a leading dash; an
    // exponent; a stray letter.
    const Caso casos[] = {
        {"cep", "abc"}, {"cep", "99999999999999999999"}, {"cep", "123456789"}, {"telefone", "12345678901"},
        {"telefone", ""}, {"ddd_telefone", "-5"}, {"ddd_celular", "1e5"}, {"celular", "9 8765 43x1"},
    };
    for (const Caso& c : casos) {
        const std::string corpo = std::string(R"({"cliente":{"codigo":501,"documento":"12345678909",")") + c.chave +
                                  R"(":")" + c.valor + R"("}})";
        // The refusal still returns the customer number: with no valid key no UPDATE runs, but the
        // header and marker rows are written.
        EXPECT_EQ(m.dm.AtualizaCliente(corpo), std::string(R"({"alteradoCliente":501,"resposta":"Campo )") + c.chave +
                                                   R"( nao alterado: valor invalido! "})")
            << corpo;
        EXPECT_EQ(Valor(antes), original) << corpo;
    }
    EXPECT_EQ(Contagem("GER_LOG_CADASTROS_ITENS"), "0");
    // The good keys of the same request are applied and audited.
    EXPECT_EQ(m.dm.AtualizaCliente(R"({"cliente":{"codigo":501,"documento":"12345678909","nome":"MARIA S",)"
                                   R"("cep":"13.025-001","telefone":"0"}})"),
              R"({"alteradoCliente":501})");
    // celular arrives as a JSON number whose 11 digits exceed the column's 10; nome is still
    // applied, and the refusals are joined in key order.
    EXPECT_EQ(m.dm.AtualizaCliente(R"({"cliente":{"codigo":501,"documento":"12345678909","nome":"MARIA T",)"
                                   R"("cep":"x","celular":99999999999}})"),
              R"({"alteradoCliente":501,"resposta":"Campo cep nao alterado: valor invalido! Campo celular nao )"
              R"(alterado: valor invalido! "})");
    EXPECT_EQ(Valor("SELECT CEP_ENTREGA || '|' || TELEFONE || '|' || NOME FROM FAT_CLIENTE WHERE CLIENTE = 501"),
              "13025001|0|MARIA T");
    // Three lines come from the first good request (nome, cep, telefone), plus nome from the
    // second.
    EXPECT_EQ(Contagem("GER_LOG_CADASTROS_ITENS"), "4");
}

TEST_F(ClienteEscritaTest, MalformedValuesAreRefusedBeforeAnyStatement) {
    // Arrays and objects where a text or number is expected are refused with an error naming the
    // key.
    const std::string corpos[] = {
        R"({"cliente":{"codigo":501,"documento":"12345678909","nome":["A","B"]}})",
        R"({"cliente":{"codigo":501,"documento":"12345678909","telefone":{"n":1}}})",
        R"({"cliente":{"codigo":501,"documento":["12345678909"],"nome":"A"}})",
        R"({"cliente":{"codigo":{"x":501},"documento":"12345678909","nome":"A"}})",
    };
    for (const std::string& corpo : corpos) {
        testkit::RecordingFactory gravadora;
        testkit::FactoryScope escopo(gravadora);
        testkit::ModuloNoBanco m(*db_);
        const std::string r = m.dm.AtualizaCliente(corpo);
        EXPECT_EQ(r.rfind(R"({"resposta":"erro","exception":"Valor invalido na chave \")", 0), 0u) << r;
        // The recording factory shows that no statement reached the database, not even the
        // document look-up.
        EXPECT_TRUE(gravadora.statements().empty()) << corpo;
    }
    testkit::RecordingFactory gravadora;
    testkit::FactoryScope escopo(gravadora);
    testkit::ModuloNoBanco m(*db_);
    // A NUL character fails while the parameters are parsed, which happens before
    // AtualizaCliente's try, so the exception reaches the caller.
    EXPECT_THROW(m.dm.AtualizaCliente(R"({"cliente":{"codigo":501,"documento":"12345678909","nome":"A\u0000B"}})"),
                 std::invalid_argument);
    EXPECT_TRUE(gravadora.statements().empty());
}

// Eight sessions each rename customer 501 six times; because the row is read under an update lock,
// no two updates may see the same previous name.
TEST_F(ClienteEscritaTest, ConcurrentUpdatesAuditEveryValueTheyReplace) {
    constexpr int kSessoes = 8;
    constexpr int kPorSessao = 6;
    {
        // The first update creates the counter rows, so the racing sessions do not all try to
        // insert them.
        testkit::ModuloNoBanco m(*db_);  // counters and sequences made once, before the race
        ASSERT_EQ(m.dm.AtualizaCliente(R"({"cliente":{"codigo":501,"documento":"12345678909","nome":"INICIO"}})"),
                  R"({"alteradoCliente":501})");
    }
    std::vector<std::thread> sessoes;
    std::atomic<int> falhas{0};
    for (int s = 0; s < kSessoes; ++s)
        sessoes.emplace_back([&, s] {
            testkit::ModuloNoBanco m(*db_);
            for (int i = 0; i < kPorSessao; ++i) {
                const std::string nome = std::string("N").append(std::to_string(s)).append("-").append(std::to_string(i));
                if (m.dm.AtualizaCliente(R"({"cliente":{"codigo":501,"documento":"12345678909","nome":")" + nome +
                                         R"("}})") != R"({"alteradoCliente":501})")
                    ++falhas;
            }
        });
    for (auto& t : sessoes) t.join();
    ASSERT_EQ(falhas.load(), 0);
    // The audit lines form one chain from the first name to the stored one.
    std::map<std::string, std::string> seguinte;
    platform::db::ResultSet rs = con_->query(
        "SELECT VALOR_ANTERIOR, VALOR_ATUAL FROM GER_LOG_CADASTROS_ITENS WHERE CAMPO = 'NOME' AND VALOR_ANTERIOR <> "
        "'MARIA SILVA'");
    // A duplicate previous value means two updates replaced the same name, and emplace then
    // returns false.
    for (; !rs.eof(); rs.next()) EXPECT_TRUE(seguinte.emplace(rs.asString(0), rs.asString(1)).second) << rs.asString(0);
    ASSERT_EQ(seguinte.size(), static_cast<std::size_t>(kSessoes * kPorSessao));
    std::string nome = "INICIO";
    // Following the chain 48 steps from INICIO must reach the stored name; a lost update would
    // break it.
    for (int passo = 0; passo < kSessoes * kPorSessao; ++passo) {
        ASSERT_TRUE(seguinte.count(nome)) << "no line replaced " << nome << " after " << passo << " steps";
        nome = seguinte[nome];
    }
    EXPECT_EQ(Valor("SELECT NOME FROM FAT_CLIENTE WHERE CLIENTE = 501"), nome);
}

TEST_F(ClienteEscritaTest, UpdateRefusedWithoutTheDocumentsCustomer) {
    testkit::ModuloNoBanco m(*db_);
    // Each request fails the match of codigo against the customer the document finds. A missing
    // codigo defaults to 0, an empty or unknown document finds nobody, another customer's document
    // gives a different number, and a body without cliente reads as empty.
    const char* corpos[] = {
        R"({"cliente":{"documento":"55555555555","nome":"X"}})",        // nobody: never customer 0
        R"({"cliente":{"codigo":0,"documento":"","nome":"X"}})",
        R"({"cliente":{"codigo":502,"documento":"12345678909","nome":"X"}})",  // someone else's document
        R"({"cliente":{"codigo":501,"documento":"1 OR 1=1","nome":"X"}})",
        R"({"nome":"X"})",
    };
    for (const char* corpo : corpos)
        EXPECT_EQ(m.dm.AtualizaCliente(corpo), R"({"resposta":"cliente nao encontrado"})") << corpo;
    // The refusal comes before GravaAlteracaoCliente, so no audit or marker row exists.
    EXPECT_EQ(Contagem("GER_LOG_CADASTROS"), "0");
    EXPECT_EQ(Contagem("FLY_CLIENTE"), "0");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM FAT_CLIENTE WHERE NOME = 'X'"), "0");
}

TEST_F(ClienteEscritaTest, AFailedStatementLeavesNoHalfWrittenUpdate) {
    const std::string corpo = R"({"cliente":{"codigo":501,"documento":"12345678909","nome":"NOVO","telefone":"1"}})";
    // Creating the counter first keeps the statement count the same in every round; otherwise the
    // first round would insert it and shift the failing positions for the rest.
    con_->execute("INSERT INTO GER_NUMERADOR VALUES (1, 1, 'ID', 'FLY_CLIENTE', 1)");
    // Main-session statements: person, customer, customer row, branch and counter check
    // come before the writes (6: header, 7-8: lines, 9: update, 10: marker).
    for (int falha = 6; falha <= 10; ++falha) {
        testkit::FailingFactory factory(falha);
        testkit::FactoryScope scope(factory);
        testkit::ModuloNoBanco m(*db_);
        const std::string r = m.dm.AtualizaCliente(corpo);
        EXPECT_NE(r.find(R"("resposta":"erro")"), std::string::npos) << falha << ": " << r;
        EXPECT_EQ(Contagem("GER_LOG_CADASTROS"), "0") << falha;
        EXPECT_EQ(Contagem("GER_LOG_CADASTROS_ITENS"), "0") << falha;
        EXPECT_EQ(Contagem("FLY_CLIENTE"), "0") << falha;
        // Every failure after the transaction opened is rolled back, so the row keeps its loaded
        // name and telephone.
        EXPECT_EQ(Valor("SELECT NOME || '/' || TELEFONE FROM FAT_CLIENTE WHERE CLIENTE = 501"), "MARIA SILVA/32345678")
            << falha;
    }
    testkit::ModuloNoBanco m(*db_);
    EXPECT_EQ(m.dm.AtualizaCliente(corpo), R"({"alteradoCliente":501})");
    EXPECT_EQ(Contagem("GER_LOG_CADASTROS_ITENS"), "2");
}

TEST_F(ClienteEscritaTest, NewCustomersPersonsAndCompanies) {
    testkit::ModuloNoBanco m(*db_);
    std::string mensagens;
    // An 11-digit document makes a person. 900 is the next number of the group-wide FAT_CLIENTE
    // counter, and the empty telephone and area code become NULL.
    EXPECT_EQ(m.dm.CadastraClienteNovo(1, 1, "11144477735", "NOVA PESSOA", "", "", "n@example.com", "19", "99887766",
                                       true, mensagens),
              900);
    EXPECT_EQ(mensagens, "");
    // TIPOCLI and BLOQUEIO_CREDITO come from branch 1's parameter rows; F, C, 0 and N are
    // constants of the insert.
    EXPECT_EQ(Valor("SELECT NOME || '|' || FISJUR || '|' || CLIFOR || '|' || SITUACAO_CREDITO || '|' || TIPOCLI || '|' || "
                    "BLOQUEIO_CREDITO || '|' || COBRA_TAXA || '|' || EMPRESA_ORIGEM || '|' || DDD_CELULAR || '|' || "
                    "CELULAR || '|' || ACEITA_CONTATO_FLYCHAT FROM FAT_CLIENTE WHERE CLIENTE = 900"),
              "NOVA PESSOA|F|C|0|N|N|N|1|19|99887766|S");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM FAT_CLIENTE WHERE CLIENTE = 900 AND DDD_TELEFONE IS NULL AND TELEFONE IS NULL"), "1");
    EXPECT_EQ(Valor("SELECT CPF FROM FAT_PESSOA_FISICA WHERE CLIENTE = 900"), "11144477735");

    // A 14-digit document makes a company and draws 901; "(19)", "3234-5678", "+19" and "9
    // 8888.7777" are all accepted and stored as their digits.
    EXPECT_EQ(m.dm.CadastraClienteNovo(1, 1, "00623904000173", "EMPRESA", "(19)", "3234-5678", "", "+19", "9 8888.7777",
                                       false, mensagens),
              901);
    EXPECT_EQ(mensagens, "");
    EXPECT_EQ(Valor("SELECT FISJUR || '|' || DDD_TELEFONE || '|' || TELEFONE || '|' || DDD_CELULAR || '|' || CELULAR || "
                    "'|' || ACEITA_CONTATO_FLYCHAT FROM FAT_CLIENTE WHERE CLIENTE = 901"),
              "J|19|32345678|19|988887777|N");
    // The trailing '|' shows that the state registration is a single blank.
    EXPECT_EQ(Valor("SELECT CGC || '|' || INSCRICAO_ESTADUAL || '|' FROM FAT_PESSOA_JURIDICA WHERE CLIENTE = 901"),
              "00623904000173| |");
    EXPECT_EQ(m.dm.BuscaClientePorDocumento("00623904000173"), 901);
}

TEST_F(ClienteEscritaTest, NewCustomerRefusals) {
    testkit::ModuloNoBanco m(*db_);
    struct Caso {
        int revenda;
        const char* documento;
        const char* dddTelefone;
        const char* telefone;
        const char* dddCelular;
        const char* celular;
        const char* mensagens;
    };
    // Branch 2 has no parameter rows, so both sentences appear; the other cases show document and
    // telephone refusals, several in one call joined in field order.
    const Caso casos[] = {
        {2, "11144477735", "", "", "", "",
         " Parametro Tipo Cliente (em CAC_PARAMETRO) não localizado! Parametro Bloqueio Credito (em FAT_PARAMETRO) "
         "não localizado!"},
        {1, "1) OR (1=1", "", "", "", "", " Documento do cliente inválido!"},
        // Stored as numbers: digits and their usual formatting only.
        {1, "11144477735", "", "33330000 OR 1=1", "", "", " Telefone do cliente inválido (telefone)!"},
        {1, "11144477735", "1a", "3333", "(19", "9888-7777; DELETE",
         " Telefone do cliente inválido (dddTelefone)! Telefone do cliente inválido (celular)!"},
    };
    for (const Caso& c : casos) {
        std::string mensagens;
        EXPECT_EQ(m.dm.CadastraClienteNovo(1, c.revenda, c.documento, "X", c.dddTelefone, c.telefone, "", c.dddCelular,
                                           c.celular, true, mensagens),
                  -1)
            << c.mensagens;
        EXPECT_EQ(mensagens, c.mensagens);
    }
    // No number drawn for a refused customer.
    EXPECT_EQ(Valor("SELECT PROXIMO_NUMERO FROM GER_NUMERADOR WHERE TABELA = 'FAT_CLIENTE'"), "900");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM FAT_CLIENTE WHERE NOME = 'X'"), "0");
}

TEST_F(ClienteEscritaTest, NewCustomerDryRunCollectsTheStatements) {
    // ModoDebug=1 turns on dry run: a number is still drawn, but the statements are only
    // collected.
    testkit::ModuloNoBanco m(*db_, "ModoDebug=1\n");
    std::string mensagens;
    EXPECT_EQ(m.dm.CadastraClienteNovo(1, 1, "11144477735", "SECO", "19", "3232", "", "", "", false, mensagens), 900);
    const std::string& sql = m.dm.TesteSQL();
    EXPECT_EQ(sql.find(" Insere FAT_CLIENTE: INSERT INTO FAT_CLIENTE"), 0u) << sql;
    // The dry-run text shows the empty e-mail as '', the empty cellphone fields as NULL and the
    // CPF unquoted.
    EXPECT_NE(sql.find(", 19, 3232, '', NULL, NULL, 'N' ) Insere FAT_PESSOA_FISICA: INSERT INTO FAT_PESSOA_FISICA "
                       "(CLIENTE, CPF, CONTADOR) VALUES (900, 11144477735, 0)"),
              std::string::npos)
        << sql;
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM FAT_CLIENTE WHERE CLIENTE = 900"), "0");
}

TEST_F(ClienteEscritaTest, NewCustomerIsWrittenWholeOrNotAtAll) {
    // Statements of the main session: two parameter checks, the same two again, the
    // customer insert, the person insert (6).
    testkit::FailingFactory factory(6);
    testkit::FactoryScope scope(factory);
    testkit::ModuloNoBanco m(*db_);
    std::string mensagens;
    // The person insert fails after the customer insert; Incluir's own transaction takes the
    // customer insert back, and CadastraClienteNovo lets the DbError through.
    EXPECT_THROW(m.dm.CadastraClienteNovo(1, 1, "11144477735", "METADE", "", "", "", "", "", true, mensagens),
                 platform::db::DbError);
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM FAT_CLIENTE WHERE NOME = 'METADE'"), "0");
}

// The consent flag is written as 'S' or 'N' and can be turned back.
TEST_F(ClienteEscritaTest, ChannelConsentFlag) {
    testkit::ModuloNoBanco m(*db_);
    m.dm.AtualizaAceitaContatoCanal(503, true);
    EXPECT_EQ(Valor("SELECT ACEITA_CONTATO_FLYCHAT FROM FAT_CLIENTE WHERE CLIENTE = 503"), "S");
    m.dm.AtualizaAceitaContatoCanal(503, false);
    EXPECT_EQ(Valor("SELECT ACEITA_CONTATO_FLYCHAT FROM FAT_CLIENTE WHERE CLIENTE = 503"), "N");
}

}  // namespace
}  // namespace korvane
