// Statement texts of the parts catalogue and service orders in both dialects.
#include <gtest/gtest.h>

#include "records/statement_test_support.h"

namespace korvane {
namespace {

// A substring check, so each expectation pins only a fragment and the rest of the statement may
// differ between the dialects.
bool Contem(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

using CatalogoInstrucoesTest = testkit::InstrucoesDoBanco;

TEST_P(CatalogoInstrucoesTest, PartsOfTheConfiguredBranchWithUnsetQuantitiesAsZero) {
    // The body asks for branch 7.7, yet the statement must name 1 and 1, so the test checks that
    // the branch comes from the configured settings and not from the request.
    auto s = Depois([&] { dm_.RetornaPrecoPecas(R"({"empresaRevenda":"7.7"})"); });
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(Contem(s[0], "WHERE PIE.EMPRESA = 1 AND PIR.REVENDA = 1 AND PIE.SITUACAO = 'A'")) << s[0];
    EXPECT_TRUE(Contem(s[0], "COALESCE(PIR.QTD_COMPROMETIDA, 0)) AS DECIMAL(12, 2)) DISPONIVEL")) << s[0];
    EXPECT_TRUE(Contem(s[0], "PP.PRECO_PUBLICO_ATUAL FROM PEC_PARAMETRO PP WHERE PP.EMPRESA = 1 AND PP.REVENDA = 1")) << s[0];
}

// Each test of the suite runs once per dialect name.
INSTANTIATE_TEST_SUITE_P(Dialetos, CatalogoInstrucoesTest, ::testing::Values("ORACLE", "SQLSERVER"));

}  // namespace
}  // namespace korvane
