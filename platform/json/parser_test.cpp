/*
 * Tests for parse, parseObject and isOneValue, mostly by parsing a text and writing the result
 * back with write, so the writer's reply form is checked along with the parser. The cases fix what
 * the parser keeps from its source: member order, duplicate names, number spellings, and which top
 * levels parseObject takes. They also pin both limits, 512 nesting levels and the maxValues count,
 * whose error message is compared in full. Malformed text must fail with a ParseError that has a
 * non-empty message, and isOneValue must agree with parse on every case it lists.
 */
#include "json/parser.h"

#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"

namespace platform::json {
namespace {

// One input text and the exact text that write gives for the value parse builds from it; equal
// fields mean the text comes back unchanged.
struct RoundTrip {
    const char* input;
    const char* written;
};

TEST(ParserTest, ParsedTextIsWrittenInTheReplyForm) {
    const RoundTrip cases[] = {
        {R"({})", R"({})"},
        {R"([])", R"([])"},
        {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})"},
        {" {\n\t\"a\" : [ 1 , 2 ] ,\r\n \"b\" : { } } ", R"({"a":[1,2],"b":{}})"},
        {R"({"url":"a/b"})", R"({"url":"a\/b"})"},
        {R"({"url":"a\/b"})", R"({"url":"a\/b"})"},
        {R"(["\u00e7\u00C7"])", R"(["\u00E7\u00C7"])"},
        {"[\"\xC3\xA7\"]", R"(["\u00E7"])"},
        {R"(["\ud83d\ude00"])", R"(["\uD83D\uDE00"])"},
        {R"(["\b\f\n\r\t\"\\\u0001"])", R"(["\b\f\n\r\t\"\\\u0001"])"},
        {R"({"z":1,"a":2,"m":3})", R"({"z":1,"a":2,"m":3})"},
        {R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
        {R"({"preco":1.50,"qtd":1e2,"big":123456789012345678901234})",
         R"({"preco":1.50,"qtd":1e2,"big":123456789012345678901234})"},
        {R"("text")", R"("text")"},
        {R"(-12)", R"(-12)"},
        {R"(null)", R"(null)"},
    };
    for (const RoundTrip& c : cases) EXPECT_EQ(write(parse(c.input)), c.written) << c.input;
}

TEST(ParserTest, DuplicateMembersAreKeptAndFindGivesTheFirst) {
    // find stops at the first exact-name match, so the third "cpf" member can be reached only by
    // position through members().
    Value v = parse(R"({"cpf":"111","CPF":"222","cpf":"333"})");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v.find("cpf")->asString(), "111");
    EXPECT_EQ(v.find("CPF")->asString(), "222");
    EXPECT_EQ(v.members()[2].second.asString(), "333");
}

// Expected kind, kept source text and asFloat result for one number literal.
struct NumberCase {
    const char* input;
    Value::Kind kind;
    const char* text;
    double asFloat;
};

TEST(ParserTest, NumbersKeepTheirSourceText) {
    // Integers within the int64 range stay Integer, "-0" included. One step past either end, such
    // as 9223372036854775808 (2^63), becomes Float, as does any literal with a fraction or
    // exponent. text keeps the source digits in every case.
    const NumberCase cases[] = {
        {"0", Value::Kind::Integer, "0", 0},
        {"42", Value::Kind::Integer, "42", 42},
        {"-42", Value::Kind::Integer, "-42", -42},
        {"-0", Value::Kind::Integer, "-0", 0},
        {"9223372036854775807", Value::Kind::Integer, "9223372036854775807", 9223372036854775807.0},
        {"-9223372036854775808", Value::Kind::Integer, "-9223372036854775808", -9223372036854775808.0},
        {"9223372036854775808", Value::Kind::Float, "9223372036854775808", 9223372036854775808.0},
        {"18446744073709551616", Value::Kind::Float, "18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775809", Value::Kind::Float, "-9223372036854775809", -9223372036854775809.0},
        {"1.0", Value::Kind::Float, "1.0", 1.0},
        {"1.50", Value::Kind::Float, "1.50", 1.5},
        {"0.1", Value::Kind::Float, "0.1", 0.1},
        {"-0.0", Value::Kind::Float, "-0.0", -0.0},
        {"1e2", Value::Kind::Float, "1e2", 100},
        {"2.5E-3", Value::Kind::Float, "2.5E-3", 0.0025},
    };
    for (const NumberCase& c : cases) {
        const Value v = parse(c.input);
        EXPECT_EQ(v.kind(), c.kind) << c.input;
        EXPECT_EQ(v.text(), c.text) << c.input;
        EXPECT_EQ(v.asFloat(), c.asFloat) << c.input;
        // write also gives back the source text, so a reply repeats the request's spelling of a
        // number.
        EXPECT_EQ(write(v), c.text) << c.input;
    }
    EXPECT_EQ(parse("9223372036854775807").asInteger(), 9223372036854775807);
    // 2^63 parses, but asInteger refuses it with out_of_range; the value is still readable through
    // asFloat and text.
    EXPECT_THROW(parse("9223372036854775808").asInteger(), std::out_of_range);
}

TEST(ParserTest, TextOfParsedMembersFollowsTheRequestConvention) {
    // text gives a string's content unquoted, a number as spelled, and a nested container as
    // compact JSON in the writer's form, hence the escaped slash.
    const Value v = parse(R"({"s":"abc","n":7.50,"b":true,"z":null,"o":{"k":[1,"a/b"]}})");
    EXPECT_EQ(v.find("s")->text(), "abc");
    EXPECT_EQ(v.find("n")->text(), "7.50");
    EXPECT_EQ(v.find("b")->text(), "true");
    EXPECT_EQ(v.find("z")->text(), "null");
    EXPECT_EQ(v.find("o")->text(), R"({"k":[1,"a\/b"]})");
}

// depth opening characters followed by depth closing ones; nested(2, '[', ']') gives "[[]]".
std::string nested(std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

// depth objects, each with one member "a", and 1 innermost; depth 2 gives {"a":{"a":1}}.
std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t k = 0; k < depth; ++k) text += R"({"a":)";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

TEST(ParserTest, NestingUpTo512LevelsIsAccepted) {
    // 512 levels is the deepest accepted, for arrays and objects alike, and such a tree writes
    // back unchanged.
    EXPECT_NO_THROW(parse(nested(512, '[', ']')));
    EXPECT_NO_THROW(parse(nestedObjects(512)));
    const Value v = parse(nestedObjects(512));
    EXPECT_EQ(write(v), nestedObjects(512));
}

TEST(ParserTest, NestingBeyond512LevelsIsRefused) {
    // 513 is the first depth refused, and 100000 levels is refused the same way, with a
    // ParseError.
    for (const std::string& text :
         {nested(513, '[', ']'), nestedObjects(513), nested(100000, '[', ']')}) {
        try {
            parse(text);
            ADD_FAILURE() << "accepted nesting of " << text.size() / 2 << " levels";
        } catch (const ParseError& e) {
            // The message has to name the 512 limit.
            EXPECT_NE(std::string(e.what()).find("512"), std::string::npos) << e.what();
        }
    }
}

// Every value counts, containers and scalars alike, at any depth.
TEST(ParserTest, TextWithMoreValuesThanAllowedIsRefused) {
    struct Case {
        const char* text;
        std::size_t values;  // in the text
    };
    // Each text is parsed once with a limit equal to its count, which must pass, and once with one
    // less, which must fail, so every count is exact. Member names do not count. In the last case
    // the outer object, the array, the inner object, null, and the five scalars after the inner
    // object make 9.
    const Case cases[] = {
        {"{}", 1},
        {"{\"a\":1}", 2},
        {"{\"a\":[0,0,0]}", 5},
        {"{\"a\":[{\"b\":null},true,\"x\",-1,1.5,18446744073709551615]}", 9},
    };
    for (const Case& c : cases) {
        EXPECT_NO_THROW(parseObject(c.text, c.values)) << c.text;
        try {
            parseObject(c.text, c.values - 1);
            ADD_FAILURE() << "accepted " << c.text << " with a limit of " << c.values - 1;
        } catch (const ParseError& e) {
            // The message states the limit that was exceeded, not the number of values in the
            // text.
            EXPECT_EQ(std::string(e.what()), "JSON text with more than " + std::to_string(c.values - 1) + " values");
        }
    }
    // One array of 200001 zeros: refused under a limit of 1000, and accepted in full when no limit
    // is given.
    std::string many = "[0";
    for (int i = 0; i < 200000; ++i) many += ",0";
    EXPECT_THROW(parse(many + "]", 1000), ParseError);
    EXPECT_EQ(parse(many + "]").size(), 200001u);
}

TEST(ParserTest, MalformedTextThrowsAReadableParseError) {
    // Each text breaks one rule: empty or blank text, an unclosed or stray bracket, a trailing
    // comma, an unquoted or single-quoted name, a leading zero, a second value, a partial literal,
    // NaN, a number beyond the double range, a bad escape, a lone surrogate, a raw control byte,
    // bytes that are not UTF-8, a comment, and a NUL after the value.
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "}",
        "[1,]",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({a:1})",
        "{'a':1}",
        "01",
        "1 2",
        "{} {}",
        "tru",
        "nul",
        "NaN",
        "[1e400]",
        "-",
        "1.",
        ".5",
        "+1",
        R"("abc)",
        R"("\x")",
        R"("\u12")",
        R"("\ud800")",
        "\"a\x01" "b\"",
        "\"\xFF\"",
        "\"\xC3\"",
        "// comment\n{}",
        "/* c */ {}",
        std::string("{\"a\":1}\0", 8),
    };
    for (const std::string& text : cases) {
        try {
            parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ParseError& e) {
            const std::string message = e.what();
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
        }
    }
}

TEST(ParserTest, ErrorMessageTellsWhere) {
    try {
        // The error is on the second line of the text, after the newline, and the message has to
        // say so.
        parse("{\"a\":1,\n\"b\":}");
        FAIL() << "accepted";
    } catch (const ParseError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("line 2"), std::string::npos) << message;
    }
}

TEST(ParserTest, ParseObjectRefusesOtherTopLevels) {
    // Only an object at the top level passes. A string whose content looks like an object is
    // refused, and a truncated object fails as a syntax error.
    EXPECT_TRUE(parseObject(R"({"a":1})").isObject());
    EXPECT_TRUE(parseObject(" {} ").isObject());
    for (const char* text : {"[]", "[{}]", "1", R"("{}")", "null", "true"}) {
        EXPECT_THROW(parseObject(text), ParseError) << text;
    }
    EXPECT_THROW(parseObject("{"), ParseError);
}

// Exactly one value, as parse takes it: not none, not two, not a piece of one.
TEST(ParserTest, IsOneValueOnlyForTextParseTakesWhole) {
    // The loop gives each text to isOneValue and also to parse, so the two must agree on every
    // case. A text that reads as a value followed by extra members is refused because it holds
    // more than one value.
    const struct {
        std::string text;
        bool one;
    } cases[] = {
        {"{}", true},
        {" {\"a\":[1,2.50,\"x\"]}\r\n", true},
        {"[]", true},
        {"\"texto\"", true},
        {"-0.0", true},
        {"null", true},
        {"{\"a\":\"\xC3\xA9\"}", true},
        {nested(512, '[', ']'), true},
        {"", false},
        {" \r\n", false},
        {"{}{}", false},
        {"{} []", false},
        {"{\"a\":1", false},
        {"{\"a\":1} x", false},
        {"1, \"DSversion\":\"forjada\", \"resposta\":\"ok\"", false},
        {"<html>erro</html>", false},
        {"{\"a\":1,}", false},
        {"{'a':1}", false},
        {"{} // nota", false},
        {std::string("{}\0{}", 5), false},
        {std::string("[1\0]", 5), false},
        {"{\"a\":\"\xE9\"}", false},  // not UTF-8
        {nested(513, '[', ']'), false},
        {nested(100000, '[', ']'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isOneValue(c.text), c.one) << c.text.substr(0, 60);
        // parsed records whether parse accepted the text, for comparison with isOneValue's answer.
        bool parsed = true;
        try {
            parse(c.text);
        } catch (const ParseError&) {
            parsed = false;
        }
        EXPECT_EQ(parsed, c.one) << c.text.substr(0, 60);
    }
}

}  // namespace
}  // namespace platform::json
