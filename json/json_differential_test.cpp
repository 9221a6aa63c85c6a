// Differential check against nlohmann JSON on inputs both accept: the same values, and
// our written text reads back in both.
#ifdef JSONOBJECT_HAVE_NLOHMANN
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "json_object.h"
#include "json_parser.h"
#include "json_text.h"

using namespace jsonobject;
using nlohmann::json;

namespace {

// Same value, numbers compared as doubles (our parser keeps short decimals exact).
::testing::AssertionResult SameValue(const IJsonObject& ours, const json& theirs, const std::string& where) {
    auto fail = [&](const std::string& why) {
        return ::testing::AssertionFailure() << where << ": " << why << " ours=" << (ours ? ours->AsJSonUtf8() : "<none>")
                                             << " theirs=" << theirs.dump();
    };
    // Each case checks the kind first and then the value. Arrays and objects recurse, so the first
    // mismatch is reported with its path, such as "$.a[2]".
    switch (JsonKindOf(ours)) {
        case stNull: return theirs.is_null() ? ::testing::AssertionSuccess() : fail("null");
        case stBoolean:
            return theirs.is_boolean() && theirs.get<bool>() == ours->RawBool() ? ::testing::AssertionSuccess() : fail("bool");
        case stInt:
        case stDouble:
        case stCurrency: {
            // All three of our numeric kinds are compared against nlohmann's double. When nlohmann
            // gives infinity, as for a literal like 1e400, ours only needs a magnitude at the top
            // of the double range. Otherwise the values must be equal or within a relative 1e-12.
            if (!theirs.is_number()) return fail("number kind");
            double a = ours->AsDouble(), b = theirs.get<double>();
            if (std::isinf(b)) return std::fabs(a) >= 1.79e308 ? ::testing::AssertionSuccess() : fail("inf");
            if (a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b))) return ::testing::AssertionSuccess();
            return fail("number value");
        }
        case stString:
            return theirs.is_string() && theirs.get<std::string>() == Utf16ToUtf8(ours->RawString())
                       ? ::testing::AssertionSuccess()
                       : fail("string");
        case stArray: {
            if (!theirs.is_array() || theirs.size() != ours->AsArray()->Length()) return fail("array size");
            for (std::size_t i = 0; i < theirs.size(); ++i) {
                auto r = SameValue(ours->AsArray()->GetO(static_cast<std::int64_t>(i)), theirs[i], where + "[" + std::to_string(i) + "]");
                if (!r) return r;
            }
            return ::testing::AssertionSuccess();
        }
        case stObject: {
            // Sizes are compared first, so finding every nlohmann key in ours is enough to show
            // that the key sets agree.
            if (!theirs.is_object() || theirs.size() != ours->AsObject()->count()) return fail("object size");
            for (auto it = theirs.begin(); it != theirs.end(); ++it) {
                IJsonObject v;
                if (!ours->AsObject()->Find(Utf8ToUtf16(it.key()), v)) return fail("missing " + it.key());
                auto r = SameValue(v, it.value(), where + "." + it.key());
                if (!r) return r;
            }
            return ::testing::AssertionSuccess();
        }
        default: return fail("kind");
    }
}

void CheckBoth(const std::string& text) {
    // Inputs nlohmann rejects are skipped, so the generators may produce text outside strict JSON
    // without failing the test.
    if (!json::accept(text)) return;
    IJsonObject ours = ParseString(Utf8ToUtf16(text), true, false);
    ASSERT_TRUE(ours) << text;
    json theirs = json::parse(text);
    ASSERT_TRUE(SameValue(ours, theirs, "$"));
    // Both write modes must read back through our parser to the same text. Only the escaping mode
    // must also be strict JSON that nlohmann reads as the same value.
    for (bool escape : {true, false}) {
        std::string written = ours->AsJSonUtf8(false, escape);
        if (escape) {  // raw writing keeps control characters, which strict JSON forbids
            ASSERT_TRUE(json::accept(written)) << written;
            EXPECT_TRUE(SameValue(ours, json::parse(written), "written"));
        }
        IJsonObject again = ParseString(Utf8ToUtf16(written), true, false);
        ASSERT_TRUE(again) << written;
        EXPECT_EQ(again->AsJSon(), ours->AsJSon());
    }
}

std::string RandomString(std::mt19937& rng) {
    static const char* pieces[] = {"a", "Z", " ", "\\\"", "\\\\", "\\/", "\\n", "\\t", "\\u00e9", "\\u20AC",
                                   "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\\ud83d\\ude00", "0", "'", "/"};
    std::string s = "\"";
    // Zero to seven pieces of plain characters, JSON escapes and raw UTF-8 sequences, wrapped in
    // quotes.
    int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    return s + "\"";
}

std::string RandomNumber(std::mt19937& rng) {
    // Besides short and long decimals, the table holds the 64-bit integer extremes, an integer
    // past them, and numbers near the limits of the double range.
    static const char* nums[] = {"0", "-0", "1", "-17", "12.5", "1.2345", "1.23456", "3.14159265358979", "1e2", "1E-7",
                                 "-2.5e+30", "9223372036854775807", "-9223372036854775808", "123456789012345678",
                                 "0.1", "1e308", "5e-324", "100000000000000000000"};
    return nums[rng() % (sizeof nums / sizeof *nums)];
}

std::string RandomValue(std::mt19937& rng, int depth) {
    // Past depth 4 only kinds 0 to 4 are drawn, so nesting stops there. Strings take two of the
    // cases, so they come up twice as often as the other scalars.
    int k = static_cast<int>(rng() % (depth > 4 ? 5 : 7));
    switch (k) {
        case 0: return "null";
        case 1: return rng() % 2 ? "true" : "false";
        case 2: return RandomNumber(rng);
        case 3:
        case 4: return RandomString(rng);
        case 5: {
            std::string s = "[";
            int n = static_cast<int>(rng() % 5);
            for (int i = 0; i < n; ++i) s += (i ? ", " : "") + RandomValue(rng, depth + 1);
            return s + "]";
        }
        default: {
            std::string s = "{";
            int n = static_cast<int>(rng() % 5);
            // Keys are random strings, so duplicate keys can occur. Members are separated by a
            // comma, a newline and a space, which exercises whitespace handling.
            for (int i = 0; i < n; ++i) s += (i ? ",\n " : "") + RandomString(rng) + ": " + RandomValue(rng, depth + 1);
            return s + "}";
        }
    }
}

TEST(Differential, HandPickedInputs) {
    const char* inputs[] = {
        "{}", "[]", "0", "\"\"", "[1,2,3]", R"({"a":{"b":[true,false,null]}})", R"({"a":1,"a":2})",
        R"(["\u0000\u001f"])", R"("\ud800")", "  [ 1 , 2 ]  ", "-1.5e-3", R"({"":""})",
        R"({"k\u00e9y":"v"})", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
    };
    for (const char* in : inputs) CheckBoth(in);
}

TEST(Differential, RandomDocuments) {
    // The fixed seed makes each run generate the same 3000 documents, so any failure can be
    // reproduced.
    std::mt19937 rng(20260101);
    for (int i = 0; i < 3000; ++i) CheckBoth(RandomValue(rng, 0));
}

}  // namespace
#endif
