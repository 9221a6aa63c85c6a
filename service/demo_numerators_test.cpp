// The demo data as scripts/dms-db loads it: every counter of GER_NUMERADOR stands above the
// numbers its table already holds, so no number it hands out clashes with a demo row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "db/testing/test_database.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;

// db/demo.sql, then db/demo/*.sql by name, as scripts/dms-db loads them.
std::vector<std::string> ArquivosDemo() {
    std::vector<std::string> arquivos;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(KORVANE_SOURCE_DIR) / "db" / "demo"))
        if (e.path().extension() == ".sql") arquivos.push_back("db/demo/" + e.path().filename().string());
    std::sort(arquivos.begin(), arquivos.end());
    arquivos.insert(arquivos.begin(), "db/demo.sql");
    return arquivos;
}

// A column that holds numbers a counter hands out.
struct Coluna {
    const char* tabela;
    const char* coluna;
};

// What each counter numbers. A branch's counter numbers its branch's rows; the others (the
// customer counter, always kept on branch 1.1, and the tables keyed by the number alone)
// number the whole table.
struct Numerador {
    const char* numerador;
    const char* tabela;
    bool porRevenda;
    std::vector<Coluna> colunas;
};

const std::vector<Numerador>& Numeradores() {
    static const std::vector<Numerador> n = {
        {"CLIENTE", "FAT_CLIENTE", false,
         {{"FAT_CLIENTE", "CLIENTE"}, {"FAT_PESSOA_FISICA", "CLIENTE"}, {"FAT_PESSOA_JURIDICA", "CLIENTE"}}},
        {"CONTATO", "CAC_CONTATO", true,
         {{"CAC_CONTATO", "CONTATO"}, {"OFI_ATENDIMENTO", "CONTATO"}, {"CAC_PROVIDENCIA", "CONTATO"},
          {"VEI_PROPOSTA", "CONTATO"}}},
        {"PROPOSTA", "VEI_PROPOSTA", true, {{"VEI_PROPOSTA", "PROPOSTA"}}},
        {"LOG_CADASTROS", "GER_LOG_CADASTROS", false, {{"GER_LOG_CADASTROS", "LOG_CADASTROS"}}},
        {"ID", "FLY_CLIENTE", false, {{"FLY_CLIENTE", "ID"}}},
    };
    return n;
}

TEST(DemoNumerators, EveryCounterStandsAboveTheNumbersItsTableUses) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    const auto db = TestDatabase::create("DemoNumerators", ArquivosDemo());
    auto con = db->connect();
    platform::db::ResultSet linhas =
        con->query("SELECT EMPRESA, REVENDA, NUMERADOR, TABELA, PROXIMO_NUMERO FROM GER_NUMERADOR ORDER BY 1, 2, 3");
    ASSERT_FALSE(linhas.eof()) << "the demo data has no counters";
    for (; !linhas.eof(); linhas.next()) {
        const std::string empresa = linhas.asString(0), revenda = linhas.asString(1);
        const std::string nome = linhas.asString(2), tabela = linhas.asString(3);
        const long long proximo = linhas.asInteger(4);
        const std::string contador = nome + "/" + tabela + " of " + empresa + "." + revenda;
        const auto n = std::find_if(Numeradores().begin(), Numeradores().end(),
                                    [&](const Numerador& x) { return nome == x.numerador && tabela == x.tabela; });
        if (n == Numeradores().end()) {
            ADD_FAILURE() << contador << ": a counter this test does not know; name what it numbers";
            continue;
        }
        for (const Coluna& c : n->colunas) {
            const std::string onde =
                n->porRevenda ? " WHERE EMPRESA = " + empresa + " AND REVENDA = " + revenda : std::string();
            platform::db::ResultSet maior = con->query("SELECT MAX(" + std::string(c.coluna) + ") FROM " + c.tabela + onde);
            if (maior.isNull(0)) continue;
            EXPECT_GT(proximo, maior.asInteger(0)) << contador << " hands out " << proximo << ", already used in "
                                                   << c.tabela << "." << c.coluna;
        }
    }
}

}  // namespace
}  // namespace korvane
