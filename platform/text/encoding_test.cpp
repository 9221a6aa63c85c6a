/*
 * Table-driven tests of the text conversions, each failure naming its case. They check every
 * Windows-1252 byte both ways, the exact sizes the Length functions predict and the storage held
 * by long results, how many replacements each kind of broken UTF-8 gives, and that sanitizing
 * equals a round trip through UTF-16. Case-insensitive search, trimming and replacing are checked
 * at their edges. Number parsing is checked at the long long limits, with the output left
 * untouched on failure, and under a decimal-comma locale.
 */
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace platform::text {
namespace {

TEST(Cp1252, MapsEveryByteOfTheHighHalf) {
    struct Case { unsigned char byte; const char* utf8; };
    // The five unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D are expected as the C1 controls
    // with the same number.
    const Case cases[] = {
        {0x80, "\u20AC"}, {0x81, "\u0081"}, {0x82, "\u201A"}, {0x83, "\u0192"},
        {0x84, "\u201E"}, {0x85, "\u2026"}, {0x86, "\u2020"}, {0x87, "\u2021"},
        {0x88, "\u02C6"}, {0x89, "\u2030"}, {0x8A, "\u0160"}, {0x8B, "\u2039"},
        {0x8C, "\u0152"}, {0x8D, "\u008D"}, {0x8E, "\u017D"}, {0x8F, "\u008F"},
        {0x90, "\u0090"}, {0x91, "\u2018"}, {0x92, "\u2019"}, {0x93, "\u201C"},
        {0x94, "\u201D"}, {0x95, "\u2022"}, {0x96, "\u2013"}, {0x97, "\u2014"},
        {0x98, "\u02DC"}, {0x99, "\u2122"}, {0x9A, "\u0161"}, {0x9B, "\u203A"},
        {0x9C, "\u0153"}, {0x9D, "\u009D"}, {0x9E, "\u017E"}, {0x9F, "\u0178"},
        {0xA0, "\u00A0"}, {0xC7, "\u00C7"}, {0xE3, "\u00E3"}, {0xFF, "\u00FF"},
    };
    for (const auto& c : cases) {
        const std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(cp1252ToUtf8(byte), c.utf8) << "byte " << int(c.byte);
        EXPECT_EQ(utf8ToCp1252(c.utf8), byte) << "byte " << int(c.byte);
    }
}

TEST(Cp1252, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = cp1252ToUtf8(all);
    EXPECT_TRUE(isValidUtf8(utf8));
    // Holds only because 0xA0-0xFF map to themselves and every table entry is unique.
    EXPECT_EQ(utf8ToCp1252(utf8), all);
}

TEST(Cp1252, LengthOfTheUtf8IsCountedAndALongTextHoldsNoSpareRoom) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const struct { const char* name; std::string bytes; } cases[] = {
        {"empty", ""},
        {"ASCII", "plain text"},
        {"every byte", all},
        {"a long accented body", std::string(1 << 20, '\xE9')},
        {"euro signs", std::string(100000, '\x80')},
    };
    for (const auto& c : cases) {
        const std::string utf8 = cp1252ToUtf8(c.bytes);
        EXPECT_EQ(cp1252ToUtf8Length(c.bytes), utf8.size()) << c.name;
        // Grown as it was made, a 1 MB body of accented letters held 2.5 MB for its 2 MB.
        if (utf8.size() > 1000) {
            EXPECT_EQ(utf8.capacity(), utf8.size()) << c.name;
        }
    }
}

TEST(Cp1252, UnrepresentableAndInvalidBecomeQuestionMarks) {
    const struct { std::string in; std::string out; } cases[] = {
        {"a\u0141b", "a?b"},              // Polish L with stroke is not in the code page
        {"\xF0\x9F\x98\x80", "?"},         // one emoji, one mark
        {"x\xFFy", "x?y"},                 // stray byte
        {"\xE2\x82", "?"},                 // truncated euro sign
        {"S\u00E3o Paulo", "S\xE3o Paulo"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8ToCp1252(c.in), c.out) << c.in;
}

TEST(Utf16, ConvertsBothWays) {
    const struct { std::string utf8; std::u16string utf16; } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"Jos\u00E9", u"Jos\u00E9"},
        {"\u20AC1", u"\u20AC1"},
        {"\U0001F600", u"\U0001F600"},
        {"\U0010FFFF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Utf16, InvalidUtf8BecomesReplacementCharacter) {
    const struct { std::string in; std::u16string out; } cases[] = {
        {"a\x80z", u"a\uFFFDz"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong slash
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xE2\x82z", u"\uFFFDz"},             // truncated sequence counts once
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", u"\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.in), c.out);
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacter) {
    const std::u16string lone_high = {u'a', char16_t(0xD800), u'b'};
    const std::u16string lone_low = {char16_t(0xDC00)};
    const std::u16string high_at_end = {char16_t(0xDBFF)};
    EXPECT_EQ(utf16ToUtf8(lone_high), "a\uFFFDb");
    EXPECT_EQ(utf16ToUtf8(lone_low), "\uFFFD");
    EXPECT_EQ(utf16ToUtf8(high_at_end), "\uFFFD");
}

TEST(Utf8, SanitizingGivesTheRoundTripThroughUtf16) {
    const std::string cases[] = {
        "", "plain", "Jos\u00E9 \u20AC \U0001F600", "a\x80z", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82z",
        "\xF4\x90\x80\x80", "\xE2\x82", "\xFF\xFE", std::string(70000, '\xE9'),
    };
    for (const auto& in : cases) {
        // The expected text comes from the UTF-16 path, so the two decoders cannot drift apart
        // unnoticed.
        const std::string expected = utf16ToUtf8(utf8ToUtf16(in));
        EXPECT_EQ(sanitizeUtf8(in), expected) << in.substr(0, 20);
        EXPECT_EQ(sanitizeUtf8Length(in), expected.size()) << in.substr(0, 20);
    }
}

TEST(Utf8, Validity) {
    const struct { std::string in; bool valid; } cases[] = {
        {"", true}, {"plain", true}, {"\u00E1\u20AC\U0001F600", true},
        {"\x80", false}, {"\xC3", false}, {"\xC1\x81", false}, {"\xF5\x80\x80\x80", false},
        {"\xED\xBF\xBF", false}, {"\xEF\xBF\xBF", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.in), c.valid) << c.in;
}

TEST(FoldToAscii, AccentedLettersLoseTheirAccent) {
    const struct { std::string in; std::string out; } cases[] = {
        {"\u00E1\u00E0\u00E2\u00E3\u00E4\u00E5", "aaaaaa"},
        {"\u00C1\u00C0\u00C2\u00C3\u00C4\u00C5", "AAAAAA"},
        {"\u00C7\u00E7", "Cc"},
        {"\u00E9\u00EA\u00C9\u00CA", "eeEE"},
        {"\u00ED\u00CD\u00F3\u00F4\u00F5\u00D3\u00D4\u00D5", "iIoooOOO"},
        {"\u00FA\u00FC\u00DA\u00DC", "uuUU"},
        {"\u00F1\u00D1", "nN"},
        {"\u00F8\u00D8\u00FD\u00FF\u0178", "oOyyY"},
        {"\u0141\u0142\u0160\u0161\u017D\u017E\u0107\u0119", "LlSsZzce"},
        {"Jo\u00E3o Concei\u00E7\u00E3o", "Joao Conceicao"},
        {"a\u0301", "a"},  // decomposed accent
    };
    for (const auto& c : cases) EXPECT_EQ(foldToAscii(c.in), c.out) << c.in;
}

TEST(FoldToAscii, OtherCharactersBecomeOneQuestionMarkEach) {
    const struct { std::string in; std::string out; } cases[] = {
        {"Stra\u00DFe", "Stra?e"},
        {"\u00E6\u00C6\u0153", "???"},
        {"\u20AC 5", "? 5"},
        {"\U0001F600!", "?!"},
        {"\u00D7\u00F7", "??"},
        {"a\xFF\xFE" "b", "a??b"},
        {"\xC3", "?"},
        {"\x7F~", "\x7F~"},
    };
    for (const auto& c : cases) EXPECT_EQ(foldToAscii(c.in), c.out) << c.in;
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
    EXPECT_EQ(upperAscii("abc-XYZ \u00E9"), "ABC-XYZ \u00E9");
    EXPECT_EQ(lowerAscii("ABC-xyz \u00C9"), "abc-xyz \u00C9");
    const struct { const char* a; const char* b; bool equal; } cases[] = {
        {"Oracle", "ORACLE", true}, {"", "", true}, {"abc", "abd", false},
        {"abc", "abcd", false}, {"[", "{", false}, {"@", "`", false},
    };
    for (const auto& c : cases) EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(AsciiCase, FindIgnoresCase) {
    const struct { const char* hay; const char* needle; std::size_t from; std::size_t pos; } cases[] = {
        {"DevartOracle", "oracle", 0, 6},
        {"abcABC", "abc", 1, 3},
        {"abc", "", 0, 0},
        {"abc", "", 3, 3},
        {"abc", "", 4, std::string::npos},
        {"abc", "abcd", 0, std::string::npos},
        {"abc", "c", 5, std::string::npos},
        {"", "a", 0, std::string::npos},
    };
    for (const auto& c : cases) EXPECT_EQ(findNoCase(c.hay, c.needle, c.from), c.pos) << c.hay << "/" << c.needle;
    EXPECT_TRUE(containsNoCase("SELECT * from x", "FROM"));
    EXPECT_FALSE(containsNoCase("SELECT", "FROM"));
}

TEST(Trim, RemovesControlCharactersAndBlanks) {
    const struct { std::string in; std::string out; } cases[] = {
        {"", ""}, {"   ", ""}, {" a b ", "a b"}, {"\t\r\nx\x01", "x"},
        {std::string("\0a\0", 3), "a"}, {"\u00A0x", "\u00A0x"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out);
}

TEST(ReplaceAll, ReplacesEveryOccurrenceExactly) {
    const struct { const char* text; const char* from; const char* to; const char* out; } cases[] = {
        {"a-b-c", "-", "", "abc"},
        {"aaa", "a", "aa", "aaaaaa"},      // no re-scan of inserted text
        {"O'Brien", "'", "''", "O''Brien"},
        {"abc", "", "x", "abc"},
        {"Abc abc", "abc", "x", "Abc x"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(replaceAll(c.text, c.from, c.to), c.out) << c.text;
}

TEST(Numbers, IntegerTexts) {
    const struct { std::string in; bool ok; long long value; } cases[] = {
        {"0", true, 0}, {"123", true, 123}, {"-45", true, -45}, {"+7", true, 7},
        {"007", true, 7}, {"$1F", true, 31}, {"-$10", true, -16}, {"0x1f", true, 31},
        {"9223372036854775807", true, std::numeric_limits<long long>::max()},
        {"-9223372036854775808", true, std::numeric_limits<long long>::min()},
        {"9223372036854775808", false, 0}, {"$FFFFFFFFFFFFFFFF", true, -1},
        {"", false, 0}, {" 1", true, 1}, {"  -7", true, -7}, {" ", false, 0}, {"1 ", false, 0}, {"1.5", false, 0},
        {"abc", false, 0}, {"-", false, 0}, {"+-1", false, 0}, {"--1", false, 0},
        {"$", false, 0}, {"$-1", false, 0}, {"1e3", false, 0}, {"12a", false, 0},
    };
    for (const auto& c : cases) {
        // Preset so a failed parse is seen to leave its output untouched.
        long long value = 999;
        EXPECT_EQ(tryToInt(c.in, value), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.in;
        } else {
            EXPECT_EQ(value, 999) << "untouched on failure: " << c.in;
        }
        EXPECT_EQ(toIntDef(c.in, -3), c.ok ? c.value : -3) << c.in;
    }
}

TEST(Numbers, FloatTexts) {
    const struct { std::string in; bool ok; double value; } cases[] = {
        {"1.5", true, 1.5}, {"-0.25", true, -0.25}, {"+2", true, 2}, {"1e3", true, 1000},
        {"10", true, 10}, {"1,5", false, 0}, {"", false, 0}, {" 1", false, 0}, {"1 ", false, 0},
        {"inf", false, 0}, {"nan", false, 0}, {"1e999", false, 0}, {"+-1", false, 0}, {"abc", false, 0},
    };
    for (const auto& c : cases) {
        double value = 0;
        EXPECT_EQ(tryToDouble(c.in, value), c.ok) << c.in;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.in;
        }
    }
}

TEST(Numbers, FormatDoubleIsShortestAndRoundTrips) {
    const struct { double value; const char* text; } cases[] = {
        {0.0, "0"}, {1.5, "1.5"}, {-2.0, "-2"}, {0.1, "0.1"}, {123456.789, "123456.789"},
        {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDouble(c.value), c.text);
    // Exact equality: the shortest text must read back to the very same double.
    for (double v : {0.1 + 0.2, 1e-300, 6.02214076e23, -1234.5678}) {
        double back = 0;
        ASSERT_TRUE(tryToDouble(formatDouble(v), back)) << formatDouble(v);
        EXPECT_EQ(back, v);
    }
}

TEST(Numbers, IgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // setlocale's result may be overwritten by the next call, so it is copied before changing the
    // locale.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "pt_BR.UTF-8") && !std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        GTEST_SKIP() << "no locale with a decimal comma on this host";
    }
    double value = 0;
    EXPECT_TRUE(tryToDouble("2.5", value));
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(formatDouble(2.5), "2.5");
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace platform::text
