/*
 * Checks how the module turns a request's company and branch key into a pair: the dotted forms and
 * other forms that need no query, the 14-character registration-number lookup with its SQL text
 * and quoting, the log line of the settings pair, and the same forms on a seeded test database
 * when one is available. Every settings text here sets Empresa=5 and Revenda=6, the pair a key
 * falls back to.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data_module.h"
#include "db/testing/test_database.h"
#include "test_support.h"

using namespace korvane;
using platform::db::FieldType;
using platform::db::ResultSet;
using platform::db::testing::TestDatabase;

namespace {

// Traced through the table below: "3.x" gives 3.0 because a field that is no number counts as 0,
// "1.2.3" uses only the first two fields, "12.345.678/0001-10" splits on its dots into 12 and 345,
// and "99999999999.1" gives company 0 because the value exceeds INT_MAX.
struct Caso {
    std::string texto;
    int empresa, revenda;
};

// Forms that never reach the database (settings pair 5.6).
const Caso kSemConsulta[] = {
    {"3.7", 3, 7},
    {" 3 . 7 ", 3, 7},
    {"3.x", 3, 0},
    {"3", 5, 6},
    {".7", 0, 7},
    {"1.2.3", 1, 2},
    {"12.345.678/0001-10", 12, 345},
    {"", 5, 6},
    {"1234567800011", 5, 6},    // 13 digits
    {"123456780001100", 5, 6},  // 15 digits
    {"12345678000110", 5, 6},   // the placeholder
    {"99999999999.1", 0, 1},    // beyond an integer
    {"-2.3", -2, 3},
};

std::string Config(const std::string& conexao, const std::string& log) {
    // LogAtivo=1 only when a log path is given.
    return "[Config]\nEmpresa=5\nRevenda=6\nLinkPag=http://x\nLogAtivo=" + std::string(log.empty() ? "0" : "1") +
           "\nArquivoLog=" + log + "\n[Database]\nBanco=ORACLE\nConexao=" + conexao + "\n";
}

std::string LeArquivo(const std::string& caminho) {
    // Binary mode keeps the \r\n line ends that the size check counts.
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class EscopoTexto : public ::testing::Test {
protected:
    EscopoTexto() : scope_(factory_), config_(Config("srv01:DMS", "")) {
        dm_.InicializaBanco(config_.dir());
        // Cleared so that statements() holds only what the test's own calls send; the connection
        // opens on the first query.
        factory_.shared().clear();
    }
    testkit::RecordingFactory factory_;
    testkit::FactoryScope scope_;
    testkit::ConfigFolder config_;
    TdmVeltraKorvane dm_;
};

}  // namespace

TEST_F(EscopoTexto, FormsResolvedWithoutTheDatabase) {
    for (const auto& c : kSemConsulta) {
        int empresa = -99, revenda = -99;
        dm_.SeparaEmpresaRevenda(c.texto, empresa, revenda);
        EXPECT_EQ(empresa, c.empresa) << "'" << c.texto << "'";
        EXPECT_EQ(revenda, c.revenda) << "'" << c.texto << "'";
    }
    // Checked once after the loop: none of the forms above reached the factory.
    EXPECT_TRUE(factory_.statements().empty());
}

TEST_F(EscopoTexto, RegistrationNumberLookup) {
    struct Busca {
        std::string cnpj;
        std::string sql;
    };
    // Each key has no dot and 14 characters, so it is looked up. The second key reaches 14 with
    // its quotes and blanks, and each quote is doubled in the literal. The third key is 13 digits
    // and a ç, which makes 15 bytes.
    const Busca buscas[] = {
        {"11222333000181", "SELECT EMPRESA,REVENDA FROM GER_REVENDA WHERE CNPJ = '11222333000181'"},
        // A quote cannot end the literal.
        {"1' OR '1'='1'-", "SELECT EMPRESA,REVENDA FROM GER_REVENDA WHERE CNPJ = '1'' OR ''1''=''1''-'"},
        // Fourteen characters, not bytes.
        {"1122233300018\xC3\xA7", "SELECT EMPRESA,REVENDA FROM GER_REVENDA WHERE CNPJ = '1122233300018\xC3\xA7'"},
    };
    for (const auto& b : buscas) {
        factory_.shared().clear();
        // Queued anew for each case because the factory was just cleared; the second row must be
        // ignored.
        factory_.shared().addResult(
            ResultSet({{"EMPRESA", FieldType::Integer}, {"REVENDA", FieldType::Integer}},
                      {{std::string("2"), std::string("7")}, {std::string("3"), std::string("8")}}));
        int empresa = 0, revenda = 0;
        dm_.SeparaEmpresaRevenda(b.cnpj, empresa, revenda);
        EXPECT_EQ(factory_.statements(), std::vector<std::string>{b.sql});
        EXPECT_EQ(empresa, 2) << b.cnpj;  // the first row
        EXPECT_EQ(revenda, 7) << b.cnpj;
    }
}

TEST_F(EscopoTexto, LookupKeepsThePairPassedInAndRaisesDatabaseErrors) {
    int empresa = 11, revenda = 12;
    // The placeholder returns before any query, leaving 11 and 12 as they were.
    dm_.BuscaEmpresaRevendaPorCnpj("12345678000110", empresa, revenda);
    EXPECT_TRUE(factory_.statements().empty());
    factory_.shared().addResult(ResultSet({{"EMPRESA", FieldType::Integer}, {"REVENDA", FieldType::Integer}}, {}));
    // An empty result also leaves the pair that was passed in.
    dm_.BuscaEmpresaRevendaPorCnpj("00000000000000", empresa, revenda);
    EXPECT_EQ(std::make_pair(empresa, revenda), std::make_pair(11, 12));

    factory_.shared().setResponder([](const std::string&) -> std::optional<ResultSet> {
        throw platform::db::DbError("ORA-03113: end-of-file on communication channel");
    });
    // Neither method catches, so the database error reaches the caller of SeparaEmpresaRevenda.
    EXPECT_THROW(dm_.SeparaEmpresaRevenda("11222333000181", empresa, revenda), platform::db::DbError);
}

TEST(GravaLogEmpresaRevenda, WritesTheSettingsPairWhenLoggingIsOn) {
    testkit::RecordingFactory factory;
    testkit::FactoryScope scope(factory);
    for (const bool ativo : {true, false}) {
        testkit::ConfigFolder config("");
        const std::string log = config.file("svc.log");
        std::ofstream(config.file("VeltraKorvane.ini")) << Config("srv01:DMS", ativo ? log : "");
        TdmVeltraKorvane dm;
        dm.InicializaBanco(config.dir());
        // Removed after InicializaBanco, whose start-up and URL lines would otherwise be in the
        // file, so only the one entry under test is left.
        std::filesystem::remove(log);
        int empresa = 0, revenda = 0;
        dm.SeparaEmpresaRevenda("3.7", empresa, revenda);
        dm.GravaLogEmpresaRevenda();
        if (ativo) {
            const std::string texto = LeArquivo(log);
            // The expected length is that of one entry with a timestamp of that pattern's width,
            // so the file holds exactly one line.
            EXPECT_EQ(texto.size(), std::string("dd-mm-yy HH:nn:ss.zzz - Empresa e Revenda <5.6>\r\n").size()) << texto;
            EXPECT_NE(texto.find(" - Empresa e Revenda <5.6>\r\n"), std::string::npos) << texto;
        } else {
            EXPECT_FALSE(std::filesystem::exists(log));
        }
    }
}

// The same forms on the test database, with GER_REVENDA rows.
class EscopoBanco : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created once for the whole suite from the fixture script; when no database is available,
        // db_ stays empty and SetUp skips each test before db_ is used.
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("CompanyScope", {"db/fixtures/company_scope.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        config_ = std::make_unique<testkit::ConfigFolder>(Config(db_->connectionString(), ""));
        dm_.InicializaBanco(config_->dir());
        // An empty sPbMensagem shows that InicializaBanco caught no failure with the test
        // database's connection string.
        ASSERT_EQ(dm_.sPbMensagem, "");
    }
    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<testkit::ConfigFolder> config_;
    TdmVeltraKorvane dm_;
};

TEST_F(EscopoBanco, EveryFormOfTheKey) {
    std::vector<Caso> casos(std::begin(kSemConsulta), std::end(kSemConsulta));
    // Lookups against the seeded rows. A 14-character key that matches no CNPJ keeps the settings
    // pair 5.6, and "9988877700016 " reaches 14 characters only with its trailing blank, which is
    // not trimmed.
    casos.insert(casos.end(), {
                                  {"11222333000181", 1, 1},
                                  {"99888777000166", 2, 7},
                                  {"00000000000000", 5, 6},   // no shop holds it
                                  {"1' OR '1'='1'-", 5, 6},   // quoted, so simply not found
                                  {"9988877700016 ", 5, 6},   // the blank is part of the number
                              });
    for (const auto& c : casos) {
        int empresa = -99, revenda = -99;
        dm_.SeparaEmpresaRevenda(c.texto, empresa, revenda);
        EXPECT_EQ(empresa, c.empresa) << "'" << c.texto << "'";
        EXPECT_EQ(revenda, c.revenda) << "'" << c.texto << "'";
    }
    // The placeholder is never looked up, though shop 9.9 holds it.
    int empresa = 1, revenda = 1;
    // The starting pair 1.1 differs from the pair stored for the placeholder, so an unchanged
    // result shows that no query ran.
    dm_.BuscaEmpresaRevendaPorCnpj("12345678000110", empresa, revenda);
    EXPECT_EQ(std::make_pair(empresa, revenda), std::make_pair(1, 1));
}
