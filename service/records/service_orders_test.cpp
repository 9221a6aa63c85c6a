// Service-order totals and lines, and the parts catalogue, against the test database.
#include <gtest/gtest.h>

#include "records/records_test_support.h"

namespace korvane {
namespace {

class OrdensTest : public testkit::SuiteNoBanco<OrdensTest> {
public:
    static constexpr const char* kNome = "Ordens";
    static std::vector<std::string> Fixtures() { return {"db/fixtures/service_orders.sql"}; }
};

const char* const kItens7001 =
    R"("itens":[{"os":"7001","servico":"1","maodeobra":"500","quantidade":"1.500","valorUnitario":"100.00",)"
    R"("total":"150.00000"},{"os":"7001","servico":"2","maodeobra":"501","quantidade":"0.336","valorUnitario":"1.00",)"
    R"("total":"0.33600"},{"os":"7001","peca":"8001","descricao":"TAPETE","quantidade":"0.006",)"
    R"("valorUnitario":"1.00","total":"0.00600"},{"os":"7001","peca":"8101","descricao":"FILTRO DE OLEO",)"
    R"("quantidade":"2.000","valorUnitario":"45.50","total":"91.00000"}])";

TEST_F(OrdensTest, FindingTheOrder) {
    struct Caso {
        const char* pedido;
        const char* precoOs;
        std::string itensOs;
    };
    const Caso casos[] = {
        // Each total cut before the sum, against the sums cut once after.
        {R"({"empresaRevenda":"1.1","numOS":7001})", R"({"precoOs":{"Nro OS":7001,"precoMo":150.33,"precoPeca":91,"precoTotal":241.33}})",
         std::string(R"({"itensOs":{"Nro OS":7001,"precoMo":150.33,"precoPeca":91,"precoTotal":241.34,)") + kItens7001 + "}}"},
        // "abc" counts as absent; the plate finds the open order, the closed one is skipped.
        {R"({"empresaRevenda":"1.1","numOS":"abc","placa":"OSA1A11"})",
         R"({"precoOs":{"Nro OS":7001,"precoMo":150.33,"precoPeca":91,"precoTotal":241.33}})",
         std::string(R"({"itensOs":{"Nro OS":7001,"precoMo":150.33,"precoPeca":91,"precoTotal":241.34,)") + kItens7001 + "}}"},
        // Not launched: only the lines find it; no lines answer 0.
        {R"({"empresaRevenda":"1.1","placa":"OSB2B22","docCliente":"70170170170"})",
         R"({"precoOs":{"resultado":"Nenhuma OS encontrada!"}})",
         R"({"itensOs":{"Nro OS":7002,"precoMo":0,"precoPeca":0,"precoTotal":0,"itens":[]}})"},
        // A closed order given by number counts nothing.
        {R"({"empresaRevenda":"1.1","numOS":7003})", R"({"precoOs":{"Nro OS":7003,"precoMo":0,"precoPeca":0,"precoTotal":0}})",
         R"({"itensOs":{"Nro OS":7003,"precoMo":0,"precoPeca":0,"precoTotal":0,"itens":[]}})"},
        // Another branch's contact of the same number does not lend its plate.
        {R"({"empresaRevenda":"1.1","placa":"OSC3C33"})", R"({"precoOs":{"resultado":"Nenhuma OS encontrada!"}})",
         R"({"itensOs":{"resultado":"Nenhuma OS encontrada!"}})"},
        {R"({"empresaRevenda":"1.1","placa":"X' OR 'A'='A"})", R"({"precoOs":{"resultado":"Nenhuma OS encontrada!"}})",
         R"({"itensOs":{"resultado":"Nenhuma OS encontrada!"}})"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(dm().RetornaPrecoOs(c.pedido), c.precoOs) << c.pedido;
        EXPECT_EQ(dm().RetornaItensOS(c.pedido), c.itensOs) << c.pedido;
    }
}

TEST_F(OrdensTest, WithoutNumberCustomerOrPlate) {
    const std::string falta = R"({"resposta":"Necess\u00E1rio informar uma dessas entradas: numOs ou docCliente ou placa"})";
    for (const char* pedido : {"{}", R"({"numOS":0})", R"({"docCliente":"99999999999"})", R"({"docCliente":"1 OR 1=1"})"}) {
        EXPECT_EQ(dm().RetornaPrecoOs(pedido), falta) << pedido;
        EXPECT_EQ(dm().RetornaItensOS(pedido), falta) << pedido;
    }
}

TEST_F(OrdensTest, PartsCatalogueOfTheConfiguredBranch) {
    // 8101 from the branch's tables with 10 - (1 + 2) available; 8001 from its own prices. The
    // request's branch is ignored and 8101's stock at branch 1.2 is not listed.
    EXPECT_EQ(dm().RetornaPecas(R"({"empresaRevenda":"2.1"})"),
              R"({"pecasacessorios":[{"codigo":"PUB-P1","descricao":"FILTRO DE OLEO","unidade":"UN","preco":95.5,)"
              R"("marca":"MARCA A","quantidade_embalagem":1,"disponivel":"7.00","identificacao":"PE\u00C7AS"},)"
              R"({"codigo":"PUB-A1","descricao":"TAPETE","unidade":"JG","preco":200.25,"marca":"MARCA B",)"
              R"("quantidade_embalagem":4,"disponivel":"3.00","identificacao":"ACESS\u00D3RIOS"}]})");
    EXPECT_EQ(dm().RetornaPrecoPecas(""),
              R"({"precospecasacessorios":[{"codigo":"PUB-P1","descricao":"FILTRO DE OLEO","unidade":"UN",)"
              R"("preco_a_vista":95.5,"marca":"MARCA A","quantidade_embalagem":1,"preco":120,"disponivel":"7.00",)"
              R"("identificacao":"PE\u00C7AS"},{"codigo":"PUB-A1","descricao":"TAPETE","unidade":"JG",)"
              R"("preco_a_vista":200.25,"marca":"MARCA B","quantidade_embalagem":4,"preco":250,"disponivel":"3.00",)"
              R"("identificacao":"ACESS\u00D3RIOS"}]})");
}

TEST_F(OrdensTest, EmptyCatalogue) {
    testkit::ConfigFolder config("[Config]\nEmpresa=3\nRevenda=1\n[Database]\nBanco=ORACLE\nConexao=" +
                                 db_->connectionString() + "\n");
    TdmVeltraKorvane outra;
    outra.InicializaBanco(config.dir());
    EXPECT_EQ(outra.RetornaPecas(""), R"({"resposta":"nenhuma pe\u00E7a em estoque"})");
    EXPECT_EQ(outra.RetornaPrecoPecas(""), R"({"resposta":"nenhuma pe\u00E7a em estoque"})");
    outra.EncerraConexoes();
}

}  // namespace
}  // namespace korvane
