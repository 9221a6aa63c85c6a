/*
 * Tests the step from a RawRequest to a Request: splitting and percent-decoding the query,
 * case-insensitive header and query lookup, and choosing a body charset. It also covers
 * decodedBodyCost and reuse of the body's buffer, and takeRequest's split of the target into path
 * and query fields. All decoded text is UTF-8.
 */
#include "http/request.h"
#include "http/request_reader.h"

#include <gtest/gtest.h>

using namespace platform::http;

// Fields are split on & before decoding, so "%26" yields an & inside a value. Empty fields are
// dropped, + becomes a space, and bytes that are not valid UTF-8 are read as Windows-1252.
TEST(SplitQuery, KeepsUrlOrderAndDecodes) {
    struct Case { const char* raw; std::vector<std::string> fields; };
    const Case cases[] = {
        {"", {}},
        {"123", {"123"}},
        {"cpf=123&x=1", {"cpf=123", "x=1"}},
        {"a=b=c", {"a=b=c"}},
        {"nome=Jos%C3%A9+Silva", {"nome=José Silva"}},
        {"a=1&&b=2&", {"a=1", "b=2"}},
        {"p=%41%2", {"p=A%2"}},            // an incomplete escape stays as it is
        {"n=Jos%E9", {"n=José"}},          // not UTF-8: read as Windows-1252
        {"q=1%26x%3D2", {"q=1&x=2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitQuery(c.raw), c.fields) << c.raw;
}

// Of two Token headers, the first in order is returned. An absent name gives "", and so does a
// query field without '='.
TEST(Request, HeaderAndQueryLookupIgnoreCase) {
    Request r;
    r.headers = {{"Token", "abc"}, {"X-Other", "1"}, {"token", "second"}};
    r.queryFields = {"Method=GET", "function=Geral/Cadastros", "flag"};
    EXPECT_EQ(r.header("TOKEN"), "abc");
    EXPECT_EQ(r.header("Secret"), "");
    EXPECT_EQ(r.queryValue("method"), "GET");
    EXPECT_EQ(r.queryValue("FUNCTION"), "Geral/Cadastros");
    EXPECT_EQ(r.queryValue("flag"), "");
    EXPECT_EQ(r.queryValue("absent"), "");
}

// The charset parameter matches in any case, with or without quotes. Invalid UTF-8 declared as
// UTF-8 becomes U+FFFD, the bytes EF BF BD.
TEST(DecodeBody, CharsetDecides) {
    EXPECT_EQ(decodeBody("Jos\xC3\xA9", "application/json; charset=UTF-8"), "José");
    EXPECT_EQ(decodeBody("Jos\xC3\xA9", "application/json; charset=\"utf-8\""), "José");
    EXPECT_EQ(decodeBody("Jos\xE9", "application/json"), "José");
    EXPECT_EQ(decodeBody("Jos\xE9", ""), "José");
    EXPECT_EQ(decodeBody("\x80", "text/plain; charset=windows-1252"), "€");
    // Broken UTF-8 under a UTF-8 charset must not pass through as invalid bytes.
    EXPECT_EQ(decodeBody("a\xFF" "b", "text/plain;charset=utf-8"), "a\xEF\xBF\xBD" "b");
}

// Generated clients send JSON in UTF-8 and name no charset; partners that send Windows-1252
// without naming it keep being read so, since their accented text is not valid UTF-8.
TEST(DecodeBody, AnUndeclaredCharsetIsUtf8OnlyWhenTheBytesAreValidUtf8) {
    // With no charset, bytes valid as UTF-8 are kept and all others are read as Windows-1252.
    // "\xC3\x20" is not valid UTF-8, so both bytes become letters. A named single-byte charset
    // wins even over valid UTF-8.
    const struct {
        const char* name;
        std::string bytes;
        const char* contentType;
        const char* text;
    } cases[] = {
        {"UTF-8 accents", "MARCOS ANT\xC3\x94NIO", "application/json", "MARCOS ANTÔNIO"},
        {"UTF-8 cedilla and tilde", "CONCEI\xC3\x87\xC3\x83O", "", "CONCEIÇÃO"},
        {"UTF-8 euro sign", "\xE2\x82\xAC", "application/json", "€"},
        {"Windows-1252 accents", "ANT\xD4NIO", "application/json", "ANTÔNIO"},
        {"Windows-1252 letters that look like a UTF-8 lead", "\xC3\x20", "", "Ã "},
        {"UTF-8 bytes under a named Windows-1252", "\xC3\xA9", "text/plain; charset=windows-1252", "Ã©"},
        {"UTF-8 bytes under a named ISO-8859-1", "\xC3\xA9", "application/json; charset=iso-8859-1", "Ã©"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeBody(c.bytes, c.contentType), c.text) << c.name;
}

// A long body is held once: bytes that are already their text become the text, and only
// a body that must change costs a new text, of the size the cost names.
TEST(DecodeBody, ABodyIsCopiedOnlyWhenItsTextDiffersAndCostsThatText) {
    // Cost is 0 when the text equals the bytes, else the new text's size. Each 0xE9 becomes 2
    // bytes (2 MiB in all), each 0x80 becomes 3 (3000), and "a\xFF" "b" becomes 1 + 3 + 1 = 5.
    const std::string ascii(1 << 20, 'a');
    const struct {
        const char* name;
        std::string bytes;
        const char* contentType;
        std::size_t cost;
    } cases[] = {
        {"ASCII without a charset", ascii, "application/json", 0},
        {"ASCII as UTF-8", ascii, "application/json; charset=utf-8", 0},
        {"valid UTF-8", "Jos\xC3\xA9" + ascii, "application/json; charset=UTF-8", 0},
        {"valid UTF-8 without a charset", "Jos\xC3\xA9" + ascii, "application/json", 0},
        {"Windows-1252 accents", std::string(1 << 20, '\xE9'), "application/json; charset=windows-1252", 2u << 20},
        {"Windows-1252 euro signs", std::string(1000, '\x80'), "", 3000},
        {"one accent in ASCII", ascii + "\xE9", "", (1u << 20) + 2},
        {"broken UTF-8", "a\xFF" "b", "text/plain;charset=utf-8", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodedBodyCost(c.bytes, c.contentType), c.cost) << c.name;
        std::string bytes = c.bytes;
        // Comparing buffers shows that a moved body needing no change is returned in the same
        // storage.
        const char* held = bytes.data();
        const std::string text = decodeBody(std::move(bytes), c.contentType);
        if (c.cost == 0) {
            EXPECT_EQ(text.data(), held) << c.name;
            EXPECT_EQ(text, c.bytes) << c.name;
        } else {
            EXPECT_EQ(text.size(), c.cost) << c.name;
        }
    }
}

TEST(TakeRequest, TargetHeadersAndBody) {
    struct Case {
        std::string target;
        std::string path;
        std::vector<std::string> query;
    };
    const Case cases[] = {
        {"/getCliente?cpf=1%202&x", "/getCliente", {"cpf=1 2", "x"}},
        {"http://host:8085/getCliente?a=1", "/getCliente", {"a=1"}},
        {"http://host", "/", {}},
        {"/a%20b#frag?no=1", "/a b", {}},
        {"/p?q=1#frag", "/p", {"q=1"}},
        {"/caminho/x://y", "/caminho/x://y", {}},
    };
    for (const Case& c : cases) {
        RawRequest raw;
        raw.method = "POST";
        raw.target = c.target;
        raw.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Token", "t"}};
        raw.body = "Jos\xC3\xA9";
        // The second argument becomes clientAddress, and the body is decoded by its Content-Type
        // charset.
        const Request r = takeRequest(raw, "127.0.0.1");
        EXPECT_EQ(r.method, "POST") << c.target;
        EXPECT_EQ(r.path, c.path) << c.target;
        EXPECT_EQ(r.queryFields, c.query) << c.target;
        EXPECT_EQ(r.header("token"), "t") << c.target;
        EXPECT_EQ(r.body, "José") << c.target;
        EXPECT_EQ(r.clientAddress, "127.0.0.1") << c.target;
    }
}
