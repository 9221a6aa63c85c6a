/*
 * Pins the compact JSON text that write, writeTo, writeExcerpt, writtenSize and quote produce,
 * byte for byte. A parameterised table drives quote through short escapes, every UTF-8 length and
 * malformed input. The other tests build Values with add and push and compare the whole written
 * text. writtenSize and writeExcerpt are checked only against write's own output, so write is the
 * reference they must match.
 */
#include "json/writer.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace platform::json {
namespace {

struct QuoteCase {
    const char* label;
    std::string text;      // UTF-8 (or deliberately broken) input
    std::string expected;  // without the surrounding quotes
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, EscapesAsTheReplies) {
    const QuoteCase& c = GetParam();
    // The quotes are added here, so each expected string in the table holds only the escaped body.
    EXPECT_EQ(quote(c.text), "\"" + c.expected + "\"") << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Characters, QuoteTest,
    ::testing::Values(
        QuoteCase{"empty", "", ""},
        QuoteCase{"plain ASCII", "Erro ao autenticar credenciais!", "Erro ao autenticar credenciais!"},
        QuoteCase{"slash", "a/b", "a\\/b"},
        QuoteCase{"quote", "say \"hi\"", "say \\\"hi\\\""},
        QuoteCase{"backslash", "C:\\Temp", "C:\\\\Temp"},
        QuoteCase{"short escapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        QuoteCase{"NUL", std::string("a\0b", 3), "a\\u0000b"},
        QuoteCase{"other controls", "\x01\x0B\x1B\x1F", "\\u0001\\u000B\\u001B\\u001F"},
        QuoteCase{"DEL stays raw", "\x7F", "\x7F"},
        QuoteCase{"two-byte: c cedilla", "requisi\xC3\xA7\xC3\xA3o", "requisi\\u00E7\\u00E3o"},
        QuoteCase{"two-byte: lowest", "\xC2\x80", "\\u0080"},
        QuoteCase{"three-byte: euro", "\xE2\x82\xAC", "\\u20AC"},
        QuoteCase{"three-byte: highest BMP", "\xEF\xBF\xBF", "\\uFFFF"},
        QuoteCase{"four-byte: emoji as surrogate pair", "\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},
        QuoteCase{"four-byte: highest code point", "\xF4\x8F\xBF\xBF", "\\uDBFF\\uDFFF"},
        QuoteCase{"four-byte: lowest", "\xF0\x90\x80\x80", "\\uD800\\uDC00"},
        QuoteCase{"invalid: stray byte", "a\xFF" "b", "a\\uFFFDb"},
        QuoteCase{"invalid: stray continuation", "\x80", "\\uFFFD"},
        QuoteCase{"invalid: truncated at end", "x\xC3", "x\\uFFFD"},
        QuoteCase{"invalid: truncated before ASCII", "\xE2\x82" "A", "\\uFFFDA"},
        QuoteCase{"invalid: overlong slash", "\xC0\xAF", "\\uFFFD\\uFFFD"},
        QuoteCase{"invalid: overlong three-byte", "\xE0\x80\xAF", "\\uFFFD\\uFFFD\\uFFFD"},
        QuoteCase{"invalid: encoded surrogate", "\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD"},
        QuoteCase{"invalid: above U+10FFFF", "\xF4\x90\x80\x80", "\\uFFFD\\uFFFD\\uFFFD\\uFFFD"},
        QuoteCase{"mixed", "a/\xC3\xA7\n\"", "a\\/\\u00E7\\n\\\""}));

TEST(WriterTest, StatusReplyIsByteForByte) {
    Value inner = Value::object();
    inner.add("Versao", "1.0");
    inner.add("Codigo", Value::integer(203));
    inner.add("Descricao", "Erro ao autenticar credenciais!");
    Value reply = Value::object();
    reply.add("Status", std::move(inner));
    EXPECT_EQ(write(reply),
              R"({"Status":{"Versao":"1.0","Codigo":203,"Descricao":"Erro ao autenticar credenciais!"}})");
}

TEST(WriterTest, ContainersAreCompactAndKeepInsertionOrder) {
    Value list = Value::array();
    list.push(Value::integer(1));
    list.push(Value::string("x/y"));
    list.push(Value::object());
    list.push(Value::array());
    list.push(Value::null());
    list.push(Value::boolean(true));
    list.push(Value::boolean(false));
    Value reply = Value::object();
    reply.add("z", "last added first");
    reply.add("a\xC3\xA7", std::move(list));
    // Adding a key that is already there appends a second member rather than replacing the first,
    // so "z" is written twice, first and last.
    reply.add("z", Value::integer(2));
    EXPECT_EQ(write(reply),
              R"({"z":"last added first","a\u00E7":[1,"x\/y",{},[],null,true,false],"z":2})");
}

TEST(WriterTest, WriteToAppends) {
    std::string out = "prefix:";
    // writeTo appends to what out already holds.
    writeTo(out, Value::integer(7));
    EXPECT_EQ(out, "prefix:7");
}

// The size and the first bytes of the written form agree with write() for every kind of
// value, escapes counted at their written width.
TEST(WriterTest, ExcerptAndSizeAgreeWithTheWrittenForm) {
    Value itens = Value::array();
    itens.push(Value::string(std::string(1000, '\x01')));
    itens.push(Value::string("requisi\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80 a/b \"q\""));
    itens.push(Value::number(1.5));
    itens.push(Value::integer(-3));
    itens.push(Value::boolean(true));
    itens.push(Value());
    Value reply = Value::object();
    reply.add("revis\xC3\xB5" "es", std::move(itens));
    reply.add("vazio", Value::object());
    const std::string whole = write(reply);
    ASSERT_EQ(whole.size(), 6000u + 97u) << whole.substr(6000);

    EXPECT_EQ(writtenSize(reply), whole.size());
    for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{4096}, whole.size() - 1,
                             whole.size(), whole.size() + 10}) {
        const Excerpt e = writeExcerpt(reply, keep);
        EXPECT_EQ(e.size, whole.size()) << keep;
        EXPECT_EQ(e.text, whole.substr(0, keep)) << keep;
    }
}

// Each control character is six bytes written: a text of them is measured as such, not as
// the bytes it holds.
TEST(WriterTest, SizeCountsEscapesAtTheirWrittenWidth) {
    struct Caso {
        std::string text;
        std::size_t size;
    };
    // The first text is 4190000 bytes held but 4190000 × 6 + 2 = 25140002 written, which
    // writtenSize must count without building it. "\n/" is two 2-byte escapes plus the quotes.
    const Caso casos[] = {
        {std::string(4190000, '\x01'), 4190000u * 6 + 2},
        {std::string(1000, 'a'), 1002u},
        {"\xC3\xA9", 8u},
        {"\xF0\x9F\x98\x80", 14u},
        {"\n/", 6u},
    };
    for (const Caso& c : casos) EXPECT_EQ(writtenSize(Value::string(c.text)), c.size) << c.text.substr(0, 8);
}

struct NumberCase {
    Value value;
    const char* expected;
};

TEST(WriterTest, Numbers) {
    const double inf = std::numeric_limits<double>::infinity();
    // Doubles with an integral value drop the fraction, exponents keep a sign and at least two
    // digits, −0.0 keeps its sign, and NaN and both infinities give null. 0.1 + 0.2 shows the
    // shortest digits that read back to that exact double.
    const NumberCase cases[] = {
        {Value::integer(0), "0"},
        {Value::integer(-42), "-42"},
        {Value::integer(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {Value::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value::number(2.0), "2"},
        {Value::number(-3.0), "-3"},
        {Value::number(0.1), "0.1"},
        {Value::number(-1.5), "-1.5"},
        {Value::number(1234.56), "1234.56"},
        {Value::number(0.1 + 0.2), "0.30000000000000004"},
        {Value::number(1e20), "1e+20"},
        {Value::number(1.5e-7), "1.5e-07"},
        {Value::number(5e-324), "5e-324"},
        {Value::number(-0.0), "-0"},
        {Value::number(std::nan("")), "null"},
        {Value::number(inf), "null"},
        {Value::number(-inf), "null"},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(write(c.value), c.expected);
}

TEST(WriterTest, ShortestDigitsReadBackExactly) {
    // 9007199254740993.0 is 2^53 + 1, which a double cannot hold; the check only needs stod to
    // return the double that write was given.
    for (double d : {0.1, 1.0 / 3.0, 2.0 / 3.0, 123456.789, 1e-300, 1.7976931348623157e308,
                     9007199254740993.0, 0.000123}) {
        const std::string text = write(Value::number(d));
        EXPECT_EQ(std::stod(text), d) << text;
    }
}

TEST(WriterTest, NumberSourceTextIsWrittenAsItCame) {
    Value v = Value::number(1.5);
    // write prints the kept source text in place of the shortest form, so the trailing zero
    // survives.
    v.setNumberText("1.50");
    Value reply = Value::object();
    reply.add("preco", std::move(v));
    EXPECT_EQ(write(reply), R"({"preco":1.50})");
}

}  // namespace
}  // namespace platform::json
