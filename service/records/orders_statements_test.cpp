// Statement texts of the parts catalogue and the sales order in both dialects, on a recording
// connection.
#include <gtest/gtest.h>

#include "records/statement_test_support.h"

#include <algorithm>

namespace korvane {
namespace {

using testkit::Contem;
using testkit::Linha;

using platform::db::Column;
using platform::db::FieldType;
using platform::db::ResultSet;

using CatalogoInstrucoesTest = testkit::InstrucoesDoBanco;

// The request names branch 7.7, yet the WHERE clause must carry EMPRESA = 1 and REVENDA = 1. The
// parts query therefore takes the configured branch, and exactly one statement is expected.
// COALESCE turns an unset committed quantity into 0 before the subtraction.
TEST_P(CatalogoInstrucoesTest, PartsOfTheConfiguredBranchWithUnsetQuantitiesAsZero) {
    auto s = Depois([&] { dm_.RetornaPrecoPecas(R"({"empresaRevenda":"7.7"})"); });
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(Contem(s[0], "WHERE PIE.EMPRESA = 1 AND PIR.REVENDA = 1 AND PIE.SITUACAO = 'A'")) << s[0];
    EXPECT_TRUE(Contem(s[0], "COALESCE(PIR.QTD_COMPROMETIDA, 0)) AS DECIMAL(12, 2)) DISPONIVEL")) << s[0];
    EXPECT_TRUE(Contem(s[0], "PP.PRECO_PUBLICO_ATUAL FROM PEC_PARAMETRO PP WHERE PP.EMPRESA = 1 AND PP.REVENDA = 1")) << s[0];
}

TEST_P(CatalogoInstrucoesTest, SalesOrderLocksTheVehicleBeforeItsChecksInTheTransaction) {
    // The responder answers each lookup the order needs by matching a fragment of its text, and
    // any other statement gets nullopt. The client row repeats one value across 22 columns, and
    // the vehicle row has 10 columns.
    factory_.shared().setResponder([](const std::string& sql) -> std::optional<ResultSet> {
        if (Contem(sql, "FROM FAT_VENDEDOR")) return Linha({"10"});
        if (Contem(sql, "FROM FAT_PESSOA_FISICA"))
            return ResultSet({Column{"CLIENTE", FieldType::String}, Column{"CPF", FieldType::String},
                              Column{"DTA_NASCIMENTO", FieldType::DateTime}},
                             {{std::string("801"), std::string("80180180180"), std::nullopt}});
        if (Contem(sql, "FROM FAT_CLIENTE WHERE CLIENTE")) return Linha(std::vector<std::string>(22, "801"));
        if (Contem(sql, "FROM OFI_FICHA_SEGUIMENTO OFS")) return Linha({"C1234567890"});
        if (Contem(sql, "FROM FAT_CEP")) return Linha({"13000000", "SP", "RUA A, 1", "B", "C"});
        if (Contem(sql, "SITUACAO_VEICULO_FLYCHAT")) return Linha({"1"});
        if (Contem(sql, "vs.DISP_VENDA")) return Linha({"1", "1", "C1234567890", "P", "N", "", "L", "S", "V1", "5"});
        return std::nullopt;
    });
    auto s = Depois([&] {
        dm_.GeracaoPedidoVenda(R"({"Cnpj":"1.1","CpfVendedor":"1","Cliente":{"CnpjCpf":"80180180180","Cep":"13000000"},)"
                               R"("Veiculo":{"Chassi":"C1234567890"}})");
    });
    // The lock is found by its SELECT prefix and then compared whole per dialect. SQL Server puts
    // UPDLOCK, ROWLOCK as a table hint after the table name, while the other dialect appends FOR
    // UPDATE at the end.
    const auto trava = std::find_if(s.begin(), s.end(), [](const std::string& x) { return Contem(x, "SELECT VEICULO FROM VEI_VEICULO"); });
    ASSERT_NE(trava, s.end());
    EXPECT_EQ(*trava, SqlServer() ? "SELECT VEICULO FROM VEI_VEICULO WITH (UPDLOCK, ROWLOCK) WHERE EMPRESA = 1 AND CHASSI = 'C1234567890'"
                                  : "SELECT VEICULO FROM VEI_VEICULO WHERE EMPRESA = 1 AND CHASSI = 'C1234567890' FOR UPDATE");
    // A BEGIN must come before the lock, so the lock is taken inside the transaction. The
    // statement right after it must be the vehicle check that joins on the vehicle's company and
    // number.
    EXPECT_NE(std::find(s.begin(), trava, "BEGIN"), trava);
    EXPECT_TRUE(Contem(*(trava + 1), "vp.EMPRESA_VEICULO = vv.EMPRESA AND vp.VEICULO = vv.VEICULO")) << *(trava + 1);
}

// Each test runs once per dialect name, and SqlServer() in a test body tells the two runs apart.
INSTANTIATE_TEST_SUITE_P(Dialetos, CatalogoInstrucoesTest, ::testing::Values("ORACLE", "SQLSERVER"));

}  // namespace
}  // namespace korvane
