/*
 * Exercises the JSON reader through each of its entry points. ParseString and ParseJsonText read
 * whole texts, and ParseEx is called with a caller-held TJsonTokenizer so that err can be read
 * afterwards and text can be fed in pieces. ParseStream reads bytes from a stream. Results are
 * checked as the compact JSON from AsJSon, as the data type, or as the tokenizer's error code.
 */
#include "json_parser.h"

#include <gtest/gtest.h>

#include <sstream>

#include "json_text.h"

using namespace jsonobject;

namespace {

// Turns UTF-16 text into UTF-8 so it can be compared with narrow literals and shown in gtest
// messages.
std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

struct ParseCase {
    const char16_t* text;
    bool strict;
    bool partial;
    // A null expect means the read must return no value at all.
    const char* expect;  // compact JSON of the result, or nullptr for no value
};

// Lenient mode reads bare words as strings and keeps spaces inside and after unquoted names ("{a :
// 1}" gives key "a "). Empty or blank text gives an empty string, and a top-level text that is not
// JSON becomes one whole string. With partial false, "[1] x" fails but trailing whitespace is
// accepted. The expected objects list later members first.
TEST(JsonParser, LenientAndStrictGrammar) {
    const ParseCase cases[] = {
        {u"[1, 'two', three, /* note */ 4.5,]", false, true, R"([1,"two","three",4.5])"},
        {u"[1, 'two', three, /* note */ 4.5,]", true, true, nullptr},
        {u"{a: 1, b c: 2}", false, true, R"({"b c":2,"a":1})"},
        {u"{a : 1}", false, true, R"({"a ":1})"},
        {u"{a: 1}", true, true, nullptr},
        {u"{'a': 1, \"b\": 2,}", true, true, R"({"b":2,"a":1})"},
        {u"[True, nul, nullable, None, true_x, true, null, false]", false, true,
         R"(["True","nul","nullable","None","true_x",true,null,false])"},
        {u"/* a **/ 1", false, true, "1"},
        {u"// line\n 2 // end", false, true, "2"},
        {u"/x 1", false, true, nullptr},
        {u"[,1]", false, true, R"(["",1])"},
        {u"", false, true, R"("")"},
        {u"   ", false, true, R"("")"},
        {u"top level, words [x]", false, true, R"("top level, words [x]")"},
        {u"hello", true, true, nullptr},
        {u"[1] x", false, false, nullptr},
        {u"[1] x", false, true, "[1]"},
        {u"[1]  \r\n\t", false, false, "[1]"},
        {u"\"abc", false, true, nullptr},
        {u"[1", false, true, nullptr},
        {u"[1 2]", false, true, nullptr},
        {u"{\"a\" 1}", false, true, nullptr},
        {u"{\"a\":1 \"b\":2}", false, true, nullptr},
        {u"{,}", false, true, nullptr},
        {u"\"\\x41\\u0042\\q\\/\\n\"", true, true, R"("ABq\/\n")"},
        {u"\"\\u12\"", true, true, nullptr},
        {u"\"\\ud83d\\ude00\"", true, true, R"("\ud83d\ude00")"},
        {u"'it\\'s'", true, true, R"("it's")"},
        {u"{a:x, b:[y, z]}", false, true, R"({"b":["y","z"],"a":"x"})"},
        {u"(1)", false, true, "1"},
        {u"{a\\:b: 1}", false, true, R"({"a:b":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text) + (c.strict ? " strict" : " lenient"));
        IJsonObject o = ParseString(c.text, c.strict, c.partial);
        if (!c.expect) {
            // gtest builds the streamed message only when the assertion fails, and o is not null
            // in that case.
            EXPECT_FALSE(o) << U8(o->AsJSon());
        } else {
            // ASSERT ends this case on failure, so AsJSon is never called on a null result.
            ASSERT_TRUE(o);
            EXPECT_EQ(U8(o->AsJSon()), c.expect);
        }
    }
}

// Integers become stInt. Up to four fraction digits give stCurrency, while five or more digits or
// an exponent give stDouble. An integer past the int64 range falls back to a double, and exponents
// out of range clamp to the largest double or to 0.
TEST(JsonParser, NumberKinds) {
    struct C { const char16_t* text; TJsonType kind; const char* written; };
    const C cases[] = {
        {u"12", stInt, "12"},
        {u"-0", stInt, "0"},
        {u"007", stInt, "7"},
        {u"1.2345", stCurrency, "1.2345"},
        {u"12.5", stCurrency, "12.5"},
        {u"1.", stCurrency, "1"},
        {u"-.5", stCurrency, "-0.5"},
        {u"1.23456", stDouble, "1.23456"},
        {u"1e2", stDouble, "100"},
        {u"1E-2", stDouble, "0.01"},
        {u"1e", stDouble, "1"},
        {u"1-2", stInt, "1"},
        {u"-", stInt, "0"},
        {u"9223372036854775807", stInt, "9223372036854775807"},
        {u"-9223372036854775808", stInt, "-9223372036854775808"},
        {u"9223372036854775808", stDouble, "9.22337203685478E18"},  // overflow falls back to a double
        {u"99999999999999999.9", stDouble, "1E17"},
        {u"1e999", stDouble, "1.79769313486232E308"},
        {u"-1e999", stDouble, "-1.79769313486232E308"},
        {u"1e-999", stDouble, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        IJsonObject o = ParseString(c.text, true, true);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->DataType(), c.kind);
        EXPECT_EQ(U8(o->AsJSon()), c.written);
    }
    // 12.5 stored as raw 125000 shows that currency holds the value times 10000.
    EXPECT_EQ(ParseString(u"12.5", true)->AsCurrency().raw, 125000);
    IJsonObject plus = ParseString(u"+1", false);  // a leading plus starts a word
    EXPECT_TRUE(IsJsonKind(plus, stString));
}

// 32 nested arrays fit within kJsonMaxDepth, one more level reports teDepth, and 100000 levels
// must still return no value.
TEST(JsonParser, DepthLimit) {
    auto nested = [](int n, const std::u16string& inner) {
        return std::u16string(static_cast<std::size_t>(n), u'[') + inner + std::u16string(static_cast<std::size_t>(n), u']');
    };
    EXPECT_TRUE(ParseString(nested(32, u""), true));
    TJsonTokenizer tok;
    std::u16string deep = nested(33, u"");
    // ParseEx is called directly so that tok.err can be inspected after the read.
    EXPECT_FALSE(ParseEx(tok, deep.data(), deep.size(), true, true));
    EXPECT_EQ(tok.err, teDepth);
    std::u16string huge = nested(100000, u"1");
    EXPECT_FALSE(ParseString(huge, false));
}

TEST(JsonParser, ErrorKinds) {
    struct C { const char16_t* text; TJsonTokenizerError err; };
    const C cases[] = {
        {u"\"abc", teParseEof},
        {u"[1", teParseArray},
        {u"[1 2]", teParseArray},
        {u"{\"a\" 1}", teParseObjectKeySep},
        {u"{\"a\":1 x}", teParseObjectValueSep},
        {u"{:1}", teParseObjectKeyName},
        {u"\"\\u12\"", teParseString},
        {u"/-", teParseComment},
        {u"{a", teParseObjectKeySep},
        {u"[1,2]", teSuccess},
    };
    for (const auto& c : cases) {
        // A fresh tokenizer is used for each case, and the final flag makes the end of the text
        // count as end-of-text, so cut-off input reports a specific error.
        TJsonTokenizer tok;
        std::u16string_view s(c.text);
        ParseEx(tok, s.data(), s.size(), true, false);
        EXPECT_EQ(tok.err, c.err) << U8(c.text);
    }
}

// Feeding the text in chunks of every size gives what a whole read gives.
TEST(JsonParser, ChunkedEqualsWhole) {
    // The set includes texts that stop early ("[1] x") or fail ("{\"a\":"), so the chunked read
    // must also match whole reads that stop or return no value.
    const char16_t* texts[] = {
        u"{\"name\": \"Jo\\u00e3o \\\"x\\\"\", 'list': [1, 2.5, -3e2, true, false, null, word], /* c */ n: {x: 'y'}}",
        u"[12345, 1.2345, 123456789012, \"long string with spaces and \\t escapes\"]",
        u"  \"just a string\"  ",
        u"nullable",
        u"12345",
        u"true",
        u"[1] x",
        u"{\"a\":",
        u"[\"\\x41\", // c\n 2]",
    };
    for (const char16_t* t : texts) {
        std::u16string s(t);
        IJsonObject whole = ParseString(s, false, true);
        // Every chunk size from 1 to the full length is tried, so each split point inside strings,
        // escapes, comments and numbers gets tested.
        for (std::size_t chunk = 1; chunk <= s.size(); ++chunk) {
            TJsonTokenizer tok;
            IJsonObject r;
            std::size_t pos = 0;
            bool stopped = false;
            while (pos < s.size()) {
                std::size_t n = std::min(chunk, s.size() - pos);
                // With final false, the tokenizer keeps its state between calls and waits for more
                // text.
                r = ParseEx(tok, s.data() + pos, n, false, false);
                if (tok.err != teContinue && tok.err != teSuccess) break;
                // A char_offset below n means the machine stopped inside this chunk because the
                // value ended with trailing text, so no further chunks are fed.
                if (tok.char_offset < n) { stopped = true; break; }
                pos += n;
            }
            if (!stopped && (tok.err == teContinue || tok.err == teSuccess)) {
                const char16_t term = 0;
                // An empty final call supplies the end-of-text, which is needed to finish tokens
                // such as "12345" or "true" that cannot end on their own.
                r = ParseEx(tok, &term, 0, true, false);
            }
            // Any leftover error clears r, matching a whole read that returns no value.
            if (tok.err != teSuccess) r.reset();
            ASSERT_EQ(static_cast<bool>(r), static_cast<bool>(whole)) << U8(s) << " chunk " << chunk;
            if (r) {
                EXPECT_EQ(r->AsJSon(), whole->AsJSon()) << U8(s) << " chunk " << chunk;
            }
        }
    }
}

TEST(JsonParser, StreamsAndEncodings) {
    // UTF-16 little-endian with a byte-order mark.
    std::u16string text = u"{\"a\":\"\u00e9\u20ac\"}";
    // The FF FE mark is followed by each character written low byte first.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    std::istringstream s16(bytes);
    IJsonObject o = ParseStream(s16, true, false);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->GetS(u"a"), u"\u00e9\u20ac");
    // UTF-8 is read one byte per character.
    std::istringstream s8("{\"a\":\"\xC3\xA9\"}");
    IJsonObject o8 = ParseStream(s8, true, false);
    ASSERT_TRUE(o8);
    // Without a mark, the UTF-8 bytes C3 A9 become two separate characters instead of one decoded
    // character.
    EXPECT_EQ(o8->GetS(u"a"), u"\u00c3\u00a9");
    // Long input spans many chunks.
    std::string big = "[";
    for (int i = 0; i < 3000; ++i) big += (i ? ",\"item" : "\"item") + std::to_string(i) + "\"";
    big += "]";
    std::istringstream sb(big);
    IJsonObject ob = ParseStream(sb, true, false);
    ASSERT_TRUE(ob);
    EXPECT_EQ(ob->AsArray()->Length(), 3000u);
    std::istringstream trailing("[1] x");
    EXPECT_FALSE(ParseStream(trailing, true, false));
    // The same trailing word is accepted when partial is true, which keeps the leading [1].
    std::istringstream trailing2("[1] x");
    EXPECT_TRUE(ParseStream(trailing2, true, true));
    std::istringstream empty("");
    EXPECT_TRUE(IsJsonKind(ParseStream(empty, false, true), stString));
    // The bytes 31 00 make the first character's second byte zero, so the stream is read as UTF-16
    // and a single odd byte is left over. A value is still returned.
    std::istringstream odd(std::string("1\0", 2) + "2");
    EXPECT_TRUE(ParseStream(odd, false, true));
}

TEST(JsonParser, ParseJsonTextIsLenientAndPartial) {
    EXPECT_EQ(U8(ParseJsonText(std::u16string_view(u"{a:1} rest"))->AsJSon()), R"({"a":1})");
    // This UTF-8 overload decodes E2 82 AC into one character, unlike the byte-per-character
    // stream read.
    EXPECT_EQ(ParseJsonText(std::string_view("\"\xE2\x82\xAC\""))->AsString(), u"\u20ac");
}

}  // namespace
