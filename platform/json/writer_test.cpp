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
    reply.add("z", Value::integer(2));
    EXPECT_EQ(write(reply),
              R"({"z":"last added first","a\u00E7":[1,"x\/y",{},[],null,true,false],"z":2})");
}

TEST(WriterTest, WriteToAppends) {
    std::string out = "prefix:";
    writeTo(out, Value::integer(7));
    EXPECT_EQ(out, "prefix:7");
}

struct NumberCase {
    Value value;
    const char* expected;
};

TEST(WriterTest, Numbers) {
    const double inf = std::numeric_limits<double>::infinity();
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
    for (double d : {0.1, 1.0 / 3.0, 2.0 / 3.0, 123456.789, 1e-300, 1.7976931348623157e308,
                     9007199254740993.0, 0.000123}) {
        const std::string text = write(Value::number(d));
        EXPECT_EQ(std::stod(text), d) << text;
    }
}

TEST(WriterTest, NumberSourceTextIsWrittenAsItCame) {
    Value v = Value::number(1.5);
    v.setNumberText("1.50");
    Value reply = Value::object();
    reply.add("preco", std::move(v));
    EXPECT_EQ(write(reply), R"({"preco":1.50})");
}

}  // namespace
}  // namespace platform::json
