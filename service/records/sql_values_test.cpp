#include "records/sql_values.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(SqlValues, TextsAreQuotedWithDoubledQuotes) {
    EXPECT_EQ(TextoSQL(""), "''");
    EXPECT_EQ(TextoSQL("D'AVILA"), "'D''AVILA'");
    EXPECT_EQ(TextoSQL("x' OR '1'='1"), "'x'' OR ''1''=''1'");
}

TEST(SqlValues, OnlyPlainDigitsPassAsNumbers) {
    struct Caso { const char* texto; std::optional<std::string> esperado; };
    const Caso casos[] = {
        {"12345678909", "12345678909"},
        {"  01234567890 ", "01234567890"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1 OR 1=1", std::nullopt},
        {"123.456.789-09", std::nullopt},
        {"-5", std::nullopt},
        {"1e5", std::nullopt},
        {"12;DROP", std::nullopt},
    };
    for (const Caso& c : casos) EXPECT_EQ(NumeroSQL(c.texto), c.esperado) << c.texto;
}

TEST(SqlValues, DigitsOfPunctuatedNumbers) {
    EXPECT_EQ(ApenasDigitos("01234-567"), "01234567");
    EXPECT_EQ(ApenasDigitos("(19) 3234-5678"), "1932345678");
    EXPECT_EQ(ApenasDigitos("sem numero"), "");
}

TEST(SqlValues, StoredListsAreRebuiltItemByItem) {
    struct Caso { const char* lista; const char* esperado; };
    const Caso casos[] = {
        {"1,2", "1,2"},
        {" 1 , 2 ,", "1,2"},
        {"'V21','U21'", "'V21','U21'"},
        {"'A,B', 3", "'A,B',3"},
        {"'O''NEIL'", "'O''NEIL'"},
        {"V21", "'V21'"},
        {"1) OR (1=1", "'1) OR (1=1'"},
        {"1.5,-2", "1.5,-2"},
        {"", ""},
        {" , ,", ""},
    };
    for (const Caso& c : casos) EXPECT_EQ(ListaSQL(c.lista), c.esperado) << c.lista;
}

}  // namespace
}  // namespace korvane
