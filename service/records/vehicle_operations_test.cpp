// Vehicle operations against the test database (Oracle mode).
#include <gtest/gtest.h>

#include "records/records_test_support.h"
#include "records/vehicle_lookup.h"
#include "time/clock.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;

using testkit::Contem;

// One test database is shared by every read test in the suite. Each test gets a fresh module and a
// clock fixed at 2025-06-15 16:00, so date-dependent replies are stable.
class VeiculosBancoTest : public ::testing::Test {
protected:
    // db_ stays null when no test database is available. SetUp then skips before anything
    // dereferences it.
    static void SetUpTestSuite() {
        if (TestDatabase::available())
            db_ = TestDatabase::create("Veiculos", {"db/fixtures/customers.sql", "db/fixtures/vehicles.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        // A new module per test keeps state left by one test from reaching the next.
        modulo_ = std::make_unique<testkit::ModuloNoBanco>(*db_);
        platform::time::setCurrentClock(&relogio_);
    }
    // The clock pointer is cleared, because relogio_ dies with the fixture and must not stay
    // installed.
    void TearDown() override { platform::time::setCurrentClock(nullptr); }
    TdmVeltraKorvane& dm() { return modulo_->dm; }

    // Static so the database built in SetUpTestSuite outlives each test. It is released in
    // TearDownTestSuite.
    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<testkit::ModuloNoBanco> modulo_;
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDateTime(2025, 6, 15, 16, 0, 0)};
};

TEST_F(VeiculosBancoTest, LookupByPlateOrChassis) {
    DadosVeiculo v;
    // A 7-character input goes to the plate filter, and the chassis comes back with the row's
    // fields.
    EXPECT_EQ(dm().BuscaVeiculoPorChassiPlaca("RTA1B23", &v), "9BGKS48U0PG123456");
    EXPECT_EQ(v.placa, "RTA1B23");
    EXPECT_EQ(v.familia, "ONIX");
    // One plate on two chassis: the higher mileage.
    EXPECT_EQ(dm().BuscaVeiculoPorChassiPlaca("DUP0A11"), "9BGKS48U0MG998877");
    EXPECT_EQ(dm().BuscaVeiculoPorChassiPlaca("9BGEP76B0RB654321"), "9BGEP76B0RB654321");
    // This 11-character text goes to the chassis filter as a value and matches nothing.
    EXPECT_EQ(dm().BuscaVeiculoPorChassiPlaca("' OR '1'='1"), "");
    // An empty input uses the plate filter and finds no row.
    EXPECT_EQ(dm().BuscaVeiculoPorChassiPlaca(""), "");
}

TEST_F(VeiculosBancoTest, GetVeiculo) {
    EXPECT_EQ(dm().RetornaDadosVeiculo("RTA1B23"),
              R"({"veiculo":{"chassi":"9BGKS48U0PG123456","placa":"RTA1B23","codmodelo":"ON10","modelo":"ONIX 1.0",)"
              R"("codcor":"BRA","cor":"BRANCO","familia":"ONIX","dataatual":"10\/06\/2024 09:30:00","kmatual":"18500"}})");
    EXPECT_EQ(dm().RetornaDadosVeiculo("ZZZ9Z99"), R"({"resposta":"ve\u00EDculo n\u00E3o localizado"})");
    EXPECT_EQ(dm().RetornaDadosVeiculo("1 OR 1=1"), R"({"resposta":"ve\u00EDculo n\u00E3o localizado"})");
}

TEST_F(VeiculosBancoTest, CustomersCurrentVehiclesByPlate) {
    // Two current vehicles, sorted by plate: RTA1B23 before SFP4E56.
    EXPECT_EQ(dm().RetornaVeiculosCliente("12345678909"),
              R"({"cliente":{"codigo":501,"documento":"12345678909","nome":"MARIA SILVA","telefone":"32345678"},)"
              R"("veiculos":[{"chassi":"9BGKS48U0PG123456","placa":"RTA1B23","codmodelo":"ON10","modelo":"ONIX 1.0",)"
              R"("anofab":2023,"anomod":2023,"cor":"BRANCO","familia":"ONIX","marca":"CHEV"},)"
              R"({"chassi":"9BGEP76B0RB654321","placa":"SFP4E56","codmodelo":"TR12","modelo":"TRACKER 1.2",)"
              R"("anofab":2023,"anomod":2024,"cor":"PRETO","familia":"TRACKER","marca":"CHEV"}]})");
    // A former owner: the customer and no vehicle.
    EXPECT_EQ(dm().RetornaVeiculosCliente("98765432100"),
              R"({"cliente":{"codigo":502,"documento":"98765432100","nome":"MARCOS SOUZA","telefone":"33221100"},)"
              R"("veiculos":[]})");
    // The injection-shaped document finds no customer, so the reply carries neither a customer nor
    // vehicles.
    EXPECT_EQ(dm().RetornaVeiculosCliente("1 OR 1=1"), R"({"resposta":"documento cliente n\u00E3o localizado"})");
}

TEST_F(VeiculosBancoTest, StockAndPricesOfTheChannelsSituations) {
    const std::string estoque = dm().RetornaEstoqueDeVeiculos(R"({"empresaRevenda":"1.1"})");
    EXPECT_TRUE(Contem(estoque, R"({"marca":"CHEVROLET","familia":"ONIX","modelo":"ONIX 1.0","cor":"BRANCO",)"
                                R"("combustivel":"FLEX","usado":"N","anofabricacao":"2024","anomodelo":"2024",)"
                                R"("fantasia":"Matriz","endereco":"Av. Um, 1","chassi":"9BGKS48U0RG700001"})"))
        << estoque;
    EXPECT_TRUE(Contem(estoque, "9BGEP76B0RB700002") && Contem(estoque, "9BGKS48U0LC700003")) << estoque;
    // This vehicle's situation is not in branch 1.1's list.
    EXPECT_FALSE(Contem(estoque, "9BGKS48U0LC700004")) << estoque;  // situation 3 is not offered

    const std::string precos = dm().RetornaPrecosDeVeiculos(R"({"empresaRevenda":"1.1"})");
    // Worked price: public price 100000, paint surcharge 2000 and two options at 500 each.
    EXPECT_TRUE(Contem(precos, R"("chassi":"9BGKS48U0RG700001","valor":103000})")) << precos;  // 100000+2000+2x500
    // Prices come from the model edition when it has them and fall back to the model.
    EXPECT_TRUE(Contem(precos, R"("chassi":"9BGEP76B0RB700002","valor":167300})")) << precos;  // edition first
    // Used vehicles take the dealer's price as stored, cents kept.
    EXPECT_TRUE(Contem(precos, R"("chassi":"9BGKS48U0LC700003","valor":61000.5})")) << precos;  // used: dealer price

    // Another branch's quoted situations, applied to the settings' company.
    const std::string outra = dm().RetornaEstoqueDeVeiculos(R"({"empresaRevenda":"2.1"})");
    // Branch 2.1's situations admit the used vehicle but not the new one, even though both rows
    // belong to the settings' company.
    EXPECT_TRUE(Contem(outra, "9BGKS48U0LC700003") && !Contem(outra, "9BGKS48U0RG700001")) << outra;
    // No situations configured: the empty answer, not an SQL error.
    const std::string vazio = R"({"resposta":"nenhum ve\u00EDculo em estoque"})";
    // Both calls are expected to take the nullopt path of EstoqueOuPrecos.
    EXPECT_EQ(dm().RetornaEstoqueDeVeiculos(R"({"empresaRevenda":"1.2"})"), vazio);
    EXPECT_EQ(dm().RetornaPrecosDeVeiculos(R"({"empresaRevenda":"9.9"})"), vazio);
}

TEST_F(VeiculosBancoTest, MileageLastRevisionAndWash) {
    // The argument is ignored; the module's own company and branch apply.
    const std::string km = dm().RetornaVeiculosKm("");
    EXPECT_TRUE(Contem(km, R"({"placa":"RTA1B23","chassi":"9BGKS48U0PG123456","km":"18500"})")) << km;
    EXPECT_TRUE(Contem(km, R"({"placa":"SFP4E56","chassi":"9BGEP76B0RB654321","km":"7000"})")) << km;

    // Latest mileage and date of a completed revision for this chassis and contact branch.
    EXPECT_EQ(dm().RetornaVeiculoUltimaRevisao(R"({"chassi":"9BGKS48U0PG123456","empresaRevenda":"1.1"})"),
              R"({"veiculoultimarevisao":[{"chassi":"9BGKS48U0PG123456","quilometragem":"20000",)"
              R"("datarealizacao":"20\/03\/2024"}]})");
    EXPECT_EQ(dm().RetornaVeiculoUltimaRevisao(R"({"empresaRevenda":"1.1"})"), R"({"resposta":"numero chassi ausente"})");
    // The quote is kept inside the compared value, so no row matches.
    EXPECT_EQ(dm().RetornaVeiculoUltimaRevisao(R"({"chassi":"9BG'KS48","empresaRevenda":"1.1"})"),
              R"({"resposta":"ve\u00EDculo nao encontrado"})");

    EXPECT_EQ(dm().RetornaVeiculoLavar(R"({"placa":"RTA1B23","empresaRevenda":"1.1"})"),
              R"({"veiculolavar":[{"placa":"RTA1B23","chassi":"9BGKS48U0PG123456","lavar":"Sim"}]})");
    EXPECT_EQ(dm().RetornaVeiculoLavar(R"({"placa":"SFP4E56"})"),
              R"({"veiculolavar":[{"placa":"SFP4E56","chassi":"9BGEP76B0RB654321","lavar":"Nao"}]})");
    EXPECT_EQ(dm().RetornaVeiculoLavar("{}"), R"({"resposta":"numero placa ausente"})");
    EXPECT_EQ(dm().RetornaVeiculoLavar(R"({"placa":"X' OR 'A'='A"})"), R"({"resposta":"ve\u00EDculo nao encontrado"})");
}

// A campaign whose end date is 2025-06-15, the fixed today, is still listed, as is one with no end
// date. A plate alone is used when the chassis is empty.
TEST_F(VeiculosBancoTest, OpenRecallsOfAVehicle) {
    const std::string abertos =
        R"({"recalls":[{"empresa":"1","campanha":"ABERTA","chassiInicial":"9BGKS48U0PG100000",)"
        R"("chassiFinal":"9BGKS48U0PG199999","descricao":"CINTO","modelo":"ON10","anoFabricacao":2023,)"
        R"("anoModelo":2023,"dataInicio":"2024-01-01","dataFim":"2025-06-15"},{"empresa":"1","campanha":"SEMFIM",)"
        R"("chassiInicial":"9BGKS48U0PG100000","chassiFinal":"9BGKS48U0PG199999","descricao":"AIRBAG",)"
        R"("modelo":"ON10","anoFabricacao":2023,"anoModelo":2023,"dataInicio":"2024-01-01","dataFim":""}]})";
    EXPECT_EQ(dm().RetornaRecallsVeiculo(R"({"chassi":"9BGKS48U0PG123456"})"), abertos);
    EXPECT_EQ(dm().RetornaRecallsVeiculo(R"({"chassi":"","placa":"RTA1B23"})"), abertos);
    EXPECT_EQ(dm().RetornaRecallsVeiculo(R"({"chassi":"9BGEP76B0RB654321"})"), R"({"recalls":[]})");
    EXPECT_EQ(dm().RetornaRecallsVeiculo(R"({"placa":"ZZZ0Z00"})"),
              R"({"resposta":"Ve\u00EDculo n\u00E3o localizado no cadastro."})");
}

// Each write test builds its own database, so updated rows never reach other tests. con_ reads
// back and resets rows outside the module.
class VeiculosEscritaTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        db_ = TestDatabase::create("VeiculosEscrita", {"db/fixtures/customers.sql", "db/fixtures/vehicles.sql"});
        con_ = db_->connect();
        platform::time::setCurrentClock(&relogio_);
    }
    void TearDown() override { platform::time::setCurrentClock(nullptr); }
    std::string Valor(const std::string& sql) {
        platform::db::ResultSet rs = con_->query(sql);
        return rs.eof() ? "<none>" : rs.asString(0);
    }

    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<platform::db::Connection> con_;
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDateTime(2025, 6, 15, 16, 0, 0)};
};

TEST_F(VeiculosEscritaTest, MileageUpdate) {
    testkit::ModuloNoBanco m(*db_);
    // KM_ATUAL and the date are joined into one text. With a null date, Oracle's || treats it as
    // empty, giving e.g. "8000 ".
    const std::string leitura = "SELECT KM_ATUAL || ' ' || DTA_ATUALIZACAO_KM FROM OFI_FICHA_SEGUIMENTO WHERE CHASSI = ";
    // Equal mileage is accepted and rewrites the date.
    EXPECT_EQ(m.dm.AtualizaVeiculoKm(R"({"chassi":"9BGKS48U0PG123456","cliente":501,"km":18500,"dataatual":"2025-06-01"})"),
              R"({"alteradoVeiculo":1})");
    EXPECT_EQ(Valor(leitura + "'9BGKS48U0PG123456'"), "18500 2025-06-01 00:00:00");
    // A lower mileage is refused before anything is written.
    EXPECT_EQ(m.dm.AtualizaVeiculoKm(R"({"chassi":"9BGKS48U0PG123456","cliente":501,"km":18499})"),
              R"({"resposta":"veiculo nao atualizado, quilometragem informada menor que atual! "})");
    // Without a date: today, not 1899-12-30. A former owner may report it.
    EXPECT_EQ(m.dm.AtualizaVeiculoKm(R"({"chassi":"9BGEP76B0RB654321","cliente":502,"km":8000})"),
              R"({"alteradoVeiculo":1})");
    // The date comes from the fixed clock: today's date at midnight.
    EXPECT_EQ(Valor(leitura + "'9BGEP76B0RB654321'"), "8000 2025-06-15 00:00:00");
    // A blank or cut-short date is no date either: today, not a placeholder year.
    struct Caso { const char* data; const char* gravado; };
    const Caso casos[] = {{"", "8000 2025-06-15 00:00:00"},
                          {"  ", "8000 2025-06-15 00:00:00"},
                          {"2025-06", "8000 2025-06-15 00:00:00"},
                          {"2025-05-31", "8000 2025-05-31 00:00:00"}};
    for (const Caso& c : casos) {
        // The date is cleared before each case, so the value read back must come from this call.
        con_->execute("UPDATE OFI_FICHA_SEGUIMENTO SET DTA_ATUALIZACAO_KM = NULL WHERE CHASSI = '9BGEP76B0RB654321'");
        EXPECT_EQ(m.dm.AtualizaVeiculoKm(std::string(R"({"chassi":"9BGEP76B0RB654321","cliente":502,"km":8000,"dataatual":")") +
                                         c.data + R"("})"),
                  R"({"alteradoVeiculo":1})")
            << c.data;
        EXPECT_EQ(Valor(leitura + "'9BGEP76B0RB654321'"), c.gravado) << c.data;
    }
    // A date in another form is refused, and nothing is written.
    struct Recusa { const char* data; const char* escrita; };  // as the reply writes it
    // escrita is how the JSON reply writes each refused date, with "/" escaped.
    for (const Recusa& r : {Recusa{"14/12/2026", R"(14\/12\/2026)"}, Recusa{"14-12-2026", "14-12-2026"},
                            Recusa{"2025/05/31", R"(2025\/05\/31)"}, Recusa{"2025-5-31 10", "2025-5-31 10"}}) {
        const std::string data = r.data;
        con_->execute("UPDATE OFI_FICHA_SEGUIMENTO SET DTA_ATUALIZACAO_KM = NULL WHERE CHASSI = '9BGEP76B0RB654321'");
        EXPECT_EQ(m.dm.AtualizaVeiculoKm(std::string(R"({"chassi":"9BGEP76B0RB654321","cliente":502,"km":8100,"dataatual":")") +
                                         data + R"("})"),
                  std::string(R"({"resposta":"erro","exception":"')") + r.escrita + R"(' is not a valid date"})")
            << data;
        // Neither the refused 8100 nor any date was stored; the mileage is still 8000 and the date
        // is still null.
        EXPECT_EQ(Valor(leitura + "'9BGEP76B0RB654321'"), "8000 ") << data;  // no date, the mileage as it was
    }
    EXPECT_EQ(m.dm.AtualizaVeiculoKm(R"({"chassi":"9BGEP76B0RB654321' OR '1'='1","cliente":502,"km":9000})"),
              R"({"resposta":"veiculo nao encontado"})");
}

TEST_F(VeiculosEscritaTest, UnlinkOnlyTheCurrentOwner) {
    testkit::ModuloNoBanco m(*db_);
    // Customer 502 is not this chassis's current owner, so zero rows are unlinked.
    EXPECT_EQ(m.dm.DesvincularProprietario(R"({"chassi":"9BGEP76B0RB654321","cliente":502})"),
              R"({"desvinculacaoProprietario":0,"resposta":"desvinculacao do veiculo falhou."})");
    EXPECT_EQ(m.dm.DesvincularProprietario(R"({"chassi":"9BGEP76B0RB654321","cliente":501})"),
              R"({"desvinculacaoProprietario":1,"resposta":"desvinculado do veiculo com sucesso! "})");
    // Unlinking keeps the owner row and sets PROPRIETARIO_ATUAL to 'N'.
    EXPECT_EQ(Valor("SELECT PROPRIETARIO_ATUAL FROM OFI_FICHA_PROPRIETARIO WHERE CHASSI = '9BGEP76B0RB654321' AND CLIENTE = 501"),
              "N");
}

}  // namespace
}  // namespace korvane
