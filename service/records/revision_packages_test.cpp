// Revision and service packages against the test database; the portal source against the
// stand-in portal library of the tree.
#include <gtest/gtest.h>

#include <algorithm>

#include "integration/portal_client.h"
#include "json/parser.h"
#include "json/writer.h"
#include "records/records_test_support.h"

namespace korvane {
namespace {

// Suite run against the test database with the revision-package fixture loaded. The class passes
// itself to the SuiteNoBanco template, which gives the tests dm(). kNome and Fixtures are the
// static members it supplies to that base.
class PacotesTest : public testkit::SuiteNoBanco<PacotesTest> {
public:
    static constexpr const char* kNome = "Pacotes";
    // The rows the tests below rely on, such as model ON10 and chassis 9BGKS48U0PG777777, are
    // expected to come from this one script.
    static std::vector<std::string> Fixtures() { return {"db/fixtures/revision_packages.sql"}; }
};

// One member of every package, sorted.
std::vector<std::string> Membros(const std::string& resposta, const char* membro) {
    // Parses the reply and collects one member from each entry of its revisoes array. A reply
    // without that array, such as an error object, gives an empty list.
    const platform::json::Value v = platform::json::parseObject(resposta);
    std::vector<std::string> out;
    const platform::json::Value* lista = v.find("revisoes");
    if (!lista) return out;
    // text() turns numeric members into their text form, which is what the checks on valor ("190",
    // "199.99") compare against.
    for (std::size_t i = 0; i < lista->size(); ++i) out.push_back(lista->at(i).find(membro)->text());
    // Sorting makes the checks independent of the order in which the database returns the
    // packages.
    std::sort(out.begin(), out.end());
    return out;
}

using Textos = std::vector<std::string>;

// Model and year select the cycle packages. Revision 1 has kit 100 priced at 190 = 40 parts + 150
// labour. Revision 2 has no kit but is still returned, with an empty kit and zero values.
TEST_F(PacotesTest, CyclePackagesOfAModel) {
    EXPECT_EQ(dm().RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","codigoModelo":"ON10","anoModelo":2020})"),
              R"({"revisoes":[{"idLoja":"1.1","codigo":"1","descricao":"REVISAO 10.000 KM","codigoModeloVeiculo":"ON10",)"
              R"("descricaoModeloVeiculo":"ONIX 1.0","valor":190,"tempo":1.5,"km":"10000","kit":"100","valorPecas":40,)"
              R"("valorServico":150},{"idLoja":"1.1","codigo":"2","descricao":"REVISAO 20.000 KM",)"
              R"("codigoModeloVeiculo":"ON10","descricaoModeloVeiculo":"ONIX 1.0","valor":0,"tempo":0,"km":"20000",)"
              R"("kit":"","valorPecas":0,"valorServico":0}]})");
    // The request's brand wins over the branch's.
    EXPECT_EQ(Membros(dm().RetornaPacotesRevisoes(
                          R"({"empresaRevenda":"1.1","codigoModelo":"ON10","anoModelo":2020,"marca":"TOYO"})"),
                      "descricaoModeloVeiculo"),
              (Textos{"ONIX 1.0 TOYO", "ONIX 1.0 TOYO"}));
}

TEST_F(PacotesTest, CyclePackagesOfAChassisAreItsPendingRevisions) {
    // Brand and year are no conditions: both cycles of the model that cover 2024 answer, with
    // the pending 10,000 km revision only.
    const std::string r = dm().RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","chassi":"9BGKS48U0PG777777","codigoModelo":"XX"})");
    // One package per cycle, each carrying the kit its cycle assigns to the 10,000 km revision.
    EXPECT_EQ(Membros(r, "kit"), (Textos{"100", "101"})) << r;
    // The prices follow their kits: 190 for kit 100 and 199.99 for kit 101, the same values the
    // three-kit test reports.
    EXPECT_EQ(Membros(r, "valor"), (Textos{"190", "199.99"})) << r;
    EXPECT_EQ(Membros(r, "codigo"), (Textos{"1", "1"})) << r;
}

TEST_F(PacotesTest, ThreeKitPackages) {
    const std::string r =
        dm().RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","codigoModelo":"ON10","anoModelo":2020,"tipoBusca":"ciclo3kits"})");
    // ciclo3kits flattens up to three kits per revision into kit1..kit3 members. Unused slots
    // carry an empty code and zeros, and revision 2 keeps all three slots empty.
    EXPECT_EQ(r,
              R"({"revisoes":[{"idLoja":"1.1","codigo":"1","descricao":"REVISAO 10.000 KM","codigoModeloVeiculo":"ON10",)"
              R"("descricaoModeloVeiculo":"ONIX 1.0","km":"10000","kit1":"100","kit1Valor":190,"kit1Tempo":1.5,)"
              R"("kit1ValorPecas":40,"kit1ValorServico":150,"kit2":"101","kit2Valor":199.99,"kit2Tempo":1.25,)"
              R"("kit2ValorPecas":99.99,"kit2ValorServico":100,"kit3":"","kit3Valor":0,"kit3Tempo":0,"kit3ValorPecas":0,)"
              R"("kit3ValorServico":0},{"idLoja":"1.1","codigo":"2","descricao":"REVISAO 20.000 KM",)"
              R"("codigoModeloVeiculo":"ON10","descricaoModeloVeiculo":"ONIX 1.0","km":"20000","kit1":"","kit1Valor":0,)"
              R"("kit1Tempo":0,"kit1ValorPecas":0,"kit1ValorServico":0,"kit2":"","kit2Valor":0,"kit2Tempo":0,)"
              R"("kit2ValorPecas":0,"kit2ValorServico":0,"kit3":"","kit3Valor":0,"kit3Tempo":0,"kit3ValorPecas":0,)"
              R"("kit3ValorServico":0}]})");
}

TEST_F(PacotesTest, KitPackages) {
    // Without years only kits of no model year or year 0; each value cut before the sum.
    EXPECT_EQ(dm().RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","codigoModelo":"ON10","tipoBusca":"kit"})"),
              R"({"revisoes":[{"idLoja":"1.1","codigo":"100","descricao":"KIT REVISAO 10K","codigoModeloVeiculo":"ON10",)"
              R"("anoModelo":"0","anoFabricacao":"0","descricaoModeloVeiculo":"ONIX 1.0","valor":190,"tempo":1.5,)"
              R"("km":"10000","kit":"100","valorPecas":40,"valorServico":150},{"idLoja":"1.1","codigo":"104",)"
              R"("descricao":"KIT FRACOES","codigoModeloVeiculo":"ON10","anoModelo":"0","anoFabricacao":"0",)"
              R"("descricaoModeloVeiculo":"ONIX 1.0","valor":27.91,"tempo":0.33,"km":"40000","kit":"104",)"
              R"("valorPecas":1.25,"valorServico":26.66}]})");
    // The chassis's record gives model and years.
    const std::string r = dm().RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","chassi":"9BGKS48U0PG777777","tipoBusca":"KIT"})");
    // With the chassis's years the set differs from the year-less query above: 101 and 105 join
    // and 104 is absent.
    EXPECT_EQ(Membros(r, "kit"), (Textos{"100", "101", "105"})) << r;
    // Every returned kit carries 2023 as anoFabricacao, not the 0 of the year-less kits.
    EXPECT_EQ(Membros(r, "anoFabricacao"), (Textos{"2023", "2023", "2023"})) << r;
    // A model with no kits answers a list holding one message string rather than an empty array.
    EXPECT_EQ(dm().RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","codigoModelo":"XX","tipoBusca":"KIT"})"),
              R"({"revisoes":["Nenhum kit encontrado!"]})");
}

TEST_F(PacotesTest, RevisionRequestsRefused) {
    struct Caso {
        const char* pedido;
        const char* resposta;
    };
    // Each case compares the whole reply. Status -1 means neither chassis nor model was given, and
    // -2 means an unknown chassis. The portal refusal has an empty status, and 'xSarvoX' gets the
    // same refusal as 'sarvo'. An unrecognised tipoBusca such as 'outro' gives an empty object.
    const Caso casos[] = {
        {"{}", R"({"resposta":" Erro Chassi e C\u00F3digo Modelo vazios, necessario um deles para continuar. ","status":"-1"})"},
        {R"({"chassi":"NAOEXISTE0000"})", R"({"resposta":" Erro Chassi inexistente na Ficha de Seguimento. ","status":"-2"})"},
        {R"({"codigoModelo":"ON10","tipoBusca":"sarvo"})",
         R"({"resposta":" Empresa\/Revenda n\u00E3o utiliza SARVO, usar outro tipoBusca. ","status":""})"},
        {R"({"codigoModelo":"ON10","tipoBusca":"xSarvoX"})",
         R"({"resposta":" Empresa\/Revenda n\u00E3o utiliza SARVO, usar outro tipoBusca. ","status":""})"},
        {R"({"codigoModelo":"ON10","tipoBusca":"outro"})", "{}"},
    };
    for (const Caso& c : casos) EXPECT_EQ(dm().RetornaPacotesRevisoes(c.pedido), c.resposta) << c.pedido;
}

TEST_F(PacotesTest, ServicePackages) {
    struct Caso {
        const char* pedido;
        const char* resposta;
    };
    // The reply for kinds K and S lists every service of the katashiki. Parts come as three
    // parallel arrays (codes, descriptions, quantities), and precoTotal = precoMo + precoPeca,
    // e.g. 10 + 100 = 110.
    const char* const servicos =
        R"({"servicos":[{"katashiki":"KTS-ON10","modelo":"ON10","idServ":"102","descricao":"ALINHAMENTO","precoMo":60,)"
        R"("tempara":30,"precoPeca":0,"precoTotal":60,"pecas":[],"descricaoPecas":[],"qtdPecas":[]},)"
        R"({"katashiki":"KTS-ON10","modelo":"ON10","idServ":"106","descricao":"LAVAGEM","precoMo":10,"tempara":15,)"
        R"("precoPeca":100,"precoTotal":110,"pecas":["5001"],"descricaoPecas":["FILTRO DE OLEO"],"qtdPecas":[2]}],)"
        R"("valid":"True"})";
    // Kind R searches by service text, and tipoServ is read in either case ('r', 'R'). ' OLEO '
    // with its spaces still finds KIT OLEO, at 112.5 + 90 = 202.5. anoMod 'abc' does not stop a
    // match, while 2030 finds nothing. An unknown katashiki gives an empty list with valid False,
    // and a missing kind is refused with a message.
    const Caso casos[] = {
        // Flag 'N': the kit's own labour and parts prices here, the DMS's in the revisions.
        {R"({"empresaRevenda":"1.1","tipoServ":"r","katashiki":"KTS-ON10","servico":" OLEO "})",
         R"({"servicos":[{"katashiki":"KTS-ON10","modelo":"ON10","idServ":"101","descricao":"KIT OLEO","precoMo":112.5,)"
         R"("tempara":75,"precoPeca":90,"precoTotal":202.5,"pecas":["5002"],"descricaoPecas":["OLEO 5W30"],"qtdPecas":[3]}],)"
         R"("valid":"True"})"},
        // Flag 'A': the service's price and the public parts price.
        {R"({"empresaRevenda":"1.1","tipoServ":"R","katashiki":"KTS-ON10","servico":"10K","anoMod":"abc"})",
         R"({"servicos":[{"katashiki":"KTS-ON10","modelo":"ON10","idServ":"100","descricao":"KIT REVISAO 10K",)"
         R"("precoMo":180,"tempara":90,"precoPeca":50,"precoTotal":230,"pecas":["5001"],"descricaoPecas":["FILTRO DE OLEO"],)"
         R"("qtdPecas":[1]}],"valid":"True"})"},
        {R"({"empresaRevenda":"1.1","tipoServ":"K","katashiki":"KTS-ON10"})", servicos},
        {R"({"empresaRevenda":"1.1","tipoServ":"S","katashiki":"KTS-ON10"})", servicos},
        {R"({"empresaRevenda":"1.1","tipoServ":"R","katashiki":"NENHUM"})", R"({"servicos":[],"valid":"False"})"},
        {R"({"empresaRevenda":"1.1","tipoServ":"R","katashiki":"KTS-ON10","anoMod":2030})", R"({"servicos":[],"valid":"False"})"},
        {R"({"empresaRevenda":"1.1","katashiki":"KTS-ON10"})", R"({"resposta":"Necessario informar tipo servico."})"},
    };
    for (const Caso& c : casos) EXPECT_EQ(dm().RetornaPacoteServico(c.pedido), c.resposta) << c.pedido;
    // Another kind leaves no statement to run.
    const std::string outro = dm().RetornaPacoteServico(R"({"empresaRevenda":"1.1","tipoServ":"X","katashiki":"KTS-ON10"})");
    // rfind at position 0 checks only the prefix, so the exception text that follows is not
    // compared.
    EXPECT_EQ(outro.rfind(R"({"resposta":"erro","exception":)", 0), 0u) << outro;
}

// Second suite, on the portal fixture. Each test also gets its own data module configured with the
// portal library.
class PacotesPortalTest : public testkit::SuiteNoBanco<PacotesPortalTest> {
public:
    static constexpr const char* kNome = "PacotesPortal";
    static std::vector<std::string> Fixtures() { return {"db/fixtures/portal.sql"}; }

protected:
    // The base's SetUp runs first so the fixture is loaded before owner rows are derived from it.
    void SetUp() override {
        // Only chassis lacking an owner row get one, so rows the fixture already holds are kept.
        SuiteNoBanco::SetUp();
        // When the base marks the test skipped, neither the insert nor the portal module is made.
        if (IsSkipped()) return;
        // The vehicle search needs an owner row.
        db_->connect()->execute(
            "INSERT INTO OFI_FICHA_PROPRIETARIO (CHASSI, CLIENTE, PROPRIETARIO_ATUAL) SELECT CHASSI, 1, 'S' FROM "
            "OFI_FICHA_SEGUIMENTO WHERE CHASSI NOT IN (SELECT CHASSI FROM OFI_FICHA_PROPRIETARIO)");
        // A second data module on the same database, configured by a single line naming the portal
        // library. The portal tests send their requests through it.
        portal_ = std::make_unique<testkit::ModuloNoBanco>(*db_, std::string("BibliotecaPortal=") + KORVANE_PORTAL_STANDIN + "\n");
    }
    std::unique_ptr<testkit::ModuloNoBanco> portal_;
};

// Expected values come from calling the portal client directly. The test therefore checks that the
// reply wraps them unchanged, not what the portal answers.
TEST_F(PacotesPortalTest, PortalPackagesArePassedOnUnchanged) {
    Tsarvo direto = Tsarvo::DoModulo(portal_->dm);
    direto.Empresa = 1;
    // Empresa 1 and Revenda 1 match the branch "1.1" of the requests below.
    direto.Revenda = 1;
    const std::string esperado = platform::json::write(direto.BuscaChassiSarvo("9BWZZZ377VT004251", ""));
    // Without this, an empty result on both sides would let the equality below pass. The direct
    // chassis search must have found a package.
    ASSERT_NE(esperado.find("codigo"), std::string::npos) << esperado;
    EXPECT_EQ(portal_->dm.RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","chassi":"9BWZZZ377VT004251","tipoBusca":"Sarvo"})"),
              R"({"revisoes":)" + esperado + "}");
    // The test call's result is likewise embedded verbatim under revisoes.
    const std::string teste = platform::json::write(direto.TestaSarvo());
    EXPECT_EQ(portal_->dm.RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","chassi":"9BWZZZ377VT004251","tipoBusca":"testaSarvo"})"),
              R"({"revisoes":)" + teste + "}");
    // A branch without the portal is told so before anything is asked.
    EXPECT_EQ(portal_->dm.RetornaPacotesRevisoes(R"({"empresaRevenda":"1.5","chassi":"9BWZZZ377VT004251","tipoBusca":"SARVO"})"),
              R"({"resposta":" Empresa\/Revenda n\u00E3o utiliza SARVO, usar outro tipoBusca. ","status":""})");
}

}  // namespace
}  // namespace korvane
