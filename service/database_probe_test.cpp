#include "database_probe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/result_set.h"
#include "test_support.h"

using namespace korvane;
using platform::db::FieldType;
using platform::db::ResultSet;

namespace {

// GER_REVENDA's answer: the company's branches, and how many of them are the settings' one
// (NULL when the company has none).
ResultSet Contagem(const std::string& daEmpresa, std::optional<std::string> destaRevenda) {
    return ResultSet({{"C", FieldType::LargeInt}, {"S", FieldType::LargeInt}}, {{daEmpresa, destaRevenda}});
}

class SondaDoBancoTest : public ::testing::Test {
protected:
    // The probe with this GER_REVENDA answer; what it told on the standard error.
    std::string Sonda(const testkit::ConfigFolder& pasta, ResultSet resposta) {
        factory_.shared().addResult(std::move(resposta));
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(SondaBanco(pasta.dir()));
        return ::testing::internal::GetCapturedStderr();
    }
    static std::string Ini(const std::string& empresaRevenda) {
        return "[Config]\n" + empresaRevenda + "LinkPag=http://127.0.0.1:9/api\n[Database]\nConexao=DSN=dms\n";
    }

    testkit::RecordingFactory factory_;
    testkit::FactoryScope escopo_{factory_};
};

}  // namespace

TEST_F(SondaDoBancoTest, ACompanyOrBranchTheDmsLacksIsToldWithTheCodesAndTheFile) {
    struct Caso {
        std::string empresaRevenda;
        ResultSet resposta;
        std::string falta;  // empty: nothing told
    };
    const std::vector<Caso> casos = {
        {"", Contagem("0", std::nullopt), "Empresa=0 e Revenda=0 não são uma revenda do DMS (ORACLE DSN=dms, usuário KTR): a empresa 0 não está em GER_REVENDA"},
        {"Empresa=9\nRevenda=9\n", Contagem("0", std::nullopt), "Empresa=9 e Revenda=9 não são uma revenda do DMS (ORACLE DSN=dms, usuário KTR): a empresa 9 não está em GER_REVENDA"},
        {"Empresa=1\nRevenda=9\n", Contagem("2", std::string("0")), "Empresa=1 e Revenda=9 não são uma revenda do DMS (ORACLE DSN=dms, usuário KTR): a empresa 1 não tem a revenda 9 em GER_REVENDA"},
        {"Empresa=1\nRevenda=2\n", Contagem("2", std::string("1")), ""},
    };
    for (const Caso& c : casos) {
        testkit::ConfigFolder pasta(Ini(c.empresaRevenda));
        factory_.shared().clear();
        const std::string avisos = Sonda(pasta, c.resposta);
        EXPECT_EQ(avisos, c.falta.empty() ? std::string() : "veltrakorvane: Configuração " + pasta.dir() +
                                                                  "VeltraKorvane.ini: " + c.falta +
                                                                  "; preencha Empresa e Revenda com os códigos da revenda\n")
            << c.empresaRevenda;
        // Numbers of the settings in the statement, nothing else.
        ASSERT_FALSE(factory_.statements().empty());
        EXPECT_EQ(factory_.statements().back().find("SELECT COUNT(*), SUM(CASE WHEN REVENDA = "), 0u)
            << factory_.statements().back();
        EXPECT_NE(factory_.statements().back().find("FROM GER_REVENDA WHERE EMPRESA = "), std::string::npos);
    }
}

TEST_F(SondaDoBancoTest, ToldOnceWhileItLastsAndAgainWhenItComesBack) {
    testkit::ConfigFolder pasta(Ini("Empresa=5\nRevenda=5\n"));
    EXPECT_NE(Sonda(pasta, Contagem("0", std::nullopt)), "");
    EXPECT_EQ(Sonda(pasta, Contagem("0", std::nullopt)), "");  // the same settings checked again
    EXPECT_EQ(Sonda(pasta, Contagem("1", std::string("1"))), "");  // the branch was added
    EXPECT_NE(Sonda(pasta, Contagem("0", std::nullopt)), "");  // and removed again
}

TEST_F(SondaDoBancoTest, ADatabaseOutOfReachFailsTheProbeWithoutALookUp) {
    testkit::ConfigFolder pasta("[Config]\nEmpresa=9\n[Database]\nBanco=DB2\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SondaBanco(pasta.dir()));
    const std::string avisos = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(avisos.find("GER_REVENDA"), std::string::npos) << avisos;
    EXPECT_TRUE(factory_.statements().empty());
}
