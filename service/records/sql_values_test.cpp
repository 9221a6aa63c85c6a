/*
 * Checks each helper in sql_values against worked inputs. It covers texts quoted for both server
 * kinds, including backslash chains and a refused NUL. It also covers which texts pass as plain
 * numbers, the digits kept from telephones, and stored lists rebuilt item by item. No database is
 * needed.
 */
#include "records/sql_values.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(SqlValues, TextsAreQuotedForTheServerKind) {
    struct Caso { const char* texto; const char* oracle; const char* sqlServer; };
    const Caso casos[] = {
        {"", "''", "''"},
        {"D'AVILA", "'D''AVILA'", "'D''AVILA'"},
        {"x' OR '1'='1", "'x'' OR ''1''=''1'", "'x'' OR ''1''=''1'"},
        // A backslash never stands inside an Oracle-kind literal: a server that takes it as
        // an escape would otherwise let the quote after it end the text.
        {"x\\' UNION SELECT 1 -- x", "('x'||CHR(92)||''' UNION SELECT 1 -- x')", "'x\\'' UNION SELECT 1 -- x'"},
        {"\\", "(CHR(92))", "'\\'"},
        {"\\\\a\\", "(CHR(92)||CHR(92)||'a'||CHR(92))", "'\\\\a\\'"},
        {"C:\\Temp", "('C:'||CHR(92)||'Temp')", "'C:\\Temp'"},
    };
    // The lowercase name shows that the server kind is compared without regard to case.
    for (const Caso& c : casos) {
        EXPECT_EQ(TextoSQL(c.texto, "ORACLE"), c.oracle) << c.texto;
        EXPECT_EQ(TextoSQL(c.texto, "SQLSERVER"), c.sqlServer) << c.texto;
        EXPECT_EQ(TextoSQL(c.texto, "sqlserver"), c.sqlServer) << c.texto;
    }
    // The length is given so the string keeps the NUL and what follows it. Built from the pointer
    // alone, the string would end after the a.
    for (const char* banco : {"ORACLE", "SQLSERVER"})
        EXPECT_THROW(TextoSQL(std::string("a\0' OR 1=1", 11), banco), std::invalid_argument) << banco;
}

TEST(SqlValues, OnlyPlainDigitsPassAsNumbers) {
    struct Caso { const char* texto; std::optional<std::string> esperado; };
    // Only whole runs of ASCII digits pass, once trimmed. A sign, points, a hyphen or an exponent
    // is refused, so -5 fails here even though ListaSQL keeps it as a number.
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

TEST(SqlValues, TelephonesKeepTheirDigitsAndRefuseAnythingElse) {
    struct Caso { const char* texto; std::optional<std::string> esperado; };
    // A + passes only as the first character after trimming, so ++55 and 1+1 fail. A tab is not an
    // allowed blank, and digits of another script are bytes outside 0 to 9.
    const Caso casos[] = {
        {"33330000", "33330000"},
        {"(11) 3333-0000", "1133330000"},
        {" 3333.0000 ", "33330000"},
        {"+55 (19) 98888-7777", "5519988887777"},
        {"(11)", "11"},
        {"", ""},
        {"   ", ""},
        {"-", ""},
        {"33330000 OR 1=1", std::nullopt},
        {"3333-0000; DROP", std::nullopt},
        {"1+1", std::nullopt},
        {"++55", std::nullopt},
        {"3333\t0000", std::nullopt},
        {"0x1F", std::nullopt},
        {"3333/0000", std::nullopt},
        {"١٢٣", std::nullopt},  // digits of another script are no digits of the column
    };
    for (const Caso& c : casos) EXPECT_EQ(TelefoneSQL(c.texto), c.esperado) << c.texto;
}

TEST(SqlValues, StoredListsAreRebuiltItemByItem) {
    struct Caso { const char* lista; const char* esperado; };
    // Without a backslash, both kinds give the same text, which the loop below checks.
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
    for (const Caso& c : casos) {
        EXPECT_EQ(ListaSQL(c.lista, "ORACLE"), c.esperado) << c.lista;
        EXPECT_EQ(ListaSQL(c.lista, "SQLSERVER"), c.esperado) << c.lista;
    }
    // With a backslash, a quoted item depends on the server kind: a chain on Oracle, and the text
    // quoted as it is on SQL Server.
    EXPECT_EQ(ListaSQL("'A\\',1", "ORACLE"), "('A'||CHR(92)),1");
    EXPECT_EQ(ListaSQL("'A\\',1", "SQLSERVER"), "'A\\',1");
}

}  // namespace
}  // namespace korvane
