/*
 * Table-driven tests for the three text routines, each case reporting its input when it fails.
 * PreencheEsquerda is checked for padding, unchanged long texts, zero and negative lengths,
 * multi-character and empty fills, and counting in characters rather than bytes. CampoDelimitado
 * is checked for plain splitting, quoted fields and cutting at NUL. ContaCaracter is checked for
 * plain counts.
 */
#include "text_routines.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

TEST(PreencheEsquerda, FillsOnTheLeft) {
    // With fill "ab", text "x" and length 3, the loop runs from 1 to 2, so the fill goes in twice
    // and gives "ababx". With an empty fill the text comes back as it is.
    const struct { const char* fill; const char* text; int length; const char* out; } cases[] = {
        {"0", "123", 11, "00000000123"},
        {"0", "12345678901234", 11, "12345678901234"},  // longer text unchanged
        {"0", "123", 3, "123"},
        {" ", "", 3, "   "},
        {"0", "123", 0, "123"},
        {"0", "123", -5, "123"},
        {"ab", "x", 3, "ababx"},        // the fill goes in whole, (length - 1) times
        {"", "x", 5, "x"},
        {"0", "\u00E7\u00E3", 4, "00\u00E7\u00E3"},  // characters, not bytes
    };
    for (const auto& c : cases) EXPECT_EQ(PreencheEsquerda(c.fill, c.text, c.length), c.out) << c.text;
}

// In "a==b", field 1 is "a". The second '=' is found at once, so field 2 is empty and field 3 is
// "b". A field number of 0 or less never equals the running index, so it gives "".
TEST(CampoDelimitado, SplitsAtTheDelimiterOnly) {
    const struct { int n; const char* text; char delimiter; const char* out; } cases[] = {
        {2, "1.5", '.', "5"},
        {1, "1.5", '.', "1"},
        {3, "1.5", '.', ""},
        {2, "a=b=c", '=', "b"},
        {3, "a=b=c", '=', "c"},
        {2, "cpf=123", '=', "123"},
        {1, "123", '=', "123"},
        {2, "123", '=', ""},
        {2, "cpf=", '=', ""},              // trailing delimiter: an empty second field
        {1, "cpf=", '=', "cpf"},
        {1, "", '=', ""},
        {1, "=b", '=', ""},
        {2, "=b", '=', "b"},
        {2, "a==b", '=', ""},
        {3, "a==b", '=', "b"},
        {2, " a . b ", '.', " b "},        // blanks stay
        {1, "a b c", ' ', "a"},
        {0, "a=b", '=', ""},
        {-1, "a=b", '=', ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CampoDelimitado(c.n, c.text, c.delimiter), c.out) << c.n << " of '" << c.text << "'";
    }
}

// In "\"ab\"cd=x", the quoted reader stops on 'c', which is not a delimiter. The loop then starts
// field 2 there, and it reads "cd".
TEST(CampoDelimitado, QuotedFields) {
    const struct { int n; const char* text; const char* out; } cases[] = {
        {1, "\"a=b\"=c", "a=b"},
        {2, "\"a=b\"=c", "c"},
        {1, "\"say \"\"hi\"\"\"=x", "say \"hi\""},
        {1, "\"\"=x", ""},
        {2, "\"\"=x", "x"},
        {2, "\"a\"=", ""},
        {3, "\"a\"=", ""},
        {1, "\"ab\"cd=x", "ab"},           // text after the closing quote is a field of its own
        {2, "\"ab\"cd=x", "cd"},
        {3, "\"ab\"cd=x", "x"},
        {1, "a\"b=c", "a\"b"},             // quotes inside a field are plain characters
        {1, "\"a=b", "a=b"},               // an unclosed quote runs to the end
        {1, "\"ab", "ab"},
        {2, "\"ab", ""},
        {2, "x=\"y=z\"", "y=z"},
    };
    for (const auto& c : cases) EXPECT_EQ(CampoDelimitado(c.n, c.text, '='), c.out) << c.n << " of '" << c.text << "'";
}

// The text is cut to "ab" before splitting, so it has one field and the "=d" after the NUL is
// never reached.
TEST(CampoDelimitado, StopsAtNul) {
    EXPECT_EQ(CampoDelimitado(1, std::string("ab\0c=d", 6), '='), "ab");
    EXPECT_EQ(CampoDelimitado(2, std::string("ab\0c=d", 6), '='), "");
}

TEST(ContaCaracter, CountsOccurrences) {
    const struct { const char* text; char c; int count; } cases[] = {
        {"", '.', 0}, {"1.2.3", '.', 2}, {"...", '.', 3}, {"abc", 'A', 0}, {"a-b-c-", '-', 3},
    };
    for (const auto& c : cases) EXPECT_EQ(ContaCaracter(c.text, c.c), c.count) << c.text;
}

}  // namespace
}  // namespace korvane
