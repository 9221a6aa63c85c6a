#include "database_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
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
    // The branch was added: the file's mistake is over.
    EXPECT_EQ(Sonda(pasta, Contagem("1", std::string("1"))),
              "veltrakorvane: Configuração " + pasta.dir() + "VeltraKorvane.ini lida sem problemas de novo\n");
    EXPECT_NE(Sonda(pasta, Contagem("0", std::nullopt)), "");  // and removed again
}

// The settings file edited between probes: a pair the DMS lacks is a mistake of the file, told
// when found, ended by a pair the DMS has (with the file's all-clear once no other mistake of
// it is left), and told again when it comes back.
TEST_F(SondaDoBancoTest, APairTheDmsLacksEndsWhenMendedAndIsToldAgainWhenItComesBack) {
    const std::string dms = " não são uma revenda do DMS (ORACLE DSN=dms, usuário KTR): ";
    const std::string preencha = "; preencha Empresa e Revenda com os códigos da revenda\n";
    // @ stands for the settings file.
    const auto semEmpresa = [&](const std::string& e, const std::string& r) {
        return "veltrakorvane: Configuração @: Empresa=" + e + " e Revenda=" + r + dms + "a empresa " + e +
               " não está em GER_REVENDA" + preencha;
    };
    const auto semRevenda = [&](const std::string& e, const std::string& r) {
        return "veltrakorvane: Configuração @: Empresa=" + e + " e Revenda=" + r + dms + "a empresa " + e +
               " não tem a revenda " + r + " em GER_REVENDA" + preencha;
    };
    const std::string tudoBem = "veltrakorvane: Configuração @ lida sem problemas de novo\n";
    const std::string digitacao =
        "veltrakorvane: Configuração @, linha 7: seção [Databse] desconhecida (erro de digitação?); não é lida\n";
    const auto nenhuma = [] { return Contagem("0", std::nullopt); };
    const auto semEla = [] { return Contagem("2", std::string("0")); };
    const auto achada = [] { return Contagem("2", std::string("1")); };
    struct Passo {
        std::string empresaRevenda, resto;  // resto: lines after [Database]
        std::function<ResultSet()> resposta;
        std::string dito;
    };
    struct Caso {
        const char* nome;
        std::vector<Passo> passos;
    };
    const Caso casos[] = {
        {"a company mended and back",
         {{"Empresa=9\nRevenda=1\n", "", nenhuma, semEmpresa("9", "1")},
          {"Empresa=1\nRevenda=1\n", "", achada, tudoBem},
          {"Empresa=9\nRevenda=1\n", "", nenhuma, semEmpresa("9", "1")}}},
        {"a branch mended and back",
         {{"Empresa=1\nRevenda=7\n", "", semEla, semRevenda("1", "7")},
          {"Empresa=1\nRevenda=1\n", "", achada, tudoBem},
          {"Empresa=1\nRevenda=7\n", "", semEla, semRevenda("1", "7")}}},
        {"one pair the DMS lacks for another",
         {{"Empresa=9\nRevenda=1\n", "", nenhuma, semEmpresa("9", "1")},
          {"Empresa=8\nRevenda=1\n", "", nenhuma, semEmpresa("8", "1")},
          {"Empresa=8\nRevenda=1\n", "", nenhuma, ""},
          {"Empresa=1\nRevenda=1\n", "", achada, tudoBem},
          {"Empresa=1\nRevenda=1\n", "", achada, ""}}},
        {"a misspelt section mended first",
         {{"Empresa=9\nRevenda=1\n", "[Databse]\n", nenhuma, digitacao + semEmpresa("9", "1")},
          {"Empresa=9\nRevenda=1\n", "", nenhuma, ""},
          {"Empresa=1\nRevenda=1\n", "", achada, tudoBem}}},
        {"the pair mended first",
         {{"Empresa=9\nRevenda=1\n", "[Databse]\n", nenhuma, digitacao + semEmpresa("9", "1")},
          {"Empresa=1\nRevenda=1\n", "[Databse]\n", achada, ""},
          {"Empresa=1\nRevenda=1\n", "", achada, tudoBem}}},
        {"a pair the DMS has from the first",
         {{"Empresa=1\nRevenda=1\n", "", achada, ""}, {"Empresa=1\nRevenda=1\n", "", achada, ""}}},
    };
    for (const Caso& c : casos) {
        testkit::ConfigFolder pasta("");
        const std::string arquivo = pasta.file("VeltraKorvane.ini");
        for (std::size_t i = 0; i < c.passos.size(); ++i) {
            const Passo& p = c.passos[i];
            // Written aside and moved in, as an editor saves: read again by the probe.
            std::ofstream(arquivo + ".novo") << Ini(p.empresaRevenda) << p.resto;
            std::filesystem::rename(arquivo + ".novo", arquivo);
            std::string dito = Sonda(pasta, p.resposta());
            for (std::size_t at; (at = dito.find(arquivo)) != std::string::npos;) dito.replace(at, arquivo.size(), "@");
            EXPECT_EQ(dito, p.dito) << c.nome << ", step " << i + 1;
        }
    }
}

TEST_F(SondaDoBancoTest, ADatabaseOutOfReachFailsTheProbeWithoutALookUp) {
    testkit::ConfigFolder pasta("[Config]\nEmpresa=9\n[Database]\nBanco=DB2\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SondaBanco(pasta.dir()));
    const std::string avisos = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(avisos.find("GER_REVENDA"), std::string::npos) << avisos;
    EXPECT_TRUE(factory_.statements().empty());
}
