// Which search the free-slot operation runs for its request, on the engine's fixture
// branch; and where the box search's debug dumps go.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/parser.h"
#include "json/writer.h"
#include "records/records_test_support.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;
using platform::json::Value;

class SlotRoutingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("SlotRouting", {"db/fixtures/scheduling_branch.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    }
    static inline std::unique_ptr<TestDatabase> db_;
};

// The names of the reply's members and a piece of text each "horariosLivres" must hold.
TEST_F(SlotRoutingTest, EachRequestRunsItsSearch) {
    testkit::ModuloNoBanco m(*db_);
    const struct {
        const char* corpo;
        std::vector<std::string> trechos;  // one per "horariosLivres" member, in order
    } casos[] = {
        {R"({"data":"01/03/2021","dias":"1","porMecanicos":"mecanicos","servicos":[{"servico":"100"}]})",
         {R"("codigo:":"11")"}},
        {R"({"data":"01/03/2021","porMecanicos":"consultores","horaInicio":"10:00","horaFim":"11:00","intervalo":"20"})",
         {R"("horariosRecepcao":["07:00")"}},
        // Runs without "dias"; a kit of services of kind R.
        {R"({"toyota":"mecanicos","data":"01/03/2021","intervaloRecDev":"20","servicos":[{"kit":"9"}]})",
         {R"("box":"BOX TRES Tipo: 1")"}},
        {R"({"toyota":"consultores","data":"01/03/2021","horaInicio":"10:00","horaFim":"11:00"})",
         {R"("horariosDevolucao":[)"}},
        // Both named: two members, the by-mechanics one first.
        {R"({"toyota":"consultores","porMecanicos":"mecanicos","data":"01/03/2021","dias":"1","horaInicio":"10:00",)"
         R"("horaFim":"11:00","servicos":[{"servico":"101"}]})",
         {R"("codigo:":"11")", R"("horariosRecepcao":[)"}},
        // Case matters: no search.
        {R"({"toyota":"Mecanicos","data":"01/03/2021","dias":"1"})", {}},
    };
    for (const auto& c : casos) {
        const Value r = platform::json::parseObject(m.dm.RetornaHorariosLivresOficina(c.corpo));
        ASSERT_EQ(r.size(), c.trechos.size()) << c.corpo << "\n" << platform::json::write(r);
        for (std::size_t i = 0; i < r.size(); ++i) {
            ASSERT_TRUE(r.find("horariosLivres")) << platform::json::write(r);
            const std::string texto = platform::json::write(r.at(i));
            EXPECT_NE(texto.find(c.trechos[i]), std::string::npos) << c.corpo << "\n" << texto;
        }
    }
}

TEST_F(SlotRoutingTest, BoxSearchDumpsIntoTheLogFolderWhenDebugging) {
    testkit::ConfigFolder pasta("");
    const std::string log = pasta.file("log/SvrVeltraKorvane.log");
    std::filesystem::create_directories(pasta.file("log"));
    for (const char* debug : {"0", "1"}) {
        testkit::ModuloNoBanco m(*db_, std::string("ModoDebug=") + debug + "\nArquivoLog=" + log + "\n");
        const std::string r = m.dm.RetornaHorariosLivresOficina(
            R"({"toyota":"mecanicos","data":"01/03/2021","intervaloRecDev":"20","servicos":[{"kit":"9"}]})");
        EXPECT_NE(r.find("BOX TRES"), std::string::npos) << r;
        const bool escrito = std::filesystem::exists(pasta.file("log/BOX TRES.txt")) ||
                             std::filesystem::exists(pasta.file("log/BOX_TRES.txt"));
        EXPECT_EQ(escrito, std::string(debug) == "1") << debug;
    }
}

}  // namespace
}  // namespace korvane
